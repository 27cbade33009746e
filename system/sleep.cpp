#include "system/sleep.h"

#include "platform/api/windows.h"

void sleepMilliseconds(unsigned long milliseconds) {
    // One call at most just below INFINITE, so a long sleep never turns into an endless one.
    const unsigned long longest = 0xFFFFFFFEUL;
    while (milliseconds > longest) {
        Sleep(static_cast<DWORD>(longest));
        milliseconds -= longest;
    }
    Sleep(static_cast<DWORD>(milliseconds));
}

void sleepSeconds(unsigned long seconds) {
    for (unsigned long i = 0; i < seconds; ++i) sleepMilliseconds(1000);
}
