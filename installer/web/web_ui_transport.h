// `WebUiTransport`: the channel over which the web interface's page server hands the browser's
// requests to the command loop of the web work mode and takes back the answers.
#pragma once

class WebUiTransport {
public:
    // Raised by the wait for a request when none came for the whole waiting period: the web
    // mode ends, and so does the run, with exit code 0.
    class timeout {};
};
