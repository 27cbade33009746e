#include "platform/machine/store_watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/machine/machine_root.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// The id of this process, known again in a child made by fork: a child shares the descriptor of
// notes with its parent, and each would take the notes of changes the other must see. Kept in a
// page the kernel empties in a child, so that telling costs no call where the kernel can.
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

// The process's one descriptor of notes, and the watches each note goes to. Its guard also
// guards every watch's state, which its reading of the notes changes.
struct Notes {
    std::mutex guard;
    int descriptor = -1;
    pid_t owner = 0;
    std::multimap<int, StoreWatch*> watches;  // by the kernel's number of the watch
    ProcessStamp stamp;

    // The descriptor of this process (a child drops its parent's and every watch made on it);
    // -1 when there can be none.
    int open() {
        if (descriptor >= 0 && owner == stamp.current()) return descriptor;
        if (descriptor >= 0) {
            ::close(descriptor);  // the parent's, which goes on using it
            descriptor = -1;
            endAll();
        }
        descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        owner = stamp.current();
        return descriptor;
    }

    void endAll() {
        std::multimap<int, StoreWatch*> ending;
        ending.swap(watches);
        for (auto& [number, watch] : ending) watch->ended();
    }

    // Passes the notes that came on to their watches. A read that leaves room for the longest
    // note took every note there was: the kernel hands out all it holds that fit, so no second
    // read is made to learn that none is left (a note after the read is one after the look).
    void collect() {
        alignas(inotify_event) char buffer[4096];
        constexpr ssize_t kLongestNote = sizeof(inotify_event) + NAME_MAX + 1;
        while (descriptor >= 0 && owner == stamp.current()) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && errno == EAGAIN) return;
            if (count <= 0) {
                ::close(descriptor);
                descriptor = -1;
                endAll();
                return;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* note = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + note->len);
                if (note->mask & IN_Q_OVERFLOW) {
                    for (auto& [number, watch] : watches) watch->noted(nullptr);
                    continue;
                }
                const auto [first, last] = watches.equal_range(note->wd);
                if (note->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    // The directory went: its watches start again on the one there at their next look.
                    std::vector<StoreWatch*> ending;
                    for (auto place = first; place != last; ++place) ending.push_back(place->second);
                    watches.erase(first, last);
                    for (StoreWatch* watch : ending) watch->ended();
                    if (!(note->mask & IN_IGNORED)) ::inotify_rm_watch(descriptor, note->wd);
                    continue;
                }
                for (auto place = first; place != last; ++place) place->second->noted(note->len > 0 ? note->name : "");
            }
            if (count + kLongestNote <= static_cast<ssize_t>(sizeof buffer)) return;
        }
    }

    void forget(int number, StoreWatch* watch) {
        const auto [first, last] = watches.equal_range(number);
        for (auto place = first; place != last; ++place) {
            if (place->second != watch) continue;
            watches.erase(place);
            break;
        }
        if (!watches.count(number) && descriptor >= 0 && owner == stamp.current())
            ::inotify_rm_watch(descriptor, number);
    }
};

Notes& notes() {
    static auto* shared = new Notes;  // the watches of stores live until the process ends
    return *shared;
}

}  // namespace

StoreWatch::~StoreWatch() {
    std::lock_guard guard(notes().guard);
    stop();
}

bool StoreWatch::quiet(const fs::path& directory, const std::string& name) {
    Notes& shared = notes();
    std::lock_guard guard(shared.guard);
    if (shared.open() < 0) return false;
    shared.collect();
    // The same text is the same directory, told without taking either apart. A machine root set
    // again may stand at the same path as one moved away, whose directory the kernel still
    // watches under its new name and reports nothing of: the watch starts again on the new one.
    if (watch_ < 0 || rootChanges_ != rootChanges() ||
        (directory.native() != directory_.native() && directory != directory_))
        start(directory);
    taken_ = changes_;
    const auto found = settled_.find(name);
    return watch_ >= 0 && found != settled_.end() && found->second;
}

void StoreWatch::settle(const std::string& name) {
    std::lock_guard guard(notes().guard);
    // A note another watch's look passed on since this one's last look may be of a change after
    // what was compared or read.
    if (watch_ >= 0 && changes_ == taken_) settled_[name] = true;
}

void StoreWatch::noted(const char* name) {
    ++changes_;
    if (!name) {
        settled_.clear();
        return;
    }
    settled_[""] = false;
    if (*name) settled_.erase(std::string(name));
}

void StoreWatch::ended() {
    watch_ = -1;
    directory_.clear();
    settled_.clear();
}

void StoreWatch::start(const fs::path& directory) {
    stop();
    Notes& shared = notes();
    const int descriptor = shared.open();
    if (descriptor < 0) return;  // compared each time: no process is refused for the want of notes
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    rootChanges_ = rootChanges();  // before the watch: a change meanwhile starts it again
    const int number = ::inotify_add_watch(descriptor, directory.c_str(), kChanges);
    if (number < 0) return;
    watch_ = number;
    directory_ = directory;
    shared.watches.emplace(number, this);
}

void StoreWatch::stop() {
    if (watch_ >= 0) notes().forget(watch_, this);
    ended();
}

}  // namespace machine
