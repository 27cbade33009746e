// What the program sets up for its whole process before it does anything else.
#pragma once

// Makes a write to a console, pipe or socket whose reader has gone fail like any failed write,
// so that its writer goes on, instead of ending the program. Call first in main; calling it
// again changes nothing.
void prepareProcess();
