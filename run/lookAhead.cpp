#include "run/lookAhead.h"

#include <algorithm>

namespace quorba::run {

namespace {

// How far the walkers may be ahead of the walk: enough to keep them busy,
// little enough that a huge tree costs no more memory than a small one.
constexpr std::size_t mostFoldersAhead = 1024;
constexpr std::size_t mostBytesAhead = std::size_t(1) << 19;
// After a command ends the look-ahead starts again this far, and goes
// further each time the walk finds its result still fresh: with a command
// after every file it wastes little, without commands it soon runs free.
constexpr std::size_t firstFoldersAhead = 2;

} // namespace

lookAhead::lookAhead(platform::system& system, model::PathStyle style, std::size_t walkers,
                     std::function<std::size_t()> changes)
    : sys(system), pathStyle(style), endedCommands(std::move(changes)), foldersAhead(mostFoldersAhead) {
    endedSeen = endedCommands ? endedCommands() : 0;
    if (walkers > 1) {
        platform::shareTheHeap();
    }
    for (std::size_t i = 1; i < walkers; ++i) {
        threads.emplace_back([this] { work(); });
    }
}

lookAhead::~lookAhead() {
    {
        std::lock_guard<std::mutex> hold(guard);
        closing = true;
    }
    workAvailable.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::shared_ptr<folderLook> lookAhead::examine(const std::string& path) {
    auto look = std::make_shared<folderLook>();
    look->listing = sys.examineFolder(path, look->contents);
    const std::vector<platform::folderEntry>& entries = look->contents.entries;
    const std::size_t heldInside = std::string().capacity(); // a short name needs no room of its own
    look->bytes = sizeof(folderLook) + entries.capacity() * sizeof(platform::folderEntry);
    for (const platform::folderEntry& entry : entries) {
        if (entry.name.capacity() > heldInside) {
            look->bytes += entry.name.capacity() + 1;
        }
    }
    return look;
}

bool lookAhead::roomAhead() const { return !full; }

void lookAhead::checkRoom() {
    if (!full) {
        full = results.size() >= foldersAhead || bytesAhead >= mostBytesAhead;
        return;
    }
    // Once full, the walkers wait until half is free again: one wake-up for
    // many folders, not one for each the walk takes.
    if (results.size() * 2 < foldersAhead && bytesAhead < mostBytesAhead / 2) {
        full = false;
        workAvailable.notify_all();
    }
}

void lookAhead::work() {
    platform::keepSignalsAway();
    std::unique_lock<std::mutex> hold(guard);
    std::vector<foreseenFolder> next;
    for (;;) {
        workAvailable.wait(hold, [this] { return closing || (!pending.empty() && roomAhead()); });
        if (closing) {
            return;
        }
        lookAheadOnce(hold, next);
    }
}

void lookAhead::lookAheadOnce(std::unique_lock<std::mutex>& hold, std::vector<foreseenFolder>& next) {
    auto found = tasks.find(*pending.begin());
    pending.erase(pending.begin());
    found->second.inProgress = true;
    const foreseenFolder folder = found->second.folder;
    // Read before looking: a command that ends meanwhile makes the result stale.
    const std::uint64_t lookedAt = generation.load();
    inProgress.insert(folder.path);
    hold.unlock();
    std::shared_ptr<folderLook> look = examine(folder.path);
    next.clear();
    const std::optional<platform::folderIdentity>& identity = look->contents.identity;
    hold.lock();
    const bool expandHere = folder.entered && look->listing.ok() && identity && expand &&
                            expanded.insert({*identity, folder.selectorLength, folder.below}).second;
    if (expandHere) {
        ++expanding;
        hold.unlock();
        expand(folder, look->contents, next);
        hold.lock();
        --expanding;
    }
    inProgress.erase(inProgress.find(folder.path));
    found = tasks.find(folder.place);
    if (lookedAt != generation.load()) {
        if (found != tasks.end()) {
            found->second.inProgress = false;
            pending.insert(folder.place);
        }
    } else {
        // Kept for a place still ahead, or for the walk waiting for it.
        if (found != tasks.end() || folder.path == currentPath) {
            if (found != tasks.end()) {
                found->second.inProgress = false;
            }
            dropResult(folder.path);
            bytesAhead += look->bytes;
            results[folder.path] = {std::move(look), lookedAt};
            checkRoom();
        }
        insert(next);
    }
    if ((walkWaits && folder.path == currentPath) || (foreseerWaits && expanding == 0)) {
        resultStored.notify_one();
    }
}

void lookAhead::setForeseer(foreseer expansion) {
    std::unique_lock<std::mutex> hold(guard);
    foreseerWaits = true;
    resultStored.wait(hold, [this] { return expanding == 0; });
    foreseerWaits = false;
    expand = std::move(expansion);
    tasks.clear();
    pending.clear();
    results.clear();
    bytesAhead = 0;
    full = false;
    expanded.clear();
    currentPlace.clear();
}

void lookAhead::dropResult(const std::string& path) {
    auto found = results.find(path);
    if (found != results.end()) {
        bytesAhead -= found->second.look->bytes;
        results.erase(found);
        checkRoom();
    }
}

void lookAhead::noticeChanges() {
    if (!endedCommands) {
        return;
    }
    const std::size_t ended = endedCommands();
    if (ended == endedSeen) {
        return;
    }
    endedSeen = ended;
    std::lock_guard<std::mutex> hold(guard);
    generation.fetch_add(1);
    results.clear();
    bytesAhead = 0;
    foldersAhead = firstFoldersAhead;
    full = false;
    expanded.clear();
    for (auto& [place, waiting] : tasks) {
        if (!waiting.inProgress) {
            pending.insert(place);
        }
    }
    current.reset();
    workAvailable.notify_all();
}

void lookAhead::pass(const walkPlace& place) {
    // Everything before place, and place itself, is the walk's own now.
    auto end = tasks.upper_bound(place);
    for (auto passed = tasks.begin(); passed != end; ++passed) {
        pending.erase(passed->first);
        if (passed->second.folder.path != currentPath) {
            dropResult(passed->second.folder.path);
        }
    }
    tasks.erase(tasks.begin(), end);
}

void lookAhead::insert(std::vector<foreseenFolder>& next) {
    std::size_t added = 0;
    for (foreseenFolder& folder : next) {
        if (folder.place <= currentPlace) {
            continue;
        }
        walkPlace place = folder.place;
        if (tasks.emplace(place, task{std::move(folder), false}).second) {
            pending.insert(std::move(place));
            ++added;
        }
    }
    if (added > 0 && !full) {
        if (added == 1) {
            workAvailable.notify_one();
        } else {
            workAvailable.notify_all();
        }
    }
}

std::shared_ptr<const folderLook> lookAhead::freshResult(const std::string& path,
                                                         std::unique_lock<std::mutex>& hold) {
    for (;;) {
        auto found = results.find(path);
        if (found != results.end() && found->second.generation == generation.load()) {
            std::shared_ptr<const folderLook> look = found->second.look;
            bytesAhead -= look->bytes;
            results.erase(found);
            checkRoom();
            return look;
        }
        if (inProgress.count(path) == 0) {
            return nullptr;
        }
        // While a walker finishes it, the walk's own thread is one more walker.
        if (!pending.empty() && roomAhead()) {
            lookAheadOnce(hold, helping);
            continue;
        }
        walkWaits = true;
        resultStored.wait(hold);
        walkWaits = false;
    }
}

std::shared_ptr<const folderLook> lookAhead::arrive(const foreseenFolder& folder) {
    noticeChanges();
    std::shared_ptr<const folderLook> look;
    if (looksAhead()) {
        std::unique_lock<std::mutex> hold(guard);
        currentPlace = folder.place;
        currentPath = folder.path;
        pass(folder.place);
        look = freshResult(folder.path, hold);
        if (look && foldersAhead < mostFoldersAhead) {
            foldersAhead = std::min(foldersAhead * 2, mostFoldersAhead);
            checkRoom();
        }
    }
    if (!look) {
        look = examine(folder.path);
    }
    if (!looksAhead()) {
        currentPath = folder.path;
    }
    current = look;
    nearEntry = 0;
    currentGeneration = generation.load();
    return look;
}

void lookAhead::foresee(std::vector<foreseenFolder>& next) {
    if (!looksAhead()) {
        return;
    }
    std::lock_guard<std::mutex> hold(guard);
    insert(next);
}

std::shared_ptr<const folderLook> lookAhead::contentsNow(const std::string& folderPath) {
    noticeChanges();
    if (!current || currentPath != folderPath || currentGeneration != generation.load()) {
        current = examine(folderPath);
        nearEntry = 0;
        if (currentPath != folderPath) {
            std::unique_lock<std::mutex> hold(guard, std::defer_lock);
            if (looksAhead()) {
                hold.lock();
            }
            currentPath = folderPath;
        }
        currentGeneration = generation.load();
    }
    return current;
}

platform::fileStatus lookAhead::lookAt(const std::string& path) {
    noticeChanges();
    const std::size_t cut = path.rfind(pathStyle.separator);
    // A hidden name is never listed, and a folder the walk is not in may have changed.
    if (!current || !current->listing.ok() || !current->contents.looked || cut == std::string::npos ||
        cut + 1 >= path.size() || path[cut + 1] == '.' || currentGeneration != generation.load() ||
        cut != currentPath.size() || path.compare(0, cut, currentPath) != 0) {
        return sys.openForReading(path);
    }
    const std::string_view name = std::string_view(path).substr(cut + 1);
    const std::vector<platform::folderEntry>& entries = current->contents.entries;
    // Files are tested in listing order and mostly look at themselves and at
    // a neighbour (a.c and a.o): the entries next to the last one found first.
    const platform::folderEntry* entry = nullptr;
    for (std::size_t at = nearEntry; at < entries.size() && at < nearEntry + 3; ++at) {
        if (entries[at].name == name) {
            entry = &entries[at];
            break;
        }
    }
    if (!entry) {
        entry = current->contents.find(name);
    }
    if (entry) {
        nearEntry = static_cast<std::size_t>(entry - entries.data());
    }
    if (!entry || entry->isFolder) {
        return {}; // not a file this process may read, or no entry at all
    }
    return entry->looked ? entry->status : sys.openForReading(path);
}

} // namespace quorba::run
