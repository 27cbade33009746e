// The host name in the addresses the program shows (the web interface's address).
#pragma once

#include <string>

// Always "localhost": the web interface is reached from the machine it runs on.
std::string getHostName();
