#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quorba::platform {

/// One change a watch saw in a watched folder: an entry created, written,
/// removed or renamed (each name of a rename shows), or, with an empty name,
/// the folder itself removed or moved away.
struct watchedChange {
    std::string folder; // as it was given to the watch
    std::string name;
    bool isFolder = false; // the entry is (or was) a folder
    bool operator==(const watchedChange&) const = default;
};

/// What came in until the changes settled.
struct watchBatch {
    std::vector<watchedChange> changes; // in the order they came, each once
    bool overflowed = false;            // changes were lost: take everything as changed
    bool interrupted = false;           // the interrupt descriptor turned readable
    bool empty() const { return changes.empty() && !overflowed; }
};

enum class watchResult {
    watching, // the system tells of every change
    polled,   // no watch was to be had (the limit is reached): the folder is rescanned
    failed    // no such folder, or it cannot be read
};

/// When a batch of changes is given: once none came for settle, and at the
/// latest ceiling after its first (a negative ceiling: no latest time), so
/// that a stream of changes cannot hold a sync back for as long as it lasts.
class settleTime {
public:
    using clock = std::chrono::steady_clock;
    settleTime(std::chrono::milliseconds settleFor, std::chrono::milliseconds ceilingAfter)
        : settle(settleFor), ceiling(ceilingAfter) {}
    void changed(clock::time_point now) {
        if (!begun) {
            first = now;
            begun = true;
        }
        last = now;
    }
    clock::time_point due() const {
        const clock::time_point quiet = last + settle;
        return ceiling.count() < 0 ? quiet : std::min(quiet, first + ceiling);
    }

private:
    std::chrono::milliseconds settle;
    std::chrono::milliseconds ceiling;
    bool begun = false;
    clock::time_point first{};
    clock::time_point last{};
};

/// Watches folders for changes of their entries (not below them). A folder
/// over the limit of watches is rescanned every poll interval instead, and
/// its changes come in the same way.
class folderWatch {
public:
    virtual ~folderWatch() = default;

    /// Every entry of folder is watched.
    virtual watchResult watchFolder(const std::string& folder) = 0;
    /// Begins the system's watch of every entry of folder, for a watchFolder
    /// of it that must follow. Safe from several threads at once and beside
    /// the other calls, which one thread at a time makes: the costly part of
    /// watching many folders then runs side by side. Changes between the two
    /// calls need not be told (what a listing after the watchFolder shows).
    virtual void beginWatch(const std::string& folder) = 0;
    /// Only the entry name of folder is watched (a file that may not exist
    /// yet); widens to every entry once the folder is watched whole.
    virtual watchResult watchEntry(const std::string& folder, const std::string& name) = 0;
    /// Only the folder's own move or deletion is told (as a change with an
    /// empty name), not its entries; widens as watchEntry and watchFolder do.
    virtual watchResult watchSelf(const std::string& folder) = 0;
    virtual void unwatchFolder(const std::string& folder) = 0;

    /// Folders under a system watch, and those rescanned instead.
    virtual std::size_t watchCount() const = 0;
    virtual std::size_t polledCount() const = 0;
    /// True once the limit of watches was met (stays true).
    virtual bool limitReached() const = 0;

    virtual void setPollInterval(std::chrono::milliseconds interval) = 0;
    /// A batch is given at the latest this long after its first change,
    /// however long changes go on coming; negative (the default): no ceiling.
    virtual void setSettleCeiling(std::chrono::milliseconds ceiling) = 0;

    /// Waits at most timeout (negative: without end) for a first change, then
    /// until none came for settle, and gives what came. Returns at once when
    /// interruptDescriptor (-1 for none) turns readable, with what came so far.
    virtual watchBatch waitForChanges(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                                      int interruptDescriptor = -1) = 0;

    /// A descriptor that turns readable when changes wait, for an event loop
    /// to wait on before it takes them with a wait of no time; -1 where there
    /// is none (then the loop asks in short steps). This body is the Windows
    /// watch's: its change handles are waited on only in waitForChanges.
    virtual int changeDescriptor() const { return -1; }
};

/// The system's watch, or null where this system has none yet. limit caps the folders under a system watch below the
/// system's own limit (0: the system's alone), so that its reach can be tested.
std::unique_ptr<folderWatch> makeFolderWatch(std::size_t limit = 0);

/// The name of the system's limit of watches and how to raise it.
std::string watchLimitAdvice();

/// A descriptor that turns readable once wakeWatchers() was called, for a
/// wait for changes to end on (-1 where there is none).
int watchWakeDescriptor();
/// Safe to call from a signal handler (once watchWakeDescriptor() was asked).
void wakeWatchers();

} // namespace quorba::platform
