#include "installer/options/output_mode.h"

bool xmlOutputMode = false;
std::string statusPrefix;
