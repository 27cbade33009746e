/*
 * Writes text to a host file through a HostDescriptor, which closes it when the object goes.
 * open() must succeed before write() or position() can do anything useful.
 */
#include "platform/machine/host_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool HostOutputFile::open(const std::filesystem::path& path, bool truncate) {
    // The old file is closed first, so a failed open leaves nothing open.
    descriptor_.reset();
    // O_APPEND has the kernel move to the end at each write, so that processes sharing the file do
    // not overwrite each other.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int descriptor;
    while ((descriptor = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) {}
    if (descriptor < 0) return false;
    descriptor_.reset(descriptor);
    // An appending file stands at its start until it first writes; its readers need the end.
    if (!truncate) ::lseek(descriptor, 0, SEEK_END);
    return true;
}

bool HostOutputFile::write(std::string_view text) {
    if (!descriptor_) {
        errno = EBADF;
        return false;
    }
    return writeAll(descriptor_.get(), text.data(), text.size());
}

std::int64_t HostOutputFile::position() const {
    if (!descriptor_) return -1;
    return static_cast<std::int64_t>(::lseek(descriptor_.get(), 0, SEEK_CUR));
}

}  // namespace platform
