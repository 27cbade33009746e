// The version of the test build of a newer installer, linked before the libraries so that it
// replaces the program's own (see system/build_version.cpp).
#include "system/build_constants.h"

namespace build {

const char* const kVersion = "3.17.30";

}  // namespace build
