// Options set by the rc file, the environment and the registry: the rc keys and what each sets
// in the record. Options::readRcFile, applyRcSettings, readEnvironment and
// loadComponentOptions (options.h) are defined here.
#pragma once

#include <string>
#include <vector>

// The names of the 45 keys an rc file may set, in byte order.
const std::vector<std::string>& rcKeyNames();
