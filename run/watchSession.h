#pragma once

#include "platform/folderWatch.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "run/runObserver.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorba::run {

/// How often the folders past the system's limit of watches are rescanned
/// when nobody chose otherwise.
inline constexpr std::chrono::milliseconds defaultRescanInterval{2000};

/// The words for the system's limit of watches being met: why, and how many
/// folders are rescanned how often instead.
std::string watchLimitNotice(std::size_t polledFolders, std::chrono::milliseconds every);

/// Where a recordingSystem tells what a run looks at.
class lookSink {
public:
    virtual ~lookSink() = default;
    /// The walk lists the subfolders of folder.
    virtual void folderListed(const std::string& folder) = 0;
    /// The staleness test looks at a target or a source.
    virtual void fileLooked(const std::string& path) = 0;
};

/// The system below, telling a sink what the run looks at. Only a watch puts
/// it between the run and the system, so a plain sync pays nothing for it.
class recordingSystem final : public platform::system {
public:
    explicit recordingSystem(platform::system& below) : inner(below) {}
    void setSink(lookSink* receiver) { sink = receiver; }
    /// No sink, unless another took receiver's place.
    void dropSink(lookSink* receiver) {
        if (sink == receiver) {
            sink = nullptr;
        }
    }

    std::string executableFolder() override { return inner.executableFolder(); }
    std::optional<std::string> environmentVariable(const std::string& name) override {
        return inner.environmentVariable(name);
    }
    std::optional<std::string> currentFolder() override { return inner.currentFolder(); }
    model::result<void> createFolder(const std::string& folder) override { return inner.createFolder(folder); }
    model::result<std::vector<std::string>> listFolder(const std::string& folder, platform::listing what) override {
        if (sink && what == platform::listing::foldersOnly) {
            sink->folderListed(folder); // watched before it is listed: nothing falls between
        }
        return inner.listFolder(folder, what);
    }
    model::result<void> examineFolder(const std::string& folder, platform::folderContents& contents) override {
        if (sink) {
            sink->folderListed(folder);
        }
        return inner.examineFolder(folder, contents);
    }
    platform::entryKind kindOf(const std::string& path) override { return inner.kindOf(path); }
    bool isLink(const std::string& path) override { return inner.isLink(path); }
    std::optional<platform::folderIdentity> identify(const std::string& folder) override {
        return inner.identify(folder);
    }
    platform::fileStatus openForReading(const std::string& path) override {
        if (sink) {
            sink->fileLooked(path);
        }
        return inner.openForReading(path);
    }
    model::result<std::string> readWholeFile(const std::string& path) override { return inner.readWholeFile(path); }
    model::result<void> writeFileReplacing(const std::string& path, const std::string& bytes) override {
        return inner.writeFileReplacing(path, bytes);
    }
    model::result<void> writePrivateFileReplacing(const std::string& path, const std::string& bytes) override {
        return inner.writePrivateFileReplacing(path, bytes);
    }
    model::result<platform::reportPlace> reportPlaceOf(const std::string& path) override {
        return inner.reportPlaceOf(path);
    }
    std::unique_ptr<platform::reportStream> startReport(const std::string& path) override {
        return inner.startReport(path);
    }
    model::result<int> createFresh(const std::string& path) override { return inner.createFresh(path); }
    model::result<void> renameReplacing(const std::string& from, const std::string& to) override {
        return inner.renameReplacing(from, to);
    }
    void closeDescriptor(int fd) override { inner.closeDescriptor(fd); }
    model::result<std::string> readDescriptor(int fd) override { return inner.readDescriptor(fd); }
    model::result<platform::lockAttempt> tryLockFolder(const std::string& folder) override {
        return inner.tryLockFolder(folder);
    }
    platform::localDate today() override { return inner.today(); }
    platform::startResult start(const platform::processRequest& request) override {
        return inner.start(request);
    }

private:
    platform::system& inner;
    lookSink* sink = nullptr;
};

/// What a batch of changes asks of the watch.
struct syncPlan {
    bool due = false;               // something a run depends on changed
    bool definitionChanged = false; // the definition file: its parameters are read again
    bool settingsChanged = false;   // quorba.ini
};

/// Keeps one definition's run in step with what it depends on: the folders
/// the walk lists and processes, the targets and sources the staleness test
/// looks at, the definition file and quorba.ini. Each sync runs and reports
/// what a full run would at that moment. It walks as every run does (or takes
/// the last walk's order when no folder came or went) and processes the
/// folders a change reached, those new to the walk, those where the last
/// sync selected a file (an expression that selects at every run, a command
/// that failed or left its target stale) and those of remembered failures;
/// any other folder's answer depends only on what is watched and did not
/// change, so it gets its line alone.
/// The driver's application folder must go through the recordingSystem.
class watchSession final : public runObserver, private lookSink {
public:
    watchSession(runDriver& driver, recordingSystem& recorder, platform::folderWatch& watch,
                 std::string definitionName);
    ~watchSession() override;
    watchSession(const watchSession&) = delete;
    watchSession& operator=(const watchSession&) = delete;

    /// Told the same as the session, to show a run (may be null); told in
    /// log order, so with several jobs a call may come after the walk went on.
    void setShow(runObserver* shown) { show = shown; }

    /// One run of request through the driver. The first, and every one after
    /// the instructions changed or a run was stopped, processes every folder.
    runOutcome sync(const runRequest& request);
    /// What the changes ask for; the folders they reached are kept for the next sync.
    syncPlan take(const platform::watchBatch& batch);
    /// The changes the watch holds now, without waiting. Safe during a sync
    /// (a window asks from its event loop while the walkers add watches).
    platform::watchBatch changesWaiting();

    // runObserver
    void instructionStarted(std::size_t instruction) override;
    bool walkInstead(std::size_t instruction, folderVisitor& visitor) override;
    folderWork wantsFolder(std::size_t instruction, const std::string& folder) override;
    void folderStarted(std::size_t instruction, const std::string& folder) override;
    void fileSelected() override;
    void summaryStarted(bool stopped) override;

private:
    void folderListed(const std::string& folder) override;
    void fileLooked(const std::string& path) override;

    std::string join(const std::string& folder, const std::string& name) const;
    bool isOrWasFolder(const platform::watchedChange& change, const std::string& path);
    /// identity: what the folder was just before, when the caller asked (else asked here).
    void watchWhole(const std::string& folder, std::optional<platform::folderIdentity>* identity = nullptr);
    void watchName(const std::string& folder, const std::string& name);
    void forgetWatches(const std::string& folder);
    /// Whether the entry at path, a folder watched or on the way to one, is
    /// now another folder (a link swapped, a folder renamed over it) or gone.
    bool replaced(const std::string& path);
    /// The folder at path was replaced: what is watched at and below it is
    /// the old folder's, and its folders are dirty.
    void replacedFolder(const std::string& path);
    /// Each folder on the way to an instruction's fixed folder, watched for
    /// its own move, and each link there as a name in its parent: a folder
    /// replaced or a link swapped there changes the whole tree.
    void watchTheWay();
    void dropUnneededWatches();
    std::string instructionsSignature() const;
    /// Once a run: other instructions than the last sync's make it process everything.
    void checkInstructions();

    runDriver& driver;
    recordingSystem& recorder;
    platform::folderWatch& watcher;
    std::string definition;
    std::string appPath;
    char separator;
    runObserver* show = nullptr;

    bool everything = true;       // the next sync processes every folder
    bool structureChanged = true; // folders may have come or gone: the next sync walks
    bool replayed = false;        // this sync took the last walk's order instead of walking
    bool stoppedRun = false;
    bool checkedInstructions = false;
    std::string signature; // of the instructions the last sync ran
    std::string currentFolder;
    bool inFolder = false;

    std::vector<std::vector<std::string>> order, orderNow; // per instruction: folders in walk order
    std::vector<std::unordered_set<std::string>> known;    // per instruction: the folders of order
    std::unordered_set<std::string> knownFolders;          // every instruction's together
    std::unordered_set<std::string> walkListed, listedNow;
    std::unordered_set<std::string> dirty;       // processed by the next sync
    std::unordered_set<std::string> selectedNow; // folders where this sync selected a file
    // A target or source outside its file's folder, to the folders whose files looked at it.
    std::unordered_map<std::string, std::unordered_set<std::string>> dependents;
    std::unordered_set<std::string> anchors; // missing folders, watched as a name in their parent
    // The walkers list folders on their own threads while the run's thread
    // processes others: what is watched, and the watch itself, are shared.
    std::mutex watchGuard;
    std::unordered_set<std::string> wholeWatched;
    std::unordered_set<std::string> namesWatched;
    std::unordered_set<std::string> wayEntries; // see watchTheWay
    std::unordered_set<std::string> wayFolders; // of wayEntries, those watched for their own move
    // The folder each path named when its watch began.
    std::unordered_map<std::string, std::optional<platform::folderIdentity>> identities;
};

} // namespace quorba::run
