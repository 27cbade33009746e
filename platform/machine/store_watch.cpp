#include "platform/machine/store_watch.h"

#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

namespace machine {

namespace fs = std::filesystem;

namespace {

// The id of this process, known again in a child made by fork: a child shares the notes'
// descriptor with its parent, and each would take the notes of changes the other must see. Kept
// in a page the kernel empties in a child, so that telling costs no call where the kernel can.
class ProcessStamp {
public:
    ProcessStamp() {
        void* page = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        if (::madvise(page, kPage, MADV_WIPEONFORK) != 0) {
            ::munmap(page, kPage);
            return;
        }
        id_ = new (page) std::atomic<pid_t>(::getpid());
    }

    pid_t current() {
        if (!id_) return ::getpid();
        const pid_t id = id_->load(std::memory_order_relaxed);
        if (id != 0) return id;
        const pid_t own = ::getpid();  // a child's first look
        id_->store(own, std::memory_order_relaxed);
        return own;
    }

private:
    static constexpr size_t kPage = 4096;
    std::atomic<pid_t>* id_ = nullptr;
};

pid_t processId() {
    static ProcessStamp stamp;
    return stamp.current();
}

}  // namespace

StoreWatch::~StoreWatch() { stop(); }

bool StoreWatch::quiet(const fs::path& directory, const std::string& name) {
    if (descriptor_ >= 0 && owner_ != processId()) {
        ::close(descriptor_);  // the parent's, which goes on using it
        descriptor_ = -1;
        directory_.clear();
        settled_.clear();
    }
    if (directory != directory_) start(directory);
    collect();
    const auto found = settled_.find(name);
    return found != settled_.end() && found->second;
}

void StoreWatch::settle(const std::string& name) {
    if (descriptor_ >= 0) settled_[name] = true;
}

void StoreWatch::start(const fs::path& directory) {
    stop();
    directory_ = directory;
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ < 0) return;  // compared each time: no process is refused for the want of notes
    owner_ = processId();
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(descriptor_, directory.c_str(), kChanges) < 0) stop();
}

void StoreWatch::stop() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    directory_.clear();
    settled_.clear();
}

void StoreWatch::collect() {
    alignas(inotify_event) char notes[4096];
    while (descriptor_ >= 0) {
        const ssize_t count = ::read(descriptor_, notes, sizeof notes);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return;
        if (count <= 0) {
            stop();
            return;
        }
        for (ssize_t at = 0; at < count;) {
            const auto* note = reinterpret_cast<const inotify_event*>(notes + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + note->len);
            if (note->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                stop();  // the directory went: the next look starts again on the one there now
                return;
            }
            if (note->mask & IN_Q_OVERFLOW) {
                settled_.clear();
                continue;
            }
            settled_[""] = false;
            if (note->len > 0) settled_.erase(note->name);
        }
    }
}

}  // namespace machine
