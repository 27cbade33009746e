// The one mapping from the program's file names to the files the host opens. Every file access
// that does not go through a Windows call (C streams, boost.filesystem, TinyXML, libcurl's
// certificate file, MD5 reading, the log file) opens the path this gives.
#pragma once

#include <filesystem>
#include <string>

// The host path of `path` (UTF-8): a Windows path ("C:\x", "c:/x", relative to the current
// directory) is mapped into the emulated machine's drives with the case found on disk; a path
// starting with "/" names the host's own file and is kept. Empty gives empty. Never throws for a
// well-formed path.
std::filesystem::path hostPath(const std::string& path);
