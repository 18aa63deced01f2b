#include "run/commandPool.h"

#include "run/runDriver.h"
#include "run/runObserver.h"
#include "settings/applicationFolder.h"

#include <algorithm>

namespace quorba::run {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What the entry of a command that has not ended within its wait says.
constexpr std::string_view timeOutMark = " - time out";

// The reason of a command ended by the signal of that name.
std::string endedBySignal(const std::string& signal) { return "ended by signal " + signal; }

// Closes an output file on every way out, the failure path included.
class outputFile {
public:
    outputFile(platform::system& system, int fd) : sys(system), descriptor(fd) {}
    outputFile(const outputFile&) = delete;
    outputFile& operator=(const outputFile&) = delete;
    ~outputFile() { close(); }
    int get() const { return descriptor; }
    void close() {
        if (descriptor >= 0) {
            sys.closeDescriptor(descriptor);
            descriptor = -1;
        }
    }

private:
    platform::system& sys;
    int descriptor;
};

// The command's error output, and at level 1 its standard output too, go to
// the output file. The words are lent to the request and given back: a long
// command is not copied.
platform::startResult startCommand(runDriver& driver, std::vector<std::string>& words, const startAs& how, int fd) {
    platform::processRequest request;
    if (how.cmdLine && !driver.launcher) {
        request.cmdLine = *how.cmdLine;
    }
    const bool lent = !driver.launcher || words.empty();
    if (!lent) {
        // The wait is the command's limit: a launcher that can end it there frees its place.
        const auto limit = driver.commandWait.count() > 0 ? std::optional(driver.commandWait) : std::nullopt;
        request.words = driver.launcher->wordsFor(words, limit);
    } else {
        request.words = std::move(words);
    }
    request.error = platform::streamTarget::to(fd);
    request.output = driver.debugLevel != 0 ? platform::streamTarget::to(fd) : driver.face.consoleOutput();

    platform::startResult started = model::failure{std::string(platform::emptyCommandLine)};
    if (!request.words.empty()) {
        started = driver.folder().system().start(request);
    }
    if (lent) {
        words = std::move(request.words);
    }
    return started;
}

// How a command that ended within its wait ended; an exit status other than
// 0 or a signal gives the reason as a line of text.
void takeEnd(const platform::process& ended, commandResult& result) {
    result.end = commandEnd::succeeded;
    if (const int signal = ended.endSignal(); signal != 0) {
        result.signal = platform::signalName(signal);
        result.reason = endedBySignal(result.signal);
    } else {
        result.exitStatus = ended.exitStatus();
        if (*result.exitStatus != 0) {
            result.reason = platform::exitStatusText(*result.exitStatus);
        }
    }
}

// A launched command's ending as its launcher tells it, for an exit status
// the launcher may have given in the command's name.
void takeLaunchedEnd(runDriver& driver, std::string_view captured, commandResult& result) {
    if (!driver.launcher || !result.exitStatus || *result.exitStatus == 0) {
        return;
    }
    launchedEnd told = driver.launcher->endOf(*result.exitStatus, captured);
    switch (told.how) {
    case launchedEnd::kind::asExited:
        return;
    case launchedEnd::kind::bySignal:
        result.exitStatus.reset();
        result.signal = platform::signalName(told.signal);
        result.reason = endedBySignal(result.signal);
        return;
    case launchedEnd::kind::notStarted:
        result.end = commandEnd::cannotStart;
        break;
    case launchedEnd::kind::launcherFailed:
        result.end = commandEnd::launcherFailed;
        driver.launcherFailed();
        break;
    }
    result.exitStatus.reset();
    result.reason = std::move(told.reason);
}

// The reason a command failed, as the last line of what it wrote.
void appendEndReason(std::string& captured, const std::string& reason) {
    if (!captured.empty() && !captured.ends_with("\r\n")) {
        captured.append("\r\n");
    }
    captured.append(reason).append("\r\n");
}

// The end of a file's entry: a line break after a success or a silent
// time-out (its " - time out" says it all), else the failure and what the
// command wrote.
void closeEntry(runDriver& driver, std::size_t entry, bool succeeded, const std::string& captured) {
    if (succeeded) {
        driver.counts.commandSucceeded();
        driver.appendToEntry(entry, "\r\n");
    } else if (captured.empty()) {
        driver.appendToEntry(entry, "\r\n");
    } else {
        driver.appendToEntry(entry, " - failure", logPiece::failure);
        driver.appendToEntry(entry, "\r\n   - " + formatCapturedText(captured));
    }
}

} // namespace

struct commandPool::writtenPath {
    std::string key;
    std::string folderKey;
    // The real folders on the way as they stood at the start (its folder, if
    // there yet, first): links cannot hide a dependency.
    std::vector<platform::folderIdentity> folders;
    bool folderThere = false; // folders.front() is the path's own folder
};

struct commandPool::command {
    std::unique_ptr<platform::process> process; // null when the start failed
    std::unique_ptr<outputFile> output;
    commandResult result; // for the run's observer
    steady_clock::time_point startedAt;
    std::size_t slot = 0;
    std::size_t logEntry = 0;
    folderHandles handles; // as they stood at the start, for the failure message
    std::vector<writtenPath> targets; // each target the command makes, for the files that wait for it
    steady_clock::time_point deadline;
    std::string filePath;
    std::size_t fileNumber = 0; // among the files the run selected, from 1
};

commandPool::commandPool(runDriver& owner) : driver(owner) {
    if (limit() > 1) {
        currentFolder = driver.folder().system().currentFolder().value_or(std::string());
    }
}

commandPool::~commandPool() = default;

std::size_t jobsInEffect(std::size_t jobs) {
    return jobs == 0 ? std::max<std::size_t>(platform::processorCount(), 1) : jobs;
}

std::size_t commandPool::limit() const { return jobsInEffect(driver.jobs); }

std::string commandPool::capturePath(std::size_t slot) const {
    std::string path = driver.folder().pathOf(settings::commandOutputFileName);
    // With several at once each has a file of its own, given the shared name
    // as it ends, so that the shared one holds the output of the last to end.
    if (slotTaken.size() > 1) {
        path.append(".").append(std::to_string(slot + 1));
    }
    return path;
}

model::result<void> commandPool::start(folderHandles& handles, std::vector<std::string>&& words,
                                       const std::vector<std::string>& targets, const std::string& filePath,
                                       const startAs& how) {
    platform::system& sys = driver.folder().system();
    if (!earlierEnded(filePath)) {
        stillRunning(words, filePath);
        return {};
    }
    if (slotTaken.empty()) {
        slotTaken.assign(limit(), false);
    }
    auto started = std::make_unique<command>();
    started->slot = static_cast<std::size_t>(std::find(slotTaken.begin(), slotTaken.end(), false) - slotTaken.begin());
    // Each command gets a new output file, so one that outlived its wait
    // writes only into its own.
    const std::string outputPath = capturePath(started->slot);
    model::result<int> created = sys.createFresh(outputPath);
    // Short of descriptors: each command that ends gives its own back.
    while (created.failedAs(model::failureKind::shortage) && !running.empty()) {
        awaitOne();
        created = sys.createFresh(outputPath);
    }
    if (!created) {
        handles.lnghFile = -1;
        // Running the command now would report nothing of it, or an older file's text.
        return model::failure{created.reason()};
    }
    const int fd = *created;
    handles.lnghFile = fd;
    started->output = std::make_unique<outputFile>(sys, fd);

    started->result.words = std::move(words);
    platform::startResult result = model::failure{how.refusal};
    if (how.refusal.empty()) {
        result = startCommand(driver, started->result.words, how, fd);
        // Short of processes or descriptors: a failure only when nothing runs that could end.
        while (result.failedAs(model::failureKind::shortage) && !running.empty()) {
            awaitOne();
            result = startCommand(driver, started->result.words, how, fd);
        }
    }
    handles.hProcess = result ? (*result)->id() : 0;
    started->handles = handles;
    started->logEntry = driver.openLogEntry();
    started->filePath = filePath;
    started->fileNumber = driver.counts.processedCount();
    started->startedAt = steady_clock::now();
    if (!result) {
        started->result.end = commandEnd::cannotStart;
        started->result.reason = result.reason();
        finish(*started, platform::waitOutcome::failed);
        return {};
    }
    started->process = std::move(*result);
    // No limit: a deadline that never comes, waited for in slices.
    started->deadline = driver.commandWait.count() > 0 ? started->startedAt + driver.commandWait
                                                    : steady_clock::time_point::max();
    if (slotTaken.size() > 1) {
        noteTargets(*started, targets);
    }
    slotTaken[started->slot] = true;
    running.push_back(std::move(started));
    awaitWhile([this] { return running.size() >= slotTaken.size(); });
    return {};
}

template <typename predicate>
void commandPool::awaitWhile(predicate blocking) {
    while (!running.empty() && blocking()) {
        awaitOne();
    }
}

void commandPool::noteTargets(command& started, const std::vector<std::string>& targets) const {
    platform::system& sys = driver.folder().system();
    const char separator = driver.style().separator;
    for (const std::string& target : targets) {
        // An empty target names no file: nothing waits for it.
        if (target.empty()) {
            continue;
        }
        writtenPath& written = started.targets.emplace_back();
        written.key = pathKey(target);
        written.folderKey = written.key.substr(0, written.key.rfind(separator));
        std::string folder = written.folderKey;
        for (bool own = true;; own = false) {
            const std::string look = folder.empty() || folder.back() == ':' ? folder + separator : folder;
            if (const std::optional<platform::folderIdentity> identity = sys.identify(look)) {
                written.folderThere = written.folderThere || own;
                written.folders.push_back(*identity);
            }
            const std::size_t cut = folder.rfind(separator);
            if (cut == std::string::npos || folder.empty()) {
                break;
            }
            folder.resize(cut);
        }
    }
}

void commandPool::awaitTarget(std::string_view path) {
    if (path.empty() || running.empty()) {
        return;
    }
    const std::string key = pathKey(path);
    const std::size_t cut = key.rfind(driver.style().separator);
    const std::string_view name = std::string_view(key).substr(cut == std::string::npos ? 0 : cut + 1);
    // The same file through another way to its folder: same folder, same name.
    const std::optional<platform::folderIdentity> folder =
        cut == std::string::npos ? std::nullopt
                                 : driver.folder().system().identify(cut == 0 ? key.substr(0, 1) : key.substr(0, cut));
    const auto makes = [&](const writtenPath& written) {
        return written.key == key || (folder && written.folderThere && written.folders.front() == *folder &&
                                      std::string_view(written.key).substr(written.folderKey.size() + 1) == name);
    };
    awaitWhile([&] {
        return std::any_of(running.begin(), running.end(), [&](const auto& one) {
            return std::any_of(one->targets.begin(), one->targets.end(), makes);
        });
    });
}

void commandPool::awaitFolder(std::string_view folder) {
    if (running.empty()) {
        return;
    }
    const std::string key = pathKey(folder);
    const std::string below = key + driver.style().separator;
    // A command may be making folders below this one on its target's way.
    const std::optional<platform::folderIdentity> identity = driver.folder().system().identify(std::string(folder));
    const auto makesHere = [&](const writtenPath& written) {
        return written.folderKey == key || written.folderKey.starts_with(below) ||
               (identity && std::find(written.folders.begin(), written.folders.end(), *identity) != written.folders.end());
    };
    awaitWhile([&] {
        return std::any_of(running.begin(), running.end(), [&](const auto& one) {
            return std::any_of(one->targets.begin(), one->targets.end(), makesHere);
        });
    });
}

void commandPool::drain() {
    awaitWhile([] { return true; });
}

void commandPool::awaitOne() {
    if (driver.stopRequested && driver.launcher && driver.launcher->cancelEndsCommands()) {
        // Asked to end, each within a grace; their endings are then taken as any other.
        for (const auto& one : running) {
            one->process->endGroup(std::chrono::seconds(2));
        }
    }
    steady_clock::time_point first = running.front()->deadline;
    for (const auto& one : running) {
        first = std::min(first, one->deadline);
    }
    // A wait without a limit is waited in slices, which every face can take.
    const milliseconds left = std::clamp(std::chrono::ceil<milliseconds>(first - steady_clock::now()),
                                         milliseconds::zero(), milliseconds(std::chrono::hours(1)));
    // Commands past their wait are waited for too, so each is reaped as it ends.
    const std::vector<platform::process*> late = driver.pastTheirWait().processes();
    std::vector<std::size_t> done;
    std::vector<platform::waitOutcome> outcomes;
    const auto take = [&](std::size_t i, platform::waitOutcome outcome) {
        if (outcome != platform::waitOutcome::timedOut || steady_clock::now() >= running[i]->deadline) {
            done.push_back(i);
            outcomes.push_back(outcome);
        }
    };
    if (running.size() == 1 && late.empty()) {
        // One command: its own wait, as a single command was always waited for.
        take(0, driver.face.waitFor(*running.front()->process, left));
    } else {
        std::vector<platform::process*> processes;
        for (const auto& one : running) {
            processes.push_back(one->process.get());
        }
        processes.insert(processes.end(), late.begin(), late.end());
        driver.face.waitForAny(processes, left);
        for (std::size_t i = 0; i < running.size(); ++i) {
            take(i, running[i]->process->wait(milliseconds::zero()));
        }
        driver.pastTheirWait().look();
    }
    // Taken out before finishing: finishing yields, and the slots are free again.
    std::vector<std::unique_ptr<command>> finished;
    for (std::size_t i : done) {
        slotTaken[running[i]->slot] = false;
        finished.push_back(std::move(running[i]));
    }
    std::erase(running, nullptr);
    for (std::size_t i = 0; i < finished.size(); ++i) {
        finish(*finished[i], outcomes[i]);
    }
}

void commandPool::finish(command& done, platform::waitOutcome outcome) {
    ++ended;
    frontEnd& face = driver.face;
    commandResult& result = done.result;
    const bool started = done.process != nullptr;
    if (started) {
        result.duration = steady_clock::now() - done.startedAt;
        switch (outcome) {
        case platform::waitOutcome::ended:
            takeEnd(*done.process, result);
            break;
        case platform::waitOutcome::timedOut:
            result.end = commandEnd::timedOut;
            driver.appendToEntry(done.logEntry, timeOutMark, logPiece::timeOut);
            break;
        case platform::waitOutcome::failed:
            result.end = commandEnd::waitFailed;
            driver.appendToEntry(done.logEntry, " - waiting failed", logPiece::failure);
            break;
        }
    }
    face.yield();
    // A command still running is kept, so that the program knows what it left running.
    if (started && outcome == platform::waitOutcome::timedOut) {
        driver.pastTheirWait().keep(std::move(done.process), done.filePath, done.fileNumber, done.startedAt);
    }
    done.process.reset();
    face.yield();
    // Read back through the descriptor, which still names this command's
    // own file: by name it could be another run's file, or a link put there.
    platform::system& sys = driver.folder().system();
    model::result<std::string> content = std::string();
    if (started) {
        content = sys.readDescriptor(done.output->get());
    }
    done.output->close();
    const std::string path = capturePath(done.slot);
    if (slotTaken.size() > 1) {
        (void)sys.renameReplacing(path, driver.folder().pathOf(settings::commandOutputFileName)); // else it stays aside
    }

    std::string captured;
    if (started) {
        if (!content) {
            handleFailure(driver, "cannot read " + path, done.handles);
            if (result.end == commandEnd::succeeded) {
                result.end = commandEnd::failed; // counted as no success
            }
            driver.closeLogEntry(done.logEntry, {}, toldFinished(std::move(result)));
            return;
        }
        captured = std::move(*content);
        takeLaunchedEnd(driver, captured, result);
        if (driver.observer) {
            result.captured = captured; // a copy only for one who asked: captures may be large
        }
        // A command past its wait has no outcome yet: it is not counted as succeeded.
        result.succeeded = captured.empty() && result.reason.empty() && result.end != commandEnd::timedOut;
        platform::toLogLineBreaks(captured);
        if (result.end == commandEnd::succeeded && !result.succeeded) {
            result.end = commandEnd::failed;
        }
        if (!result.reason.empty()) {
            appendEndReason(captured, result.reason);
        }
    } else {
        // A start failure is no success; its reason reads like output of its own.
        captured = result.reason + "\r\n";
    }
    closeEntry(driver, done.logEntry, result.succeeded, captured);
    driver.failures().tell(done.filePath, result);
    face.yield();
    driver.closeLogEntry(done.logEntry, closingOfLevel(driver.debugLevel), toldFinished(std::move(result)));
}

bool commandPool::earlierEnded(const std::string& filePath) {
    lateCommands& late = driver.pastTheirWait();
    late.look();
    platform::process* earlier = late.runningFor(filePath);
    if (!earlier) {
        return true;
    }
    const steady_clock::time_point deadline =
        driver.commandWait.count() > 0 ? steady_clock::now() + driver.commandWait : steady_clock::time_point::max();
    for (;;) {
        const milliseconds left = std::clamp(std::chrono::ceil<milliseconds>(deadline - steady_clock::now()),
                                             milliseconds::zero(), milliseconds(std::chrono::hours(1)));
        const platform::waitOutcome outcome = driver.face.waitFor(*earlier, left);
        if (outcome != platform::waitOutcome::timedOut || steady_clock::now() >= deadline) {
            break;
        }
    }
    late.look();
    return late.runningFor(filePath) == nullptr;
}

void commandPool::stillRunning(const std::vector<std::string>& words, const std::string& filePath) {
    const std::size_t entry = driver.openLogEntry();
    commandResult result;
    result.words = words;
    result.end = commandEnd::timedOut;
    driver.appendToEntry(entry, timeOutMark, logPiece::timeOut);
    closeEntry(driver, entry, false, {});
    driver.failures().tell(filePath, result);
    driver.face.yield();
    driver.closeLogEntry(entry, closingOfLevel(driver.debugLevel), toldFinished(std::move(result)));
}

std::function<void()> commandPool::toldFinished(commandResult result) const {
    // Told as the entry closes in the log, so the observer hears of the
    // files in the order it heard them begin, whichever command ended first.
    runObserver* observer = driver.observer;
    if (!observer) {
        return {};
    }
    return [observer, finished = std::move(result)] { observer->fileFinished(finished); };
}

std::string commandPool::pathKey(std::string_view path) const {
    const model::PathStyle style = driver.style();
    std::string full;
    const bool absolute =
        style.driveLetters ? (path.size() >= 2 && path[1] == ':') || path.starts_with("\\\\") : path.starts_with('/');
    if (!absolute && !currentFolder.empty()) {
        full.assign(currentFolder).push_back(style.separator);
    }
    full.append(path);
    if (style.driveLetters) {
        for (char& c : full) {
            c = c == '/' ? '\\' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    // Lexically: a ".." past a link may name another folder, which costs at
    // most a wait that was not needed.
    std::vector<std::string_view> segments;
    const std::string_view text(full);
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t to = text.find(style.separator, from);
        if (to == std::string_view::npos) {
            to = text.size();
        }
        const std::string_view segment = text.substr(from, to - from);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        from = to + 1;
    }
    std::string key;
    if (full.starts_with(style.separator)) {
        key.push_back(style.separator);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            key.push_back(style.separator);
        }
        key.append(segments[i]);
    }
    return key;
}

} // namespace quorba::run
