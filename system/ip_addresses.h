// The machine's own IPv4 addresses.
#pragma once

#include <list>
#include <string>

namespace IP {

// The machine's IPv4 addresses in address order as plain dotted decimals ("10.0.0.5"), without
// 0.0.0.0 and 127.0.0.1. Raises the exception of the Win32 code ("Unable to get ip addresses").
std::list<std::string> getAddresses();

}  // namespace IP
