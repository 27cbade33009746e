#include "system/host_name.h"

std::string getHostName() { return "localhost"; }
