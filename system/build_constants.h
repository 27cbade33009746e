// Identity of this build, shown in the banner, the version answers and error reports.
#pragma once

namespace build {

// The program's version ("3.17.29"), defined alone in build_version.cpp so that a test build of
// the program can link another one (the self-upgrade tests need a newer installer).
extern const char* const kVersion;
inline constexpr int kRevision = 343808;
inline constexpr const char* kBuildStamp = "Aug  4 2015 14:44:38";

}  // namespace build
