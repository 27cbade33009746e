// The web command loop on a thread of its own, as the web mode runs it beside the page server.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "installer/web/loop/web_command_loop.h"

class CommandLoopThread {
public:
    // Runs `loop` from now on.
    explicit CommandLoopThread(std::unique_ptr<WebCommandLoop> loop) : loop_(std::move(loop)) {
        thread_ = std::thread([this] {
            try {
                loop_->run();
            } catch (...) {
            }
            ended_.store(true);
        });
    }
    // Ends the loop with "exit" unless it has ended, and waits for it; the loop goes after the
    // thread.
    ~CommandLoopThread() {
        if (!ended_.load()) WebUiTransport().request("<request><command value=\"exit\"/></request>");
        thread_.join();
    }

    CommandLoopThread(const CommandLoopThread&) = delete;
    CommandLoopThread& operator=(const CommandLoopThread&) = delete;

private:
    std::unique_ptr<WebCommandLoop> loop_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
};
