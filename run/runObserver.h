#pragma once

#include "run/fileReason.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorba::run {

class folderVisitor;

/// What a run does with a folder its walk reached.
enum class folderWork {
    process,  // its line, then its files listed and tested
    lineOnly, // its line alone: nothing in it can have changed since it was last processed
};

/// A file the run selected, as its entry in the log begins.
struct selectedFile {
    std::string path;                       // the file's full path
    std::string relativeName;               // below the instruction's decided folder
    std::optional<std::string> firstTarget; // placeholders filled; none when the expression names no target
    unsigned statusFlags = 0;
    std::string commandLine; // at level 3, its words as the "cmd" line shows them, placeholders filled
    std::string failedBefore; // why its command failed before, when that selected it ("exit status 3")
    fileReason why = {};     // why it was selected
};

/// How a selected file's command ended.
enum class commandEnd {
    succeeded,   // ended with exit status 0 and wrote nothing
    failed,      // an exit status other than 0, a signal, or captured text
    timedOut,    // still running at the end of its wait
    waitFailed,  // the wait itself failed
    cannotStart, // no such program, no permission
    launcherFailed, // the launcher could not run it: not the command's failure
    notRun,      // levels 2 and 3 run nothing
};

/// What the entry of a selected file tells, once it is closed.
struct commandResult {
    commandEnd end = commandEnd::notRun;
    bool succeeded = false;         // counted in succeededCount
    std::vector<std::string> words; // the words the command was (or would be) started with
    std::optional<int> exitStatus;  // when it ended within its wait and not by a signal
    std::string signal;             // the name of the signal that ended it ("SIGSEGV")
    std::string captured;           // what it wrote into its output file, as it wrote it
    std::string reason;             // the line the log adds below the captured text ("exit status 1"), if any
    std::optional<std::chrono::nanoseconds> duration; // from its start to the end of its wait
};

/// Told how a run goes, so that a watch can run only the folders a change
/// reached and show only what it did, and a front end can follow it file by
/// file. A run without an observer (every plain sync in the window) makes
/// none of these calls. They come in walk order as the walk makes them; with
/// several jobs a file's fileFinished comes once every earlier entry of the
/// log is closed, so later files may have begun meanwhile.
class runObserver {
public:
    virtual ~runObserver() = default;
    /// The run took its folder and begins its work (before the begin command).
    virtual void runStarted() {}
    /// Before the header of instruction (1-based).
    virtual void instructionStarted(std::size_t) {}
    /// May hand the folders of instruction to visitor itself, in the order a
    /// walk would, when it knows that order still holds; true when it did, and
    /// the walk is left out.
    virtual bool walkInstead(std::size_t, folderVisitor&) { return false; }
    /// Whether a folder the walk of instruction reached is processed in this
    /// run, or only gets its line, as a run that found nothing to do there.
    virtual folderWork wantsFolder(std::size_t, const std::string&) { return folderWork::process; }
    /// Before the folder's line and the listing of its files.
    virtual void folderStarted(std::size_t, const std::string&) {}
    /// A file claimed by an expression with a command, before its test.
    virtual void fileExamined(const std::string&) {}
    /// Before the first log piece of a file that was selected.
    virtual void fileSelected() {}
    /// After the file line of a selected file, before its command starts.
    virtual void fileEntered(const selectedFile&) {}
    /// The file's entry in the log is closed: once for each file entered,
    /// in the order they were entered.
    virtual void fileFinished(const commandResult&) {}
    /// Before the summary; stopped tells whether the run was asked to stop.
    virtual void summaryStarted(bool) {}
};

} // namespace quorba::run
