/*
 * Keeps one host descriptor with one owner and writes whole buffers to it. Moves and closes go
 * through release(), which empties the holder first, so that no descriptor is closed twice.
 */
#include "platform/machine/host_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int HostDescriptor::release() { return std::exchange(descriptor_, -1); }

void HostDescriptor::reset(int descriptor) {
    if (descriptor_ >= 0) {
        // A successful close may still change errno, so it is put back either way.
        const int saved = errno;
        ::close(descriptor_);
        errno = saved;
    }
    descriptor_ = descriptor < 0 ? -1 : descriptor;
}

int HostDescriptor::close() {
    // Emptied before closing: even after a failed close the destructor must not try the same
    // number again, which another open may have been given.
    const int descriptor = release();
    return descriptor < 0 ? 0 : ::close(descriptor);
}

bool writeAll(int descriptor, const void* data, std::size_t size, std::size_t* written) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool complete = true;
    while (done < size) {
        const ssize_t count = ::write(descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, and trying again could loop for ever.
        if (count == 0) errno = EIO;
        if (count <= 0) {
            complete = false;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    if (written) *written = done;
    return complete;
}

}  // namespace platform
