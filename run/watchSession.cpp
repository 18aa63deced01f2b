#include "run/watchSession.h"

#include "run/folderWalker.h"
#include "settings/applicationFolder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorba::run {

std::string watchLimitNotice(std::size_t polledFolders, std::chrono::milliseconds every) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(every.count()) / 1000);
    return platform::watchLimitAdvice() + "; " + std::to_string(polledFolders) + " folders are rescanned every " +
           seconds + " s instead";
}

watchSession::watchSession(runDriver& owner, recordingSystem& recordingLayer, platform::folderWatch& watch,
                           std::string definitionName)
    : driver(owner), recorder(recordingLayer), watcher(watch), definition(std::move(definitionName)),
      appPath(owner.folder().APP_PATH()), separator(owner.style().separator) {
    recorder.setSink(this);
    watchName(appPath, definition);
    watchName(appPath, std::string(settings::settingsFileName));
}

watchSession::~watchSession() { recorder.dropSink(this); }

std::string watchSession::join(const std::string& folder, const std::string& name) const {
    std::string path = folder;
    path.push_back(separator);
    path.append(name);
    return path;
}

runOutcome watchSession::sync(const runRequest& request) {
    orderNow.clear();
    listedNow.clear();
    selectedNow.clear();
    replayed = false;
    stoppedRun = false;
    inFolder = false;
    checkedInstructions = false;
    runObserver* before = driver.observer;
    driver.observer = this;
    // The walkers tell what they list from their threads: see watchGuard.
    const runOutcome outcome = driver.cmdSync_Click(request);
    driver.observer = before;
    inFolder = false;

    if (!outcome.ran) {
        everything = true; // it looked at nothing: what it knows is the last run's
        return outcome;
    }
    if (stoppedRun) {
        // What a stopped walk reached is not all there is: the next sync looks at everything.
        everything = true;
        walkListed.insert(listedNow.begin(), listedNow.end());
        return outcome;
    }
    // A file selected now may be selected again with nothing changed (a
    // failed command, one that did not make its target, `( : ) none`).
    dirty = std::move(selectedNow);
    everything = false;
    if (replayed) {
        return outcome; // the folders and their order are the last walk's
    }
    structureChanged = false;
    order = std::move(orderNow);
    known.assign(order.size(), {});
    knownFolders.clear();
    for (std::size_t i = 0; i < order.size(); ++i) {
        known[i].insert(order[i].begin(), order[i].end());
        knownFolders.insert(order[i].begin(), order[i].end());
    }
    walkListed = std::move(listedNow);
    dropUnneededWatches();
    wayEntries.clear(); // watched again as they are now
    watchTheWay();
    return outcome;
}

syncPlan watchSession::take(const platform::watchBatch& batch) {
    syncPlan plan;
    if (batch.overflowed) {
        plan.due = true;
        everything = true;
        structureChanged = true;
    }
    for (const platform::watchedChange& change : batch.changes) {
        if (change.name.empty()) {
            // The folder itself went or moved (or, when it is still the same
            // folder, its attributes changed): the walk tells what is there now.
            if (!replaced(change.folder)) {
                structureChanged = true;
            }
            forgetWatches(change.folder);
            plan.due = true;
            continue;
        }
        if (change.folder == appPath) {
            if (change.name == definition) {
                plan.due = plan.definitionChanged = structureChanged = true;
                continue;
            }
            if (change.name == settings::settingsFileName) {
                plan.due = plan.settingsChanged = structureChanged = true;
                continue;
            }
            // The run's own files: following them would run again after every run.
            if (change.name == settings::commandOutputFileName || change.name == settings::runReportFileName) {
                continue;
            }
        }
        const std::string path = join(change.folder, change.name);
        if (replaced(path)) {
            plan.due = true;
        }
        if (anchors.count(path) > 0) {
            plan.due = structureChanged = true;
        }
        if (knownFolders.count(change.folder) > 0) {
            dirty.insert(change.folder);
            plan.due = true;
        }
        auto found = dependents.find(path);
        if (found != dependents.end()) {
            dirty.insert(found->second.begin(), found->second.end());
            plan.due = true;
        }
        if (walkListed.count(change.folder) > 0 && !structureChanged && isOrWasFolder(change, path)) {
            plan.due = structureChanged = true;
        }
    }
    return plan;
}

void watchSession::checkInstructions() {
    if (checkedInstructions) {
        return;
    }
    checkedInstructions = true;
    // Remembered failures are selected again whatever changed, also those another run remembered.
    for (const auto& [path, reason] : driver.failures().files()) {
        const std::size_t cut = path.rfind(separator);
        if (cut != std::string::npos) {
            dirty.insert(path.substr(0, cut));
        }
    }
    std::string now = instructionsSignature();
    if (now != signature) {
        // Other instructions (a new pattern, another parameter value) may select anything.
        signature = std::move(now);
        everything = true;
        dependents.clear();
        watchTheWay();
    }
}

bool watchSession::isOrWasFolder(const platform::watchedChange& change, const std::string& path) {
    // A link to a folder comes and goes without the folder flag.
    return change.isFolder || walkListed.count(path) > 0 || knownFolders.count(path) > 0 ||
           driver.folder().system().kindOf(path) == platform::entryKind::folder;
}

bool watchSession::walkInstead(std::size_t instruction, folderVisitor& visitor) {
    if (everything || structureChanged || instruction > order.size()) {
        return false;
    }
    // No folder came or went since the last walk: it would reach the same
    // folders in the same order.
    replayed = true;
    for (const std::string& folder : order[instruction - 1]) {
        visitor.processFolder(folder);
        if (driver.stopRequested) {
            break;
        }
    }
    return true;
}

void watchSession::instructionStarted(std::size_t instruction) {
    inFolder = false;
    checkInstructions();
    if (show) {
        driver.inLogOrder([shown = show, instruction] { shown->instructionStarted(instruction); });
    }
}

folderWork watchSession::wantsFolder(std::size_t instruction, const std::string& folder) {
    if (!replayed) {
        if (orderNow.size() < instruction) {
            orderNow.resize(instruction);
        }
        orderNow[instruction - 1].push_back(folder);
    }
    const bool process = everything || instruction > known.size() || known[instruction - 1].count(folder) == 0 ||
                         dirty.count(folder) > 0;
    return process ? folderWork::process : folderWork::lineOnly;
}

void watchSession::folderStarted(std::size_t instruction, const std::string& folder) {
    currentFolder = folder;
    inFolder = true;
    {
        const std::lock_guard<std::mutex> hold(watchGuard);
        watchWhole(folder); // before its files are listed: nothing falls between
    }
    if (show) {
        driver.inLogOrder([shown = show, instruction, folder] { shown->folderStarted(instruction, folder); });
    }
}

void watchSession::fileSelected() {
    if (inFolder) {
        selectedNow.insert(currentFolder);
    }
    if (show) {
        driver.inLogOrder([shown = show] { shown->fileSelected(); });
    }
}

void watchSession::summaryStarted(bool stopped) {
    stoppedRun = stopped;
    inFolder = false;
    checkInstructions();
    if (show) {
        show->summaryStarted(stopped);
    }
}

platform::watchBatch watchSession::changesWaiting() {
    const std::lock_guard<std::mutex> hold(watchGuard);
    return watcher.waitForChanges(std::chrono::milliseconds(0), {});
}

void watchSession::folderListed(const std::string& folder) {
    // On a walker's thread. What the folder is, and the system's watch of it,
    // are asked for outside the lock, so that the walkers ask side by side;
    // the identity first: a folder replaced in between is taken for replaced
    // at its first change.
    {
        const std::lock_guard<std::mutex> hold(watchGuard);
        listedNow.insert(folder);
        if (wholeWatched.count(folder) > 0) {
            return;
        }
    }
    std::optional<platform::folderIdentity> identity = driver.folder().system().identify(folder);
    watcher.beginWatch(folder);
    const std::lock_guard<std::mutex> hold(watchGuard);
    if (wholeWatched.count(folder) > 0) {
        watcher.watchFolder(folder); // another walker was first: what began here ends
        return;
    }
    watchWhole(folder, &identity);
}

void watchSession::fileLooked(const std::string& path) {
    if (!inFolder) {
        return;
    }
    const std::size_t cut = path.rfind(separator);
    if (cut == std::string::npos) {
        return;
    }
    // A file beside the one looked at changes its folder, which is watched whole.
    if (cut == currentFolder.size() && path.compare(0, cut, currentFolder) == 0) {
        return;
    }
    const std::lock_guard<std::mutex> hold(watchGuard);
    dependents[path].insert(currentFolder);
    watchName(path.substr(0, cut), path.substr(cut + 1));
}

void watchSession::watchWhole(const std::string& folder, std::optional<platform::folderIdentity>* identity) {
    if (wholeWatched.count(folder) > 0) {
        return;
    }
    std::optional<platform::folderIdentity> now;
    if (identity == nullptr) {
        now = driver.folder().system().identify(folder);
        identity = &now;
    }
    if (watcher.watchFolder(folder) != platform::watchResult::failed) {
        wholeWatched.insert(folder);
        identities[folder] = std::move(*identity);
        return;
    }
    // Not there (yet): its parent tells when it comes.
    const std::size_t cut = folder.rfind(separator);
    if (cut != std::string::npos) {
        anchors.insert(folder);
        watchName(folder.substr(0, cut), folder.substr(cut + 1));
    }
}

void watchSession::watchName(const std::string& folder, const std::string& name) {
    std::string key = join(folder, name);
    if (wholeWatched.count(folder) > 0 || namesWatched.count(key) > 0) {
        return;
    }
    if (watcher.watchEntry(folder, name) != platform::watchResult::failed) {
        namesWatched.insert(std::move(key));
        return;
    }
    // Climbs until a folder can be watched: if R\a and R\a\b are both missing, both become anchors
    // and R is watched for the name a, whose coming makes take ask for a new walk.
    const std::size_t cut = folder.rfind(separator);
    if (cut != std::string::npos) {
        anchors.insert(folder);
        watchName(folder.substr(0, cut), folder.substr(cut + 1));
    }
}

void watchSession::forgetWatches(const std::string& folder) {
    watcher.unwatchFolder(folder);
    wholeWatched.erase(folder);
    if (wayEntries.count(folder) == 0) {
        identities.erase(folder);
    }
    const std::string prefix = folder + separator;
    for (auto key = namesWatched.begin(); key != namesWatched.end();) {
        bool inside =
            key->compare(0, prefix.size(), prefix) == 0 && key->find(separator, prefix.size()) == std::string::npos;
        key = inside ? namesWatched.erase(key) : std::next(key);
    }
}

bool watchSession::replaced(const std::string& path) {
    const auto seen = identities.find(path);
    if (seen == identities.end()) {
        return false;
    }
    std::optional<platform::folderIdentity> now = driver.folder().system().identify(path);
    if (now == seen->second) {
        return false; // written to, not replaced
    }
    seen->second = std::move(now);
    replacedFolder(path);
    return true;
}

void watchSession::replacedFolder(const std::string& path) {
    const std::string prefix = path + separator;
    const auto atOrBelow = [&](const std::string& folder) { return folder == path || folder.starts_with(prefix); };
    std::vector<std::string> stale;
    for (const std::string& folder : wholeWatched) {
        if (atOrBelow(folder)) {
            stale.push_back(folder);
        }
    }
    for (auto way = wayFolders.begin(); way != wayFolders.end();) {
        const bool below = way->starts_with(prefix);
        if (below) {
            stale.push_back(*way); // watched for its own move: the old folder's
            wayEntries.erase(*way);
        }
        way = below ? wayFolders.erase(way) : std::next(way);
    }
    for (const std::string& folder : stale) {
        forgetWatches(folder);
    }
    for (const std::string& folder : knownFolders) {
        if (atOrBelow(folder)) {
            dirty.insert(folder);
        }
    }
    structureChanged = true;
}

void watchSession::watchTheWay() {
    platform::system& sys = driver.folder().system();
    for (const model::processingInstruction& instruction : driver.processingInstructions) {
        const std::string& fixed = instruction.decidedFolder;
        // From the second segment on: the first (the root, a drive, a share) is no folder's entry.
        for (std::size_t cut = fixed.find(separator, 1); cut != std::string::npos;
             cut = fixed.find(separator, cut + 1)) {
            const std::string parent = fixed.substr(0, cut);
            const std::size_t end = std::min(fixed.find(separator, cut + 1), fixed.size());
            std::string path = fixed.substr(0, end);
            if (parent.empty() || end == cut + 1 || !wayEntries.insert(path).second) {
                continue;
            }
            // Watching every entry in the parent woke the watch for each change
            // beside the way (under /tmp, dozens a second): a plain folder is
            // watched for its own move alone, and a link, which can be swapped
            // while the tree's own watches stay, as a name in its parent.
            if (!sys.isLink(path)) {
                if (watcher.watchSelf(path) == platform::watchResult::failed) {
                    wayEntries.erase(path);
                } else {
                    wayFolders.insert(path);
                    identities.emplace(path, sys.identify(path));
                }
                continue;
            }
            identities.emplace(path, sys.identify(path));
            watchName(parent, path.substr(cut + 1));
        }
    }
}

void watchSession::dropUnneededWatches() {
    // Collected first, because forgetWatches erases from wholeWatched, which must not happen while
    // a loop stands on that entry.
    std::vector<std::string> unneeded;
    for (const std::string& folder : wholeWatched) {
        if (walkListed.count(folder) == 0 && knownFolders.count(folder) == 0) {
            unneeded.push_back(folder);
        }
    }
    if (unneeded.empty()) {
        return;
    }
    for (const std::string& folder : unneeded) {
        forgetWatches(folder);
    }
    // What the folders' files still depend on, and the run's own files, keep a watch of their own.
    for (const auto& [path, folders] : dependents) {
        const std::size_t cut = path.rfind(separator);
        watchName(path.substr(0, cut), path.substr(cut + 1));
    }
    // watchName adds nothing for these while appPath is watched whole; if that watch was just
    // dropped, changes to them would go unseen without this.
    watchName(appPath, definition);
    watchName(appPath, std::string(settings::settingsFileName));
}

std::string watchSession::instructionsSignature() const {
    std::string text;
    auto add = [&text](const std::string& piece) {
        text.append(piece);
        text.push_back('\0');
    };
    for (const model::processingInstruction& instruction : driver.processingInstructions) {
        add(instruction.decidedFolder);
        add(instruction.selectorFolder);
        for (const model::processingExpression& expression : instruction.processingExpressions) {
            add(expression.selectorFolder);
            add(expression.selectorFile);
            add(std::to_string(expression.termValidity));
            for (const std::string& target : expression.fileTargets) {
                add(target);
            }
            add("|");
            for (const std::string& source : expression.fileSources) {
                add(source);
            }
            add(expression.echoMessage);
            add(expression.cmdInstruction);
        }
        add("}");
    }
    return text.empty() ? std::string(1, '\0') : text;
}

} // namespace quorba::run
