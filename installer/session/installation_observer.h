// What a face hears of the installation step of its run (RunSession::installChange) while the
// step goes on, and what the face shares with it. The events come on the thread that takes the
// step, once each, in the order declared; an observer raises nothing of its own.
#pragma once

#include <functional>

class InstallationObserver {
public:
    virtual ~InstallationObserver() = default;

    // The level of the line that ends the step with its time ("installation time"): the web's
    // job shows it on its progress page (level 0); the other faces keep it for the log.
    virtual int timeLineLevel() const { return 2; }
    // The change passed its checks and the settings are exported: the measured work starts.
    virtual void prepared() {}
    // The packages are in the target directory (a local source only had their sums checked).
    virtual void downloaded() {}
    // The packages are installed (or, when only downloading, left as they are).
    virtual void installed() {}
    // The installation is appended to the run statistics.
    virtual void recorded() {}
    // Runs `settle`, which rewrites the releases' installed states: a face that shows those states
    // from another thread holds them still meanwhile.
    virtual void settleReleaseStates(const std::function<void()>& settle) { settle(); }
};
