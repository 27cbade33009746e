// A host file the program writes its own text to, a block at a time and each block in one write:
// the log, whose lines must be whole in the file the moment they are made, and which several
// processes may append to at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/machine/host_descriptor.h"

namespace platform {

class HostOutputFile {
public:
    // Opens `path` for writing, made when missing: emptied when `truncate`, else each write goes
    // to the file's end as it is then, whoever else appends to it. Closes a file open before.
    // False, with errno set, when it cannot be opened.
    bool open(const std::filesystem::path& path, bool truncate);
    bool isOpen() const { return static_cast<bool>(descriptor_); }
    // Writes all of `text`. False, with errno set, when the file is not open or took less.
    bool write(std::string_view text);
    // The position after the last write, or the file's end after opening to append; -1 when the
    // file is not open or the host cannot tell.
    std::int64_t position() const;
    void close() { descriptor_.reset(); }

private:
    HostDescriptor descriptor_;
};

}  // namespace platform
