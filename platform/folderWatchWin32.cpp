#include "platform/folderWatch.h"
#include "platform/win32Text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quorba::platform {

namespace {

using clock = std::chrono::steady_clock;
using win32::narrow;
using win32::systemPath;
using win32::wide;

// One wait takes at most 64 handles: the rest of the folders are rescanned.
constexpr std::size_t waitableFolders = MAXIMUM_WAIT_OBJECTS - 1;

// Names, attributes, size and last write are also what a snapshot holds, so a signal has a
// difference that a comparison can find.
constexpr DWORD notifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// What a rescan compares: a change of any of these is a change of the entry.
struct entryState {
    DWORD attributes = 0;
    std::uint64_t written = 0;
    std::uint64_t length = 0;
    bool isFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool operator==(const entryState&) const = default;
};

// Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
// give 4294967301.
std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

entryState stateOf(DWORD attributes, const FILETIME& written, DWORD sizeHigh, DWORD sizeLow) {
    return {attributes, joined(written.dwHighDateTime, written.dwLowDateTime), joined(sizeHigh, sizeLow)};
}

// A folder removed while watched stays until the watch's handle closes
// (always under Wine; on Windows before its POSIX-style deletes): then
// only the handle can tell that it is going.
bool deletePending(HANDLE change) {
    // If the handle cannot be asked the answer is false, and the caller's look at the path
    // decides.
    FILE_STANDARD_INFO information;
    return ::GetFileInformationByHandleEx(change, FileStandardInfo, &information, sizeof information) &&
           information.DeletePending;
}

bool isFolderPath(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder's volume and file index: a folder renamed into its place has others.
std::optional<std::pair<DWORD, std::uint64_t>> folderIndex(const std::wstring& path) {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(handle, &information);
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return std::pair{information.dwVolumeSerialNumber, joined(information.nFileIndexHigh, information.nFileIndexLow)};
}

struct watchedFolder {
    bool whole = false;
    std::set<std::string> names;          // the entries watched when not whole
    HANDLE change = INVALID_HANDLE_VALUE; // signalled on a change; none while polled
    std::map<std::string, entryState> snapshot;
    std::optional<std::pair<DWORD, std::uint64_t>> index; // of a folder not watched, compared at each rescan
    bool watched() const { return change != INVALID_HANDLE_VALUE; }
    // A notification would come for each of its entries: only a rescan tells of its own move.
    bool selfOnly() const { return !whole && names.empty(); }
};

/// A change notification tells only that something changed in a folder;
/// comparing the folder with its last look tells what. Folders past the
/// handles one wait takes are compared every poll interval instead.
class win32Watch final : public folderWatch {
public:
    // A limit of 0 gives 63, 10 gives 10, and 100 is cut to 63.
    explicit win32Watch(std::size_t limit) : cap(limit == 0 ? waitableFolders : std::min(limit, waitableFolders)) {}
    ~win32Watch() override {
        for (auto& [folder, entry] : folders) {
            closeChange(entry);
        }
    }

    // A change notification costs little to start: watchFolder starts it.
    void beginWatch(const std::string&) override {}
    watchResult watchFolder(const std::string& folder) override { return add(folder, nullptr); }
    watchResult watchEntry(const std::string& folder, const std::string& name) override { return add(folder, &name); }
    watchResult watchSelf(const std::string& folder) override { return add(folder, nullptr, true); }

    void unwatchFolder(const std::string& folder) override {
        auto found = folders.find(folder);
        if (found != folders.end()) {
            closeChange(found->second);
            folders.erase(found);
        }
    }

    std::size_t watchCount() const override {
        return static_cast<std::size_t>(
            std::count_if(folders.begin(), folders.end(), [](const auto& item) { return item.second.watched(); }));
    }
    std::size_t polledCount() const override {
        return static_cast<std::size_t>(std::count_if(folders.begin(), folders.end(), [](const auto& item) {
            return !item.second.watched() && !item.second.selfOnly();
        }));
    }
    bool limitReached() const override { return reachedLimit; }
    void setPollInterval(std::chrono::milliseconds interval) override { pollEvery = interval; }
    void setSettleCeiling(std::chrono::milliseconds ceiling) override { settleCeiling = ceiling; }

    watchBatch waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                              int interruptDescriptor) override;

private:
    watchResult add(const std::string& folder, const std::string* name, bool self = false);
    std::map<std::string, entryState> scan(const std::string& folder, const watchedFolder& entry) const;
    void compare(const std::string& folder, watchedFolder& entry, watchBatch& batch);
    void compareWhere(bool watched, watchBatch& batch);
    void note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder);
    static void closeChange(watchedFolder& entry) {
        if (entry.watched()) {
            ::FindCloseChangeNotification(entry.change);
            entry.change = INVALID_HANDLE_VALUE;
        }
    }

    std::size_t cap;
    bool reachedLimit = false;
    std::chrono::milliseconds pollEvery{2000};
    std::chrono::milliseconds settleCeiling{-1};
    clock::time_point nextRescan = clock::now();
    std::unordered_map<std::string, watchedFolder> folders;
    std::unordered_set<std::string> noted; // (folder, name) already in the batch
};

watchResult win32Watch::add(const std::string& folder, const std::string* name, bool self) {
    const std::wstring path = systemPath(folder);
    auto found = folders.find(folder);
    if (found == folders.end()) {
        if (!isFolderPath(path)) {
            return watchResult::failed;
        }
        found = folders.emplace(folder, watchedFolder{}).first;
    }
    watchedFolder& entry = found->second;
    if (!self && entry.selfOnly()) { // new, or watched for its own move alone until now
        if (watchCount() < cap) {
            entry.change = ::FindFirstChangeNotificationW(path.c_str(), FALSE, notifyFilter);
        }
        reachedLimit = reachedLimit || !entry.watched();
    }
    if (!entry.watched() && !entry.index) {
        entry.index = folderIndex(path);
    }
    if (self) {
        return entry.watched() ? watchResult::watching : watchResult::polled;
    }
    if (name == nullptr) {
        entry.whole = true;
    } else if (!entry.whole) {
        entry.names.insert(*name);
    }
    entry.snapshot = scan(folder, entry); // the new names count from now on
    return entry.watched() ? watchResult::watching : watchResult::polled;
}

// Gives the present state of the wanted entries; names that do not exist are left out, and a
// search that cannot start gives an empty map.
std::map<std::string, entryState> win32Watch::scan(const std::string& folder, const watchedFolder& entry) const {
    std::map<std::string, entryState> result;
    std::wstring prefix = systemPath(folder);
    // A path that already ends in a backslash, as a drive's root does, gets no second one.
    if (prefix.back() != L'\\') {
        prefix += L'\\';
    }
    if (!entry.whole) {
        for (const std::string& name : entry.names) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (::GetFileAttributesExW((prefix + wide(name)).c_str(), GetFileExInfoStandard, &data)) {
                result.emplace(
                    name, stateOf(data.dwFileAttributes, data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow));
            }
        }
        return result;
    }
    WIN32_FIND_DATAW item;
    // The basic level leaves out the short 8.3 names, which are not used here, and the large fetch
    // reads more entries at a time.
    HANDLE search = ::FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &item, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return result;
    }
    do {
        const std::wstring_view name(item.cFileName);
        if (name != L"." && name != L"..") {
            result.emplace(narrow(name),
                           stateOf(item.dwFileAttributes, item.ftLastWriteTime, item.nFileSizeHigh, item.nFileSizeLow));
        }
    } while (::FindNextFileW(search, &item));
    ::FindClose(search);
    return result;
}

// The first report of an entry in a batch wins. The NUL keeps "a" with "bc" and "ab" with "c"
// apart as keys.
void win32Watch::note(watchBatch& batch, const std::string& folder, const std::string& name, bool isFolder) {
    std::string key = folder;
    key.push_back('\0');
    key.append(name);
    if (noted.insert(std::move(key)).second) {
        batch.changes.push_back({folder, name, isFolder});
    }
}

// Looks both ways: the new look against the snapshot finds entries created or changed, the
// snapshot against the new look finds those removed. Since scan() takes only the wanted names, a
// signal caused by another entry notes nothing. The new look then becomes the snapshot, so a
// change is told once.
void win32Watch::compare(const std::string& folder, watchedFolder& entry, watchBatch& batch) {
    std::map<std::string, entryState> now = scan(folder, entry);
    for (const auto& [name, state] : now) {
        auto before = entry.snapshot.find(name);
        if (before == entry.snapshot.end() || !(before->second == state)) {
            note(batch, folder, name, state.isFolder());
        }
    }
    for (const auto& [name, state] : entry.snapshot) {
        if (now.count(name) == 0) {
            note(batch, folder, name, state.isFolder());
        }
    }
    entry.snapshot = std::move(now);
}

// Compares the watched folders whose notification came, or every polled one.
void win32Watch::compareWhere(bool watched, watchBatch& batch) {
    std::vector<std::string> gone;
    for (auto& [folder, entry] : folders) {
        if (entry.watched() != watched) {
            continue;
        }
        if (watched) {
            if (::WaitForSingleObject(entry.change, 0) != WAIT_OBJECT_0) {
                continue;
            }
            ::FindNextChangeNotification(entry.change);
        }
        const std::wstring path = systemPath(folder);
        if ((watched && deletePending(entry.change)) || !isFolderPath(path) ||
            (!watched && entry.index && folderIndex(path) != entry.index)) {
            // Gone, or moved away: a new watch is set when the path is asked for again.
            note(batch, folder, {}, true);
            gone.push_back(folder);
            continue;
        }
        compare(folder, entry, batch);
    }
    for (const std::string& folder : gone) {
        unwatchFolder(folder);
    }
    if (!gone.empty() && watched) {
        compareWhere(true, batch); // the parents may tell of them now that the handles are closed
    }
}

// Whether the interrupt descriptor (a pipe's reading end, or a file) has
// something to read or its writer is gone.
bool interruptCame(int descriptor) {
    if (descriptor < 0) {
        return false;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Anything but a pipe is asked through its handle's signalled state, with no waiting time.
    if (::GetFileType(handle) != FILE_TYPE_PIPE) {
        return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    }
    DWORD available = 0;
    // Peeking takes nothing out of the pipe. It fails once the writer has closed its end, and that
    // counts as an interrupt too.
    return !::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0;
}

watchBatch win32Watch::waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                                      int interruptDescriptor) {
    watchBatch batch;
    noted.clear();
    const clock::time_point deadline = timeout.count() < 0 ? clock::time_point::max() : clock::now() + timeout;
    settleTime settling(settle, settleCeiling);
    for (;;) {
        if (interruptCame(interruptDescriptor)) {
            batch.interrupted = true;
            return batch;
        }
        const bool rescanning = folders.size() > watchCount();
        clock::time_point until = batch.empty() ? deadline : settling.due();
        if (rescanning) {
            until = std::min(until, nextRescan);
        }
        std::vector<HANDLE> changes;
        for (const auto& [folder, entry] : folders) {
            if (entry.watched()) {
                changes.push_back(entry.change);
            }
        }
        // A pipe cannot be waited for: with an interrupt descriptor the wait goes in short steps.
        auto wait =
            until == clock::time_point::max()
                ? std::chrono::milliseconds(INFINITE)
                : std::chrono::ceil<std::chrono::milliseconds>(std::max(until - clock::now(), clock::duration{}));
        if (interruptDescriptor >= 0) {
            wait = std::min(wait, std::chrono::milliseconds(20));
        }
        const DWORD waitFor = static_cast<DWORD>(std::min<long long>(wait.count(), static_cast<long long>(INFINITE)));
        if (changes.empty()) {
            ::Sleep(waitFor == INFINITE ? 1000 : waitFor);
        } else {
            ::WaitForMultipleObjects(static_cast<DWORD>(changes.size()), changes.data(), FALSE, waitFor);
        }
        const std::size_t before = batch.changes.size();
        compareWhere(true, batch);
        if (rescanning && clock::now() >= nextRescan) {
            compareWhere(false, batch);
            nextRescan = clock::now() + pollEvery;
        }
        if (batch.changes.size() != before) {
            settling.changed(clock::now());
        }
        const clock::time_point now = clock::now();
        if ((!batch.empty() && now >= settling.due()) || (batch.empty() && now >= deadline)) {
            return batch;
        }
    }
}

} // namespace

std::unique_ptr<folderWatch> makeFolderWatch(std::size_t limit) { return std::make_unique<win32Watch>(limit); }

std::string watchLimitAdvice() {
    return "more than " + std::to_string(waitableFolders) +
           " folders are watched at once: the others are looked at again every poll interval";
}

namespace {
// Stays -1 until the pipe exists; atomic, because the writer may be on another thread.
std::atomic<int> wakeWriteEnd{-1};
}

int watchWakeDescriptor() {
    // Made once, on the first call; a failure is kept, and later calls give -1 too. Child
    // processes do not inherit the ends, so they cannot hold the pipe open.
    static int readEnd = [] {
        int ends[2];
        if (::_pipe(ends, 256, _O_BINARY | _O_NOINHERIT) != 0) {
            return -1;
        }
        wakeWriteEnd.store(ends[1]);
        return ends[0];
    }();
    return readEnd;
}

void wakeWatchers() {
    // The console's Ctrl+C handler runs on a thread of its own: a plain write is safe there.
    const int fd = wakeWriteEnd.load();
    // A wake before watchWakeDescriptor() was first called finds -1 and is not kept for later.
    if (fd >= 0) {
        ::_write(fd, "!", 1);
    }
}

} // namespace quorba::platform
