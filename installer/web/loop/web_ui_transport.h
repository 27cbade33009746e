// `WebUiTransport`: the channel over which the web interface's page server hands the browser's
// requests to the command loop of the web work mode and takes back the answers. Requests and
// answers are XML texts matched by order only: the page server has at most one request out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TiXmlDocument;

// How long the two sides wait. The command loop waits for a request in `waitSlices` slices of
// `slice` (about 30 minutes), testing the stop state before each; the page side waits for its
// answer in slices of `slice` without limit, until the loop stops serving.
struct TransportTiming {
    int waitSlices = 1800;
    std::chrono::milliseconds slice{1000};
};

class WebUiTransport {
public:
    // Raised by the wait for a request when none came for the whole waiting period: the web
    // mode ends, and so does the run, with exit code 0.
    class timeout {};

    // The channel behind the handles.
    class rep {
    public:
        virtual ~rep() = default;
        // Returns as soon as a request is queued. Raises the user error "user_canceled" when a
        // stop is pending at the start of a slice (unless `leaveUserStop` and the stop was a
        // user's, not a signal's: a running job takes it; or unless `stopTakenElsewhere` says
        // another thread is to take any stop first), and `timeout` after the last empty slice.
        virtual void waitRequest(bool leaveUserStop, const std::function<bool()>& stopTakenElsewhere) = 0;
        // The oldest request, removed; the internal error when none is queued.
        virtual std::string getRequest() = 0;
        // Queues an answer for the oldest request still waiting.
        virtual void sendAnswer(const std::string& answer) = 0;
        // Queues `text` and returns the oldest answer once there is one. Raises `error` (system)
        // when the command loop does not serve, or stops serving while this waits.
        virtual std::string request(const std::string& text) = 0;
        // Whether the command loop answers: requests are refused while it does not. A channel
        // starts serving.
        virtual void setServing(bool serving) = 0;
    };

    // The only channel: two queues under one mutex, a condition for each side.
    class mem : public rep {
    public:
        explicit mem(const TransportTiming& timing) : timing_(timing) {}
        void waitRequest(bool leaveUserStop, const std::function<bool()>& stopTakenElsewhere) override;
        std::string getRequest() override;
        void sendAnswer(const std::string& answer) override;
        std::string request(const std::string& text) override;
        void setServing(bool serving) override;

    private:
        const TransportTiming timing_;
        std::mutex mutex_;
        std::condition_variable requestQueued_;
        std::condition_variable answerQueued_;
        std::deque<std::string> requests_;
        std::deque<std::string> answers_;
        bool serving_ = true;
    };

    // Acquires the process-wide channel, made with `timing` when none exists; the channel lives
    // as long as a handle does and goes with its queues when the last one is destroyed.
    explicit WebUiTransport(const TransportTiming& timing = TransportTiming());
    ~WebUiTransport();

    WebUiTransport(const WebUiTransport&) = delete;
    WebUiTransport& operator=(const WebUiTransport&) = delete;

    // The command loop's side: rep::waitRequest, rep::getRequest.
    void wait(bool leaveUserStop = false, const std::function<bool()>& stopTakenElsewhere = {});
    std::string get();
    // Sends `answer` printed on one line (no indentation, no line breaks); logs it at debug
    // level as "answer sent: " with its secrets masked (installer/web/gate/web_log_masking.h).
    void answer(const TiXmlDocument& answer);
    // The command loop answers from now on, or no longer does: a page request waiting for its
    // answer then fails at once, and so do later ones.
    void setServing(bool serving);

    // The page server's side: rep::request.
    std::string request(const std::string& text);

private:
    std::shared_ptr<rep> channel_;
};
