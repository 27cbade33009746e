// Host file descriptors: the one owner that closes them, and the one write loop that goes on
// after interruptions and short writes.
#pragma once

#include <cstddef>

namespace platform {

// Owns one host descriptor (negative: none) and closes it when it goes or is given another.
// Closing by the owner keeps errno, so a failure being reported keeps its reason.
class HostDescriptor {
public:
    HostDescriptor() = default;
    explicit HostDescriptor(int descriptor) : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    ~HostDescriptor() { reset(); }

    HostDescriptor(const HostDescriptor&) = delete;
    HostDescriptor& operator=(const HostDescriptor&) = delete;
    HostDescriptor(HostDescriptor&& other) noexcept : descriptor_(other.release()) {}
    HostDescriptor& operator=(HostDescriptor&& other) noexcept;

    // The descriptor, -1 when none.
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    // Gives the descriptor up without closing it; -1 when none.
    int release();
    // Closes the held descriptor (errno kept), then holds `descriptor`.
    void reset(int descriptor = -1);
    // Closes now for a writer that must know its data reached the file: 0, or -1 with errno set.
    // Holds nothing afterwards either way; 0 when nothing was held.
    int close();

private:
    int descriptor_ = -1;
};

// Writes all `size` bytes of `data`, going on after EINTR and short writes. True when all were
// written; false with errno set otherwise (EIO for a write that took nothing). `written`, when
// given, receives the count of bytes written either way.
bool writeAll(int descriptor, const void* data, std::size_t size, std::size_t* written = nullptr);

}  // namespace platform
