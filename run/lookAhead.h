#pragma once

#include "model/pathStyle.h"
#include "model/result.h"
#include "platform/system.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorba::run {

/// A place in a walk's order: the walk comes to places in ascending order,
/// a folder's place before the places of what lies below it.
using walkPlace = std::vector<std::uint32_t>;

/// A folder the walk comes to: entered (listed for the folders below it)
/// with the rest of the walk's selector, or only processed.
struct foreseenFolder {
    walkPlace place;
    std::string path;
    std::size_t selectorLength = 0; // the rest of the selector, as its length
    bool below = false;
    bool entered = true;
};

/// A folder's contents as the walk finds them.
struct folderLook {
    platform::folderContents contents;
    model::result<void> listing; // fails when the folder could not be listed
    std::size_t bytes = 0; // the memory it holds, for the look-ahead's bound
};

/// The walk's look at the file system. Each folder is listed once, with its
/// files, and the run's tests of targets and sources are answered from that
/// listing where it holds them. With more than one walker, threads list the
/// folders the walk comes to next, ahead of it, within a bound; the walk
/// takes their results in its own order. A result counts only while no
/// command has ended since it was looked at: after one has (a command may
/// write anything), what lies ahead is looked at again, so the run sees
/// what a walk without look-ahead would see.
class lookAhead {
public:
    /// Gives the folders the walk comes to from an entered folder with the
    /// given contents. Called on the walker threads as well.
    using foreseer =
        std::function<void(const foreseenFolder& from, const platform::folderContents& contents,
                           std::vector<foreseenFolder>& next)>;

    /// walkers: the threads that look ahead, 1 (or 0) for none. changes
    /// tells how many commands have ended so far; it is asked on the run's
    /// thread only.
    lookAhead(platform::system& system, model::PathStyle style, std::size_t walkers,
              std::function<std::size_t()> changes);
    ~lookAhead();
    lookAhead(const lookAhead&) = delete;
    lookAhead& operator=(const lookAhead&) = delete;

    /// Sets how the walkers expand a folder, for the walk about to begin;
    /// null ends it: returns once no walker is left in the last one, with
    /// nothing looked at for that walk kept.
    void setForeseer(foreseer expansion);
    /// Whether threads look ahead, so that foresee is worth its work.
    bool looksAhead() const { return !threads.empty(); }

    /// The walk comes to folder: its contents as they are now. Places before
    /// folder's are passed: what was looked at for them is dropped.
    std::shared_ptr<const folderLook> arrive(const foreseenFolder& folder);
    /// The walk's own word on where it goes next from the folder it entered.
    void foresee(std::vector<foreseenFolder>& next);
    /// The contents of folderPath as they are now, to process its files.
    std::shared_ptr<const folderLook> contentsNow(const std::string& folderPath);
    /// What opening path for reading gives now.
    platform::fileStatus lookAt(const std::string& path);

private:
    struct task {
        foreseenFolder folder;
        bool inProgress = false;
    };
    struct result {
        std::shared_ptr<folderLook> look;
        std::uint64_t generation = 0;
    };

    void work();
    /// Looks at the first folder pending, as a walker: its result and the
    /// folders it leads to. Called with the guard held.
    void lookAheadOnce(std::unique_lock<std::mutex>& hold, std::vector<foreseenFolder>& next);
    /// Drops every result when a command has ended since the last look.
    void noticeChanges();
    std::shared_ptr<const folderLook> freshResult(const std::string& path, std::unique_lock<std::mutex>& hold);
    void pass(const walkPlace& place);
    void insert(std::vector<foreseenFolder>& next);
    void dropResult(const std::string& path);
    bool roomAhead() const;
    /// Marks the look-ahead full at its bound, and free again, waking the
    /// walkers, once it has room for many folders.
    void checkRoom();
    std::shared_ptr<folderLook> examine(const std::string& path);

    platform::system& sys;
    model::PathStyle pathStyle;
    std::function<std::size_t()> endedCommands;
    std::size_t endedSeen = 0;
    foreseer expand;

    std::mutex guard;
    std::condition_variable workAvailable;
    std::condition_variable resultStored;
    bool closing = false;
    std::size_t expanding = 0; // walkers inside expand
    std::atomic<std::uint64_t> generation{0};
    std::map<walkPlace, task> tasks;
    std::set<walkPlace> pending;
    std::unordered_map<std::string, result> results;
    std::unordered_multiset<std::string> inProgress;
    std::size_t bytesAhead = 0;
    bool full = false;
    bool walkWaits = false;     // the walk waits for the result of currentPath
    bool foreseerWaits = false; // setForeseer waits for the walkers to leave expand
    std::size_t foldersAhead; // the results the walkers may hold now
    /// Folders expanded by the walkers, with the selector's rest: links can
    /// lead back up, and the look-ahead must end where the walk would.
    struct expansionKey {
        platform::folderIdentity folder;
        std::size_t selectorLength;
        bool below;
        bool operator==(const expansionKey&) const = default;
    };
    struct expansionHash {
        std::size_t operator()(const expansionKey& key) const {
            return std::hash<std::uint64_t>()(key.folder.inode * 31 + key.folder.device) ^ (key.selectorLength << 1) ^
                   std::size_t(key.below);
        }
    };
    std::unordered_set<expansionKey, expansionHash> expanded;

    /// What the walk came to last, for its files; the place and the path
    /// change under the guard, as the walkers read them.
    walkPlace currentPlace;
    std::string currentPath;
    std::shared_ptr<const folderLook> current;
    std::uint64_t currentGeneration = 0;
    std::size_t nearEntry = 0; // where in current's entries lookAt found the last

    std::vector<foreseenFolder> helping; // the walk's thread's, while it looks ahead
    std::vector<std::thread> threads;
};

} // namespace quorba::run
