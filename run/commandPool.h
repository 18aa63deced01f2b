#pragma once

#include "model/result.h"
#include "platform/system.h"
#include "run/commandExecution.h"
#include "run/runObserver.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

class runDriver;

/// The file commands a run may run at once for its jobs: 0 means one per processor.
std::size_t jobsInEffect(std::size_t jobs);

/// The file commands of a run that are under way: at most the run's jobs at
/// once, each with an output file of its own and its own wait, counted from
/// its own start. Each command's entry in the log is closed through the
/// driver's held log, so the log reads as if they ran one at a time. With one
/// job a command is waited for as soon as it has started, as it always was.
class commandPool {
public:
    explicit commandPool(runDriver& driver);
    commandPool(const commandPool&) = delete;
    commandPool& operator=(const commandPool&) = delete;
    /// Commands still running are left to the process layer, which reaps them.
    ~commandPool();

    /// Starts a selected file's command and returns once fewer commands than
    /// the run's jobs are under way. targets are the file's expanded targets,
    /// which later files may depend on: the command makes each. While an
    /// earlier command of filePath still runs past its wait, that one gets
    /// this run's wait and no second one starts. Fails, nothing started,
    /// when the command's output file cannot be created.
    /// how.refusal, when given, is why the command must not start: it fails
    /// with that reason as a command that cannot start does.
    /// words are taken over once the output file is made.
    model::result<void> start(folderHandles& handles, std::vector<std::string>&& words,
                              const std::vector<std::string>& targets, const std::string& filePath,
                              const startAs& how = {});

    bool idle() const { return running.empty(); }
    /// How many commands have ended or passed their wait so far: anything
    /// looked at before one did may have changed.
    std::size_t endedCount() const { return ended; }
    /// Returns once no command under way has path among its targets. An
    /// empty path, as "( : )" gives, names no file and waits for nothing.
    void awaitTarget(std::string_view path);
    /// Returns once no command under way has a target in or below folder, so
    /// that a listing of folder sees what they make.
    void awaitFolder(std::string_view folder);
    /// Returns once every command has ended or passed its wait.
    void drain();

    /// A path as the dependency rule compares it: absolute, without "." and
    /// ".." segments or doubled separators, and on Windows without regard to
    /// case or to the kind of slash.
    std::string pathKey(std::string_view path) const;

private:
    struct writtenPath;
    struct command;

    /// The keys of the started command's targets and the real folders on their way.
    void noteTargets(command& started, const std::vector<std::string>& targets) const;

    std::size_t limit() const;
    std::string capturePath(std::size_t slot) const;
    /// Waits until a command ends or passes its wait, and finishes those that did.
    void awaitOne();
    void finish(command& done, platform::waitOutcome outcome);
    /// Waits, as for a command of its own, for the earlier command of
    /// filePath that outlived its wait; true when none runs any more.
    bool earlierEnded(const std::string& filePath);
    /// The entry of a file whose earlier command still runs: a time-out.
    void stillRunning(const std::vector<std::string>& words, const std::string& filePath);
    /// The observer's fileFinished of result, to run as its entry closes; empty without an observer.
    std::function<void()> toldFinished(commandResult result) const;
    template <typename predicate>
    void awaitWhile(predicate blocking);

    runDriver& driver;
    std::vector<std::unique_ptr<command>> running; // in the order they started
    std::vector<bool> slotTaken;                   // capture files in use, by slot
    std::string currentFolder;                     // for targets given relative to it
    std::size_t ended = 0;
};

} // namespace quorba::run
