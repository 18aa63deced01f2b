/*
 * Watches folders through several inotify instances (lanes) and compares snapshots of a folder
 * where no watch can be added. Requests go through add, which takes over a watch begun earlier,
 * widens an entry already there or starts a new one; folders holds the entry of each path, and
 * byDescriptor leads from a kernel event back to the paths. waitForChanges reads the lanes,
 * rescans the polled folders when due and gathers both kinds of change in one batch through note.
 * Only beginWatch may run on other threads, and it shares begun with them under a lock. A pipe
 * lets a signal handler end a wait.
 */
#include "platform/folderWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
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

// The kernel adds the watches of one instance one at a time, some 25 us for
// a folder of a hundred entries: the walkers each add to one of several.
constexpr std::size_t laneCount = 4;

const char* folderArgument(const std::string& folder) { return folder.empty() ? "/" : folder.c_str(); }

// A watch in one instance: byDescriptor's key.
std::int64_t laneKey(std::size_t lane, int descriptor) {
    // The descriptor goes through an unsigned type so that no sign bits spread over the lane's
    // half. Lane 2 with descriptor 5 gives 2 * 4294967296 + 5 = 8589934597, distinct from
    // descriptor 5 in another lane.
    return static_cast<std::int64_t>(lane) << 32 | static_cast<std::uint32_t>(descriptor);
}

// What a rescan compares: a change of any of these is a change of the entry.
struct entryState {
    std::uint64_t inode = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t length = 0;
    std::uint32_t kind = 0;
    bool operator==(const entryState&) const = default;
};

// Looks at a link itself, not at its target. The name is resolved against the open folder, so a
// path replaced meanwhile cannot mix two folders in one scan; an entry that has vanished gives no
// state.
std::optional<entryState> lookAt(int folderFd, const char* name) {
    struct stat status;
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return entryState{static_cast<std::uint64_t>(status.st_ino), status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(status.st_size), static_cast<std::uint32_t>(status.st_mode & S_IFMT)};
}

// What is asked of one path. It only ever widens: from the folder's own fate (no names, not whole)
// to some names to whole. An empty name is wanted in each of these, since it stands for the folder
// itself.
struct watchedFolder {
    bool whole = false;
    std::set<std::string> names; // the entries watched when not whole
    std::size_t lane = 0;        // the instance that holds the watch
    int descriptor = -1;         // the inotify watch; -1 while polled
    std::map<std::string, entryState> snapshot;
    std::uint64_t inode = 0; // a polled folder replaced by another is gone
    bool selfOnly() const { return !whole && names.empty(); }
    bool wanted(const std::string& name) const { return whole || name.empty() || names.count(name) > 0; }
};

class inotifyWatch final : public folderWatch {
public:
    explicit inotifyWatch(std::size_t limit);
    ~inotifyWatch() override {
        if (lanes.size() > 1) {
            ::close(readyFd);
        }
        for (const int lane : lanes) {
            ::close(lane);
        }
    }

    void beginWatch(const std::string& folder) override;
    watchResult watchFolder(const std::string& folder) override { return add(folder, nullptr); }
    watchResult watchEntry(const std::string& folder, const std::string& name) override { return add(folder, &name); }
    watchResult watchSelf(const std::string& folder) override { return add(folder, nullptr, true); }

    void unwatchFolder(const std::string& folder) override {
        auto found = folders.find(folder);
        if (found == folders.end()) {
            return;
        }
        dropDescriptor(folder, found->second, true);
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
    int changeDescriptor() const override { return readyFd; }

    watchBatch waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                              int interruptDescriptor) override;

private:
    watchResult add(const std::string& folder, const std::string* name, bool self = false);
    watchResult startWatch(const std::string& folder, watchedFolder& entry);
    /// The watch beginWatch began for folder, if any; the others begun for it end.
    std::optional<std::pair<std::size_t, int>> takeBegun(const std::string& folder);
    /// A begun watch not taken over ends, unless something still holds it.
    void endBegun(std::pair<std::size_t, int> watch);
    void endBegunLocked(std::pair<std::size_t, int> watch);
    void dropDescriptor(const std::string& folder, const watchedFolder& entry, bool removeWatch);
    void readEvents(std::size_t lane, watchBatch& batch);
    void takeEvent(std::size_t lane, const inotify_event& event, watchBatch& batch);
    void rescan(watchBatch& batch);
    std::map<std::string, entryState> scan(const std::string& folder, const watchedFolder& entry) const;
    void note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder);

    std::vector<int> lanes; // inotify instances, set once; none: every folder is rescanned
    int readyFd = -1;       // readable when any lane has events (the lane itself when alone)
    std::size_t cap;
    // Counts the entries of folders whose descriptor is -1. It must change with each insert or
    // erase of such an entry, since watchCount subtracts it from folders.size().
    std::size_t polled = 0;
    bool reachedLimit = false;
    std::chrono::milliseconds pollEvery{2000};
    std::chrono::milliseconds settleCeiling{-1};
    clock::time_point nextRescan = clock::now();
    std::unordered_map<std::string, watchedFolder> folders;
    // One inode reached by two paths (a link) has one watch for both in a lane.
    std::unordered_map<std::int64_t, std::vector<std::string>> byDescriptor;
    // What beginWatch began, taken over by watchFolder: the one state other
    // threads touch, under its own lock.
    std::mutex begunGuard;
    std::unordered_multimap<std::string, std::pair<std::size_t, int>> begun;
    std::unordered_set<std::string> noted; // (folder, name) already in the batch
};

inotifyWatch::inotifyWatch(std::size_t limit) : cap(limit) {
    for (std::size_t i = 0; i < laneCount; ++i) {
        const int lane = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (lane < 0) {
            break; // fewer instances to be had: the lanes there are do
        }
        lanes.push_back(lane);
    }
    if (lanes.empty()) {
        reachedLimit = true; // no instance to be had: every folder is rescanned
        return;
    }
    readyFd = lanes[0];
    if (lanes.size() == 1) {
        return;
    }
    // One descriptor for an event loop, and for the wait, to wait on.
    const int ready = ::epoll_create1(EPOLL_CLOEXEC);
    // Either all lanes join the epoll descriptor or it is given up: then the lanes after the first
    // are closed and lane 0 serves alone as readyFd. More than one lane therefore means that
    // readyFd is a descriptor of its own, which the destructor relies on when it closes it.
    bool joined = ready >= 0;
    for (std::size_t i = 0; joined && i < lanes.size(); ++i) {
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.u64 = i;
        joined = ::epoll_ctl(ready, EPOLL_CTL_ADD, lanes[i], &wanted) == 0;
    }
    if (joined) {
        readyFd = ready;
        return;
    }
    if (ready >= 0) {
        ::close(ready);
    }
    for (std::size_t i = 1; i < lanes.size(); ++i) {
        ::close(lanes[i]);
    }
    lanes.resize(1);
}

void inotifyWatch::beginWatch(const std::string& folder) {
    // A capped watch counts its watches exactly; one lane adds nothing side by side.
    if (cap != 0 || lanes.size() < 2) {
        return;
    }
    static std::atomic<std::size_t> threadsSeen{0};
    thread_local const std::size_t threadNumber = threadsSeen++;
    const std::size_t lane = threadNumber % lanes.size();
    const int descriptor = ::inotify_add_watch(lanes[lane], folderArgument(folder), watchMask);
    // A failure is not kept: watchFolder then finds nothing begun, tries the watch itself and
    // gives the result.
    if (descriptor >= 0) {
        const std::lock_guard<std::mutex> hold(begunGuard);
        begun.emplace(folder, std::pair(lane, descriptor));
    }
}

std::optional<std::pair<std::size_t, int>> inotifyWatch::takeBegun(const std::string& folder) {
    const std::lock_guard<std::mutex> hold(begunGuard);
    auto [first, last] = begun.equal_range(folder);
    if (first == last) {
        return std::nullopt;
    }
    std::vector<std::pair<std::size_t, int>> taken;
    for (auto item = first; item != last; ++item) {
        taken.push_back(item->second);
    }
    // Erased before any watch is ended, because endBegunLocked takes a watch still listed in begun
    // as held and would leave it running.
    begun.erase(first, last);
    // Two walkers began it: the second watch ends, unless it is the first
    // one again (the same lane).
    for (std::size_t i = 1; i < taken.size(); ++i) {
        if (taken[i] != taken[0]) {
            endBegunLocked(taken[i]);
        }
    }
    return taken[0];
}

void inotifyWatch::endBegun(std::pair<std::size_t, int> watch) {
    const std::lock_guard<std::mutex> hold(begunGuard);
    endBegunLocked(watch);
}

void inotifyWatch::endBegunLocked(std::pair<std::size_t, int> watch) {
    // One inode has one watch in a lane: a folder (a link to the same one) or
    // another begun watch may hold it still.
    const auto [lane, descriptor] = watch;
    const bool held = byDescriptor.count(laneKey(lane, descriptor)) > 0 ||
                      std::any_of(begun.begin(), begun.end(), [&](const auto& item) { return item.second == watch; });
    if (!held) {
        ::inotify_rm_watch(lanes[lane], descriptor);
    }
}

// A null name asks for the whole folder, or with self only for its own fate. Only a request for
// the whole folder takes over a begun watch, since beginWatch sets the full mask.
watchResult inotifyWatch::add(const std::string& folder, const std::string* name, bool self) {
    const auto begunWatch = name == nullptr && !self ? takeBegun(folder) : std::nullopt;
    auto found = folders.find(folder);
    if (found != folders.end()) {
        watchedFolder& entry = found->second;
        if (self) {
            return entry.descriptor >= 0 ? watchResult::watching : watchResult::polled;
        }
        // Taken before the request is recorded, as the flag or name set below makes selfOnly
        // false. Only a self-only entry may have the narrow mask; one with names already gets the
        // events of every entry and wanted filters them, so a further name needs no system call.
        const bool widened = entry.selfOnly();
        if (name == nullptr) {
            entry.whole = true;
        } else if (!entry.whole) {
            entry.names.insert(*name);
        }
        if (entry.descriptor < 0) {
            entry.snapshot = scan(folder, entry); // the new names count from now on
        } else if (widened && ::inotify_add_watch(lanes[entry.lane], folderArgument(folder), watchMask) < 0) {
            return watchResult::failed;
        }
        if (begunWatch) {
            endBegun(*begunWatch); // watched before it began
        }
        return entry.descriptor >= 0 ? watchResult::watching : watchResult::polled;
    }
    watchedFolder entry;
    entry.whole = name == nullptr && !self;
    if (name != nullptr) {
        entry.names.insert(*name);
    }
    if (begunWatch) {
        entry.lane = begunWatch->first;
        entry.descriptor = begunWatch->second;
        byDescriptor[laneKey(entry.lane, entry.descriptor)].push_back(folder);
        folders.emplace(folder, std::move(entry));
        return watchResult::watching;
    }
    watchResult result = startWatch(folder, entry);
    if (result == watchResult::failed) {
        return result;
    }
    folders.emplace(folder, std::move(entry));
    return result;
}

watchResult inotifyWatch::startWatch(const std::string& folder, watchedFolder& entry) {
    // IN_ONLYDIR refuses what is not a folder: a watched folder needs no
    // stat of its own, which the set-up of a big tree paid once per folder.
    const bool underCap = cap == 0 || folders.size() - polled < cap;
    // The new folder is not in folders yet, so the count must be below cap: with a cap of 2 and
    // three folders, one of them polled, 3 - 1 = 2 leaves no room and the new one is polled.
    if (!lanes.empty() && underCap) {
        int descriptor = ::inotify_add_watch(lanes[0], folderArgument(folder), entry.selfOnly() ? selfMask : watchMask);
        if (descriptor >= 0) {
            entry.lane = 0;
            entry.descriptor = descriptor;
            byDescriptor[laneKey(0, descriptor)].push_back(folder);
            return watchResult::watching;
        }
        // Only a lack of watches or memory leads to rescanning. Other errors, such as a missing
        // folder or one that may not be read, are given back as a failure.
        if (errno != ENOSPC && errno != ENOMEM) {
            return watchResult::failed;
        }
    }
    struct stat status;
    if (::stat(folderArgument(folder), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return watchResult::failed;
    }
    entry.inode = static_cast<std::uint64_t>(status.st_ino); // a rescan tells a replaced folder by it
    reachedLimit = true;
    entry.descriptor = -1;
    entry.snapshot = scan(folder, entry);
    ++polled;
    return watchResult::polled;
}

void inotifyWatch::dropDescriptor(const std::string& folder, const watchedFolder& entry, bool removeWatch) {
    if (entry.descriptor < 0) {
        return;
    }
    auto paths = byDescriptor.find(laneKey(entry.lane, entry.descriptor));
    if (paths == byDescriptor.end()) {
        return;
    }
    auto& list = paths->second;
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    if (list.empty()) {
        byDescriptor.erase(paths);
        if (removeWatch) {
            ::inotify_rm_watch(lanes[entry.lane], entry.descriptor);
        }
    }
}

void inotifyWatch::note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder) {
    // A null byte cannot occur in a path, so it keeps folder and name apart: without it "a" with
    // "bc" and "ab" with "c" would both be "abc". A repeated change is dropped, and the isFolder
    // of the first one stays.
    std::string key = folder;
    key.push_back('\0');
    key.append(name);
    if (noted.insert(std::move(key)).second) {
        batch.changes.push_back({folder, name, isFolder});
    }
}

void inotifyWatch::readEvents(std::size_t lane, watchBatch& batch) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t filled = ::read(lanes[lane], buffer, sizeof buffer);
        if (filled < 0 && errno == EINTR) {
            continue;
        }
        if (filled <= 0) {
            return; // EAGAIN: nothing more waits
        }
        for (ssize_t offset = 0; offset < filled;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // An event is followed by len bytes of name, padding included, so its size varies:
            // with a header of 16 bytes and a len of 16 the next one starts 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            takeEvent(lane, *event, batch);
        }
    }
}

void inotifyWatch::takeEvent(std::size_t lane, const inotify_event& event, watchBatch& batch) {
    // Comes first, as this event belongs to no watch: its wd is -1, and the lookup below would
    // drop it.
    if (event.mask & IN_Q_OVERFLOW) {
        batch.overflowed = true;
        return;
    }
    auto paths = byDescriptor.find(laneKey(lane, event.wd));
    if (paths == byDescriptor.end()) {
        return; // a watch already removed, or begun and not yet taken over
    }
    // A copy, because dropDescriptor removes paths from this very list, and the list itself with
    // the last one, while the loop runs.
    const std::vector<std::string> folderPaths = paths->second;
    const bool self = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
    // A self event gets the empty name, which wanted lets through for every kind of entry. The
    // name in an event is padded with null bytes, so it is read up to the first of them, not by
    // len.
    const std::string name = self || event.len == 0 ? std::string() : std::string(event.name);
    for (const std::string& folder : folderPaths) {
        auto entry = folders.find(folder);
        if (entry == folders.end() || !entry->second.wanted(name)) {
            continue;
        }
        note(batch, folder, name, self || (event.mask & IN_ISDIR) != 0);
        // IN_IGNORED says that the kernel has ended the watch already, so it is not removed again;
        // after a move the watch still follows the folder and has to be removed.
        if (self) {
            // Gone, or moved so that its path no longer names it: a new watch
            // is set when the path is asked for again.
            dropDescriptor(folder, entry->second, (event.mask & IN_IGNORED) == 0);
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
    // On success the stream owns folderFd and closedir closes it, so folderFd is closed by hand
    // only on the other ways out.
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

// Compares a fresh scan of each polled folder with the last one: a name that is new or has another
// state was created or changed, one that is missing was removed. In a folder watched whole, a
// rename thus shows as both names.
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
            // Erased after the loop, since erasing from folders inside it would invalidate the
            // iterator it runs on.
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
    // Rounded up: with 0.3 ms left, rounding down would give 0 and make the loop spin until the
    // time comes. A time already past gives 0, and a very long one is held to what an int takes.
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
        // The deadline limits only the wait for a first change; from then on settling decides.
        // With a settle of 200 ms and a ceiling of 1000 ms, new names every 100 ms from 0 on
        // cannot push the end past 1000: after the one at 900 it is min(1100, 1000).
        clock::time_point until = batch.empty() ? deadline : settling.due();
        if (rescanning) {
            until = std::min(until, nextRescan);
        }
        // poll passes over negative descriptors, so a watch without lanes or a call without an
        // interrupt needs no case of its own.
        pollfd waits[2] = {{readyFd, POLLIN, 0}, {interruptDescriptor, POLLIN, 0}};
        int wait = until == clock::time_point::max() ? -1 : millisecondsUntil(until);
        int ready = ::poll(waits, 2, wait);
        // A signal (EINTR) falls through: with ready below 0 nothing is read from the lanes, and
        // the next pass works out the time left anew.
        if (ready < 0 && errno != EINTR) {
            return batch;
        }
        // Looked at before the lanes are read: their events stay queued in the kernel for the next
        // call. A hang-up or error counts too, as poll would otherwise return at once on every
        // pass. Nothing is read from the descriptor here, so it stays readable until someone
        // empties it.
        if (ready > 0 && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            batch.interrupted = true;
            return batch;
        }
        const std::size_t before = batch.changes.size();
        const bool overflowBefore = batch.overflowed;
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
                readEvents(lane, batch);
            }
        }
        if (rescanning && clock::now() >= nextRescan) {
            rescan(batch);
            nextRescan = clock::now() + pollEvery;
        }
        // Only a name new to the batch or the first overflow restarts the settle time; more writes
        // to a file already noted leave both as they were.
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
    // Made once, at the first call, even with several threads asking; a failure is kept as -1.
    // Neither end blocks, so a wake into a full pipe is dropped, and the descriptor is readable
    // then anyway.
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
        // A signal handler may run between a failing call and the check of its errno, so write
        // must not leave its own value there.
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
