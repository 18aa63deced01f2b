#include "platform/folderWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

using clock = std::chrono::steady_clock;

constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Added to what another path of the same folder may already watch.
constexpr std::uint32_t selfMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

const char* folderArgument(const std::string& folder) { return folder.empty() ? "/" : folder.c_str(); }

// What a rescan compares: a change of any of these is a change of the entry.
struct entryState {
    std::uint64_t inode = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t length = 0;
    std::uint32_t kind = 0;
    bool operator==(const entryState&) const = default;
};

std::optional<entryState> lookAt(int folderFd, const char* name) {
    struct stat status;
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return entryState{static_cast<std::uint64_t>(status.st_ino), status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(status.st_size), static_cast<std::uint32_t>(status.st_mode & S_IFMT)};
}

struct watchedFolder {
    bool whole = false;
    std::set<std::string> names; // the entries watched when not whole
    int descriptor = -1;         // the inotify watch; -1 while polled
    std::map<std::string, entryState> snapshot;
    std::uint64_t inode = 0; // a polled folder replaced by another is gone
    bool selfOnly() const { return !whole && names.empty(); }
    bool wanted(const std::string& name) const { return whole || name.empty() || names.count(name) > 0; }
};

class inotifyWatch final : public folderWatch {
public:
    explicit inotifyWatch(std::size_t limit) : cap(limit) {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            reachedLimit = true; // no instance to be had: every folder is rescanned
        }
    }
    ~inotifyWatch() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    watchResult watchFolder(const std::string& folder) override { return add(folder, nullptr); }
    watchResult watchEntry(const std::string& folder, const std::string& name) override { return add(folder, &name); }
    watchResult watchSelf(const std::string& folder) override { return add(folder, nullptr, true); }

    void unwatchFolder(const std::string& folder) override {
        auto found = folders.find(folder);
        if (found == folders.end()) {
            return;
        }
        dropDescriptor(folder, found->second.descriptor, true);
        if (found->second.descriptor < 0) {
            --polled;
        }
        folders.erase(found);
    }

    std::size_t watchCount() const override { return folders.size() - polled; }
    std::size_t polledCount() const override { return polled; }
    bool limitReached() const override { return reachedLimit; }
    void setPollInterval(std::chrono::milliseconds interval) override { pollEvery = interval; }
    void setSettleCeiling(std::chrono::milliseconds ceiling) override { settleCeiling = ceiling; }
    int changeDescriptor() const override { return fd; }

    watchBatch waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                              int interruptDescriptor) override;

private:
    watchResult add(const std::string& folder, const std::string* name, bool self = false);
    watchResult startWatch(const std::string& folder, watchedFolder& entry);
    void dropDescriptor(const std::string& folder, int descriptor, bool removeWatch);
    void readEvents(watchBatch& batch);
    void takeEvent(const inotify_event& event, watchBatch& batch);
    void rescan(watchBatch& batch);
    std::map<std::string, entryState> scan(const std::string& folder, const watchedFolder& entry) const;
    void note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder);

    int fd = -1;
    std::size_t cap;
    std::size_t polled = 0;
    bool reachedLimit = false;
    std::chrono::milliseconds pollEvery{2000};
    std::chrono::milliseconds settleCeiling{-1};
    clock::time_point nextRescan = clock::now();
    std::unordered_map<std::string, watchedFolder> folders;
    // One inode reached by two paths (a link) has one watch for both.
    std::unordered_map<int, std::vector<std::string>> byDescriptor;
    std::unordered_set<std::string> noted; // (folder, name) already in the batch
};

watchResult inotifyWatch::add(const std::string& folder, const std::string* name, bool self) {
    auto found = folders.find(folder);
    if (found != folders.end()) {
        watchedFolder& entry = found->second;
        if (self) {
            return entry.descriptor >= 0 ? watchResult::watching : watchResult::polled;
        }
        const bool widened = entry.selfOnly();
        if (name == nullptr) {
            entry.whole = true;
        } else if (!entry.whole) {
            entry.names.insert(*name);
        }
        if (entry.descriptor < 0) {
            entry.snapshot = scan(folder, entry); // the new names count from now on
        } else if (widened && ::inotify_add_watch(fd, folderArgument(folder), watchMask) < 0) {
            return watchResult::failed;
        }
        return entry.descriptor >= 0 ? watchResult::watching : watchResult::polled;
    }
    struct stat status;
    if (::stat(folderArgument(folder), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return watchResult::failed;
    }
    watchedFolder entry;
    entry.whole = name == nullptr && !self;
    if (name != nullptr) {
        entry.names.insert(*name);
    }
    entry.inode = static_cast<std::uint64_t>(status.st_ino);
    watchResult result = startWatch(folder, entry);
    if (result == watchResult::failed) {
        return result;
    }
    folders.emplace(folder, std::move(entry));
    return result;
}

watchResult inotifyWatch::startWatch(const std::string& folder, watchedFolder& entry) {
    const bool underCap = cap == 0 || folders.size() - polled < cap;
    if (fd >= 0 && underCap) {
        int descriptor = ::inotify_add_watch(fd, folderArgument(folder), entry.selfOnly() ? selfMask : watchMask);
        if (descriptor >= 0) {
            entry.descriptor = descriptor;
            byDescriptor[descriptor].push_back(folder);
            return watchResult::watching;
        }
        if (errno != ENOSPC && errno != ENOMEM) {
            return watchResult::failed;
        }
    }
    reachedLimit = true;
    entry.descriptor = -1;
    entry.snapshot = scan(folder, entry);
    ++polled;
    return watchResult::polled;
}

void inotifyWatch::dropDescriptor(const std::string& folder, int descriptor, bool removeWatch) {
    if (descriptor < 0) {
        return;
    }
    auto paths = byDescriptor.find(descriptor);
    if (paths == byDescriptor.end()) {
        return;
    }
    auto& list = paths->second;
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    if (list.empty()) {
        byDescriptor.erase(paths);
        if (removeWatch) {
            ::inotify_rm_watch(fd, descriptor);
        }
    }
}

void inotifyWatch::note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder) {
    std::string key = folder;
    key.push_back('\0');
    key.append(name);
    if (noted.insert(std::move(key)).second) {
        batch.changes.push_back({folder, name, isFolder});
    }
}

void inotifyWatch::readEvents(watchBatch& batch) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t filled = ::read(fd, buffer, sizeof buffer);
        if (filled < 0 && errno == EINTR) {
            continue;
        }
        if (filled <= 0) {
            return; // EAGAIN: nothing more waits
        }
        for (ssize_t offset = 0; offset < filled;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            takeEvent(*event, batch);
        }
    }
}

void inotifyWatch::takeEvent(const inotify_event& event, watchBatch& batch) {
    if (event.mask & IN_Q_OVERFLOW) {
        batch.overflowed = true;
        return;
    }
    auto paths = byDescriptor.find(event.wd);
    if (paths == byDescriptor.end()) {
        return; // a watch already removed
    }
    const std::vector<std::string> folderPaths = paths->second;
    const bool self = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
    const std::string name = self || event.len == 0 ? std::string() : std::string(event.name);
    for (const std::string& folder : folderPaths) {
        auto entry = folders.find(folder);
        if (entry == folders.end() || !entry->second.wanted(name)) {
            continue;
        }
        note(batch, folder, name, self || (event.mask & IN_ISDIR) != 0);
        if (self) {
            // Gone, or moved so that its path no longer names it: a new watch
            // is set when the path is asked for again.
            dropDescriptor(folder, entry->second.descriptor, (event.mask & IN_IGNORED) == 0);
            folders.erase(entry);
        }
    }
}

std::map<std::string, entryState> inotifyWatch::scan(const std::string& folder, const watchedFolder& entry) const {
    std::map<std::string, entryState> result;
    int folderFd = ::open(folderArgument(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folderFd < 0) {
        return result;
    }
    if (!entry.whole) {
        for (const std::string& name : entry.names) {
            if (auto state = lookAt(folderFd, name.c_str())) {
                result.emplace(name, *state);
            }
        }
        ::close(folderFd);
        return result;
    }
    DIR* stream = ::fdopendir(folderFd);
    if (stream == nullptr) {
        ::close(folderFd);
        return result;
    }
    while (const dirent* item = ::readdir(stream)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (auto state = lookAt(::dirfd(stream), item->d_name)) {
            result.emplace(std::string(name), *state);
        }
    }
    ::closedir(stream);
    return result;
}

void inotifyWatch::rescan(watchBatch& batch) {
    std::vector<std::string> gone;
    for (auto& [folder, entry] : folders) {
        if (entry.descriptor >= 0) {
            continue;
        }
        struct stat status;
        if (::stat(folderArgument(folder), &status) != 0 || !S_ISDIR(status.st_mode) ||
            static_cast<std::uint64_t>(status.st_ino) != entry.inode) {
            note(batch, folder, {}, true);
            gone.push_back(folder);
            continue;
        }
        std::map<std::string, entryState> now = scan(folder, entry);
        for (const auto& [name, state] : now) {
            auto before = entry.snapshot.find(name);
            if (before == entry.snapshot.end() || !(before->second == state)) {
                note(batch, folder, name, state.kind == S_IFDIR);
            }
        }
        for (const auto& [name, state] : entry.snapshot) {
            if (now.count(name) == 0) {
                note(batch, folder, name, state.kind == S_IFDIR);
            }
        }
        entry.snapshot = std::move(now);
    }
    for (const std::string& folder : gone) {
        folders.erase(folder);
        --polled;
    }
}

int millisecondsUntil(clock::time_point when) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

watchBatch inotifyWatch::waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                                        int interruptDescriptor) {
    watchBatch batch;
    noted.clear();
    const bool endless = timeout.count() < 0;
    const clock::time_point deadline = endless ? clock::time_point::max() : clock::now() + timeout;
    settleTime settling(settle, settleCeiling);
    for (;;) {
        const bool rescanning = polled > 0;
        clock::time_point until = batch.empty() ? deadline : settling.due();
        if (rescanning) {
            until = std::min(until, nextRescan);
        }
        pollfd waits[2] = {{fd, POLLIN, 0}, {interruptDescriptor, POLLIN, 0}};
        int wait = until == clock::time_point::max() ? -1 : millisecondsUntil(until);
        int ready = ::poll(waits, 2, wait);
        if (ready < 0 && errno != EINTR) {
            return batch;
        }
        if (ready > 0 && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            batch.interrupted = true;
            return batch;
        }
        const std::size_t before = batch.changes.size();
        const bool overflowBefore = batch.overflowed;
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            readEvents(batch);
        }
        if (rescanning && clock::now() >= nextRescan) {
            rescan(batch);
            nextRescan = clock::now() + pollEvery;
        }
        if (batch.changes.size() != before || batch.overflowed != overflowBefore) {
            settling.changed(clock::now());
        }
        const clock::time_point now = clock::now();
        if (!batch.empty() && now >= settling.due()) {
            return batch;
        }
        if (batch.empty() && now >= deadline) {
            return batch;
        }
    }
}

} // namespace

std::unique_ptr<folderWatch> makeFolderWatch(std::size_t limit) { return std::make_unique<inotifyWatch>(limit); }

namespace {
std::atomic<int> wakeWriteEnd{-1};
}

int watchWakeDescriptor() {
    static int readEnd = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return -1;
        }
        wakeWriteEnd.store(ends[1]);
        return ends[0];
    }();
    return readEnd;
}

void wakeWatchers() {
    const int fd = wakeWriteEnd.load();
    if (fd >= 0) {
        const int saved = errno;
        [[maybe_unused]] ssize_t ignored = ::write(fd, "!", 1);
        errno = saved;
    }
}

std::string watchLimitAdvice() {
    return "the system's limit of watched folders (fs.inotify.max_user_watches) is reached; raise it with "
           "'sysctl fs.inotify.max_user_watches=524288' (as root; add the line fs.inotify.max_user_watches=524288 "
           "to /etc/sysctl.conf to keep it)";
}

} // namespace quorba::platform
