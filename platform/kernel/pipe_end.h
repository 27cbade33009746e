// One end of an anonymous pipe as a kernel object: the host descriptor behind a pipe handle.
#pragma once

#include <atomic>

#include "platform/machine/handles.h"
#include "platform/machine/host_descriptor.h"

namespace machine {

class PipeEnd : public KernelObject {
public:
    // Takes ownership of `descriptor` (opened close-on-exec).
    PipeEnd(int descriptor, bool inheritable);
    // Closes the descriptor once no handle and no call in progress uses it any more, so a read
    // blocked on another thread never sees its descriptor reused.
    ~PipeEnd() override;

    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done) override;
    // PeekNamedPipe on this end: how many bytes are there to read now.
    BOOL peek(DWORD* available);

    int descriptor() const { return descriptor_.get(); }
    bool inheritable() const { return inheritable_; }
    void setInheritable(bool inheritable) { inheritable_ = inheritable; }

private:
    platform::HostDescriptor descriptor_;
    std::atomic<bool> inheritable_;
};

}  // namespace machine
