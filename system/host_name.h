// The host name in the addresses the program shows (the web interface's address), and the
// machine's own name.
#pragma once

#include <string>

// Always "localhost": the web interface is reached from the machine it runs on.
std::string getHostName();

// The machine's computer name (GetComputerNameW) in UTF-8; empty when it cannot be read.
std::string getComputerName();
