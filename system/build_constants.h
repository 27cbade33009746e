// Identity of this build, shown in the banner, the version answers and error reports.
#pragma once

namespace build {

inline constexpr const char* kVersion = "3.17.29";
inline constexpr int kRevision = 343808;
inline constexpr const char* kBuildStamp = "Aug  4 2015 14:44:38";

}  // namespace build
