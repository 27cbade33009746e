// The program's version. Nothing else lives in this file: a program that defines build::kVersion
// itself (a test build of a newer installer) keeps this definition out of its link.
#include "system/build_constants.h"

namespace build {

const char* const kVersion = "3.17.29";

}  // namespace build
