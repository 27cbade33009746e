#include "system/process_start.h"

#include "platform/machine/host_signals.h"

void prepareProcess() { machine::ignoreBrokenPipeSignal(); }
