// The run's stop state: a request from another thread (the web interface's cancel, a console
// break) that long operations see at their interruption points. One process-wide state:
// none -> requested -> taken -> stopped, back to none only through resetTermination.
#pragma once

// Records a stop request with an optional signal number; a pending or finished stop is kept as
// it is (its signal number included).
void requestTermination(int signalNumber = 0);

// True once per request: moves a requested stop to taken. False in any other state.
bool takeTerminationRequest();

// The interruption point: with a stop requested or taken, marks the run stopped, logs it and
// raises the user error (2, 2, 2, 1) "user_canceled". Otherwise returns, changing nothing.
void checkTermination();

// True when the run was stopped by checkTermination.
bool isTerminated();

// Clears the stop state (none, no signal number).
void resetTermination();
