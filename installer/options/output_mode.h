// The two process-wide settings of the printed results, set while the options are read and read
// by every reporter when it prints.
#pragma once

#include <string>

// "--enable-xml-output": results are printed as the XML status document. Set while the options
// are read, before any report is printed; read-only afterwards.
extern bool xmlOutputMode;
// "query_", "install_" or empty: the first part of the status word of the status document.
extern std::string statusPrefix;
