// Suspending the calling thread.
#pragma once

// Suspends the calling thread; a wait of INFINITE length or more is split, never endless.
void sleepMilliseconds(unsigned long milliseconds);
void sleepSeconds(unsigned long seconds);
