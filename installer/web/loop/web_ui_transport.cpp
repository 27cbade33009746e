/*
 * Passes request texts from the threads that call request() to the command loop, and its answers
 * back, through two queues under one mutex. The loop calls wait(), then get(), then answer(),
 * while the requesting thread blocks. The queues carry no identifiers, so the loop owes one answer
 * for each request it takes.
 */
#include "installer/web/loop/web_ui_transport.h"

#include <tinyxml.h>

#include "installer/report/xml_output.h"
#include "installer/run/progress.h"
#include "installer/web/gate/web_log_masking.h"
#include "system/error.h"
#include "system/log.h"

namespace {

// The process-wide channel, shared by the handles that hold it.
std::mutex channelMutex;
// Weak, so the channel ends with its last handle; a handle made later starts a new one with its
// own timing.
std::weak_ptr<WebUiTransport::rep> sharedChannel;

error notServing() {
    return error(kErrorSystem, kAgainLater, kStateStable, kSupportNone)
           << "The installer's command loop does not answer requests any more.";
}

}  // namespace

// The wait is sliced so that a stop is noticed between slices: 3 slices of 1 s would end in
// timeout after about 3 s without a request.
void WebUiTransport::mem::waitRequest(bool leaveUserStop, const std::function<bool()>& stopTakenElsewhere) {
    for (int slice = 0; slice < timing_.waitSlices; ++slice) {
        // The catalogue's reading takes a stop itself, at its next pause: ended here first, the
        // mode would wait for every retry the reading has left.
        const bool elsewhere = stopTakenElsewhere && stopTakenElsewhere();
        if (!elsewhere && (!leaveUserStop || !userStopPending())) checkTermination();
        // A stop by signal (Ctrl-C, a hang-up, SIGTERM) ends the mode even when a step it
        // interrupted (the catalogue's download, the job) took it first.
        if (!elsewhere && stopSignal() != 0) checkStopBehindFailure();
        std::unique_lock lock(mutex_);
        if (requestQueued_.wait_for(lock, timing_.slice, [&] { return !requests_.empty(); })) return;
    }
    throw timeout();
}

// Does not wait: an empty queue means it was called without a successful wait().
std::string WebUiTransport::mem::getRequest() {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) throw ZO_INTERNAL_ERROR();
    std::string request = std::move(requests_.front());
    requests_.pop_front();
    return request;
}

void WebUiTransport::mem::sendAnswer(const std::string& answer) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    answerQueued_.notify_all();
}

std::string WebUiTransport::mem::request(const std::string& text) {
    std::unique_lock lock(mutex_);
    if (!serving_) throw notServing();
    requests_.push_back(text);
    requestQueued_.notify_all();
    // Repeats without a limit, so a slow command keeps its caller waiting until an answer comes or
    // serving ends.
    while (!answerQueued_.wait_for(lock, timing_.slice, [&] { return !answers_.empty() || !serving_; })) {
    }
    // An answer already queued is still delivered after serving has ended.
    if (answers_.empty()) throw notServing();
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void WebUiTransport::mem::setServing(bool serving) {
    {
        std::lock_guard lock(mutex_);
        serving_ = serving;
    }
    // Wakes callers blocked in request(), which then see that serving has ended.
    answerQueued_.notify_all();
}

WebUiTransport::WebUiTransport(const TransportTiming& timing) {
    // Held over both lookup and creation, so two handles made at once cannot create two channels.
    std::lock_guard lock(channelMutex);
    channel_ = sharedChannel.lock();
    if (!channel_) {
        channel_ = std::make_shared<mem>(timing);
        sharedChannel = channel_;
    }
}

WebUiTransport::~WebUiTransport() {
    std::lock_guard lock(channelMutex);
    channel_.reset();
}

void WebUiTransport::wait(bool leaveUserStop, const std::function<bool()>& stopTakenElsewhere) {
    channel_->waitRequest(leaveUserStop, stopTakenElsewhere);
}

std::string WebUiTransport::get() { return channel_->getRequest(); }

void WebUiTransport::answer(const TiXmlDocument& answer) {
    // The empty test masks every setting value, in the log only; the answer itself goes out
    // unmasked.
    if (logLevelReachesAnyOutput(3)) LogLine(3) << "answer sent: " << maskedForLog(answer, SecretSettingTest());
    channel_->sendAnswer(printXml(answer, XmlLayout::compact));
}

void WebUiTransport::setServing(bool serving) { channel_->setServing(serving); }

std::string WebUiTransport::request(const std::string& text) { return channel_->request(text); }
