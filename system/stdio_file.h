// An open C-runtime file that reports failures to open and to close as `error`.
#pragma once

#include <cstdio>
#include <string>

class StdioFile {
public:
    // Opens `path` (a Windows or host path) with the C `mode`; a mode holding "w" opens for
    // writing. Raises error (4,1,1,2) "err_filewrite1" or "err_fileread1" with the path and
    // the C runtime's text.
    StdioFile(const std::string& path, const std::string& mode);

    // Closes the file when it is still open; a failure is logged, not raised.
    ~StdioFile();

    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    // Closes the file (flushing what was written); nothing happens when already closed.
    // Raises error (4,1,1,2) "err_filewrite2" or "err_fileread2" with the path and the C text.
    void close();

    // The C file handle; null once closed.
    std::FILE* handle() const { return file_; }
    const std::string& path() const { return path_; }
    bool isWriting() const { return writing_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool writing_ = false;
};
