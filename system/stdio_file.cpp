/*
 * Wraps a C stream so that a failed open or close becomes an error built from a message key, the
 * path and the errno text. The destructor uses the same close() but logs the failure, since a
 * destructor must not throw.
 */
#include "system/stdio_file.h"

#include <cerrno>
#include <cstring>

#include "system/error.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/message_format.h"

namespace {

error fileError(const char* key, const std::string& path, int code) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
           << (messageFormat(key) % path % std::strerror(code));
}

}  // namespace

StdioFile::StdioFile(const std::string& path, const std::string& mode)
    : path_(path), writing_(mode.find('w') != std::string::npos) {
    file_ = std::fopen(hostPath(path).string().c_str(), mode.c_str());
    if (!file_) throw fileError(writing_ ? "err_filewrite1" : "err_fileread1", path_, errno);
}

StdioFile::~StdioFile() {
    try {
        close();
    } catch (const error& failure) {
        LogLine(2) << failure.text();
    }
}

void StdioFile::close() {
    if (!file_) return;
    std::FILE* file = file_;
    // Cleared before fclose: the stream is gone even when fclose fails, so the destructor must not
    // close it again.
    file_ = nullptr;
    if (std::fclose(file) != 0) throw fileError(writing_ ? "err_filewrite2" : "err_fileread2", path_, errno);
}
