// `ModeEnd`: how a face's run ended, which the driver turns into the run's report and exit
// code.
#pragma once

enum class ModeEnd {
    // The work is done: the driver reports success ("ok" in XML) and exits with 0.
    completed,
    // The mode printed its answer itself (a listing, a status): exit code 0, nothing more printed.
    answered,
    // The mode printed or logged why it did nothing: exit code 1 (0 under "--enable-xml-output").
    refused,
};
