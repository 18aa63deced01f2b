#pragma once

#include "model/result.h"
#include "platform/commandWord.h"
#include "platform/windowsCommandLine.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::platform {

/// What one look at a path gives, following symbolic links.
enum class entryKind {
    missing,
    file,
    folder,
    other
};

/// A file as "opening it for reading" sees it.
struct fileStatus {
    bool opens = false;       // a regular file this process may read
    std::int64_t seconds = 0; // last-write time
    std::int64_t nanoseconds = 0;
    std::uint64_t length = 0;

    /// Later than other, by seconds then nanoseconds; equal is not later.
    bool newerThan(const fileStatus& other) const {
        return seconds != other.seconds ? seconds > other.seconds : nanoseconds > other.nanoseconds;
    }
};

/// Which entries a listing gives. Hidden entries (names beginning with ".")
/// and system entries (neither a regular file nor a folder) are never listed.
enum class listing {
    filesOnly,
    foldersOnly,
    filesAndFolders
};

/// Identity of a folder (device and inode on POSIX), to keep a walk out of loops.
struct folderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const folderIdentity&) const = default;
};

/// One listed entry and what a look at it gave.
struct folderEntry {
    std::string name;
    bool isFolder = false;
    bool looked = false; // status holds what openForReading gives for the file
    fileStatus status;
};

/// A folder listed once: its identity and the entries listFolder lists (files
/// and folders), in its order.
struct folderContents {
    std::optional<folderIdentity> identity; // nullopt: the path is no folder
    std::vector<folderEntry> entries;
    /// Every file was looked at, the entries are in byte order and names
    /// compare byte for byte: a name not listed is no file that opens.
    bool looked = false;

    /// The entry named name where looked is set; null when it is not listed.
    const folderEntry* find(std::string_view name) const;
};

struct localDate {
    int year;
    int month; // 1..12
    int day;   // 1..31
};

/// Where a started process's standard stream goes.
struct streamTarget {
    enum class kind {
        inherit,
        nullDevice,
        descriptor
    };
    kind how = kind::inherit;
    int descriptor = -1; // for kind::descriptor; the caller keeps ownership

    static streamTarget inherited() { return {kind::inherit, -1}; }
    static streamTarget null() { return {kind::nullDevice, -1}; }
    static streamTarget to(int fd) { return {kind::descriptor, fd}; }
};

/// A program to start: argument words (the first names the program, found
/// through PATH) and its three standard streams. Standard input defaults to
/// the null device; no other descriptor is inherited.
struct processRequest {
    std::vector<std::string> words;
    /// Windows: the command line cmd.exe is given instead of one built from words.
    std::optional<cmdCommandLine> cmdLine;
    streamTarget input = streamTarget::null();
    streamTarget output = streamTarget::inherited();
    streamTarget error = streamTarget::inherited();
};

enum class waitOutcome {
    ended,
    timedOut,
    failed
};

/// A started process. Destroying it (or detach()) leaves the process running;
/// the system reaps it when it ends, so no zombie stays behind.
class process {
public:
    virtual ~process() = default;
    virtual int id() const = 0;
    /// Waits at most timeout for the process to end, without polling.
    virtual waitOutcome wait(std::chrono::milliseconds timeout) = 0;
    /// Exit status once ended (-1 before, or when killed by a signal: 128+signal).
    virtual int exitStatus() const = 0;
    /// Ends the process and everything in its process group: asks them to
    /// end (SIGTERM), and after grace ends them at once (SIGKILL). Returns
    /// when the process has ended or was not found. On Windows: Ctrl+Break
    /// to its process group, then the job that holds what it started.
    virtual void endGroup(std::chrono::milliseconds grace) = 0;
    /// The signal that ended the process, 0 when it exited or has not ended:
    /// exitStatus alone cannot tell a signal from an exit with 128 + N. This
    /// body is a Windows process's: Windows ends no process by a signal.
    virtual int endSignal() const { return 0; }
    /// A descriptor that turns readable once the process has ended, for an
    /// event loop to watch; it stays valid while this object lives. -1 if
    /// none, as for a Windows process (waitForAny waits on its handle).
    virtual int waitDescriptor() const { return -1; }
};

/// An exclusive hold on a folder for one run; released when destroyed, and by
/// the system when the holding process ends in any way.
class folderLock {
public:
    virtual ~folderLock() = default;
};

/// How a report file is written where its path points; anything else (a
/// folder, a socket, a link to a regular file, ...) is refused.
enum class reportPlace {
    replaced, // missing or a regular file: through a new file renamed over it
    direct    // a FIFO or a character device (a pipe, a terminal, /dev/null): straight in
};

/// A report written piece by piece as a run goes, where reportPlaceOf
/// says: into a new file that takes the report's name only at finish (so a
/// run that ends before leaves the name as it was), or straight into a FIFO
/// or a device. Made by system::startReport.
class reportStream {
public:
    virtual ~reportStream() = default;
    /// Appends bytes; a failure is kept and told by finish.
    virtual void write(std::string_view bytes) = 0;
    /// Completes the report: the new file takes the report's name, passed
    /// the mode of what is there by then. Fails, saying why.
    virtual model::result<void> finish() = 0;
};

/// A folder's lock that can be used: held now, or busy with another run.
struct lockAttempt {
    std::unique_ptr<folderLock> held; // null: busy
    int holder = 0;                   // when busy: the process holding it, 0 when unknown
};

/// What a start gives: the started process, or why none started.
using startResult = model::result<std::unique_ptr<process>>;

/// The reason a start gives for a word that holds a NUL character.
inline constexpr std::string_view nulInCommandLine = "a word of the command line holds a NUL character";

/// How a program that could not start is told, wherever it was to run.
inline std::string cannotStart(std::string_view program, std::string_view reason) {
    return "cannot start " + std::string(program) + ": " + std::string(reason);
}

/// The reason a start gives for a command line without a word.
inline constexpr std::string_view emptyCommandLine = "cannot start: empty command line";

/// The operating-system services the engine uses. The engine receives it by
/// reference; systemPosix is the real body, tests may substitute a fake.
/// A folder given as the empty text is the root, as APP_PATH writes it.
class system {
public:
    virtual ~system() = default;

    /// The folder of the running executable, without trailing separator
    /// (the empty text for the root).
    virtual std::string executableFolder() = 0;

    /// The value of an environment variable; nullopt when it is not set.
    virtual std::optional<std::string> environmentVariable(const std::string& name) = 0;

    /// The current folder as an absolute path; nullopt when it cannot be
    /// told (removed, or out of reach).
    virtual std::optional<std::string> currentFolder() = 0;

    /// Creates folder and its missing parents, readable by its owner only
    /// (as a per-user settings folder should be). Succeeds when it is a folder
    /// afterwards; else fails ("cannot create FOLDER: REASON").
    virtual model::result<void> createFolder(const std::string& folder) = 0;

    /// Entry names of folder (no path), sorted by name in byte order. Fails
    /// ("cannot list FOLDER: REASON") when the folder cannot be read; a folder
    /// that does not exist lists as empty.
    virtual model::result<std::vector<std::string>> listFolder(const std::string& folder, listing what) = 0;

    /// Lists folder once into contents, as listFolder would, and where it can
    /// without another look (then looked is set) also gives what
    /// openForReading would give for each file. A folder that does not exist
    /// gives no identity and no entries; one that cannot be listed fails as
    /// listFolder, its identity told where it can be.
    virtual model::result<void> examineFolder(const std::string& folder, folderContents& contents) = 0;

    virtual entryKind kindOf(const std::string& path) = 0;
    /// Whether the entry at path is itself a symbolic link (a junction on
    /// Windows), whatever it leads to; false for a missing entry.
    virtual bool isLink(const std::string& path) = 0;

    /// Identity of a folder, nullopt when path is no folder.
    virtual std::optional<folderIdentity> identify(const std::string& folder) = 0;

    /// One look at a file as opening it for reading would decide; never blocks.
    virtual fileStatus openForReading(const std::string& path) = 0;

    /// The whole content of a regular readable file. Fails ("cannot read
    /// PATH: REASON") for an unreadable file, a folder, a FIFO or a device,
    /// and as failureKind::missing for a file that does not exist.
    virtual model::result<std::string> readWholeFile(const std::string& path) = 0;

    /// Writes bytes at path as reportPlaceOf says: a missing or regular file
    /// is replaced through a new file renamed over it, so a failure never
    /// leaves a half-written file in its place (the new file keeps the mode
    /// and, for root, the owner of the one it replaces); a FIFO or a device is
    /// written straight into. Fails, saying why.
    virtual model::result<void> writeFileReplacing(const std::string& path, const std::string& bytes) = 0;
    /// The same for a file only its owner may read or write (mode 0600
    /// whatever the umask and the file it replaces, where files have modes).
    virtual model::result<void> writePrivateFileReplacing(const std::string& path, const std::string& bytes) = 0;
    /// How a file at path is written, decided before anything is written;
    /// fails with the reason where no report may be written there.
    virtual model::result<reportPlace> reportPlaceOf(const std::string& path) = 0;

    /// Starts a report at path, written as the run goes as reportStream says.
    virtual std::unique_ptr<reportStream> startReport(const std::string& path) = 0;

    /// Creates path anew (a new file, not the old one emptied, never through a
    /// symbolic link) for writing and reading back, and gives its descriptor.
    /// Fails ("cannot create PATH: REASON"), as failureKind::shortage when the
    /// system lacks descriptors: another try may succeed once a command has ended.
    virtual model::result<int> createFresh(const std::string& path) = 0;
    /// Gives the file named from the name to, replacing the file of that
    /// name, also while either is open. Fails, saying why.
    virtual model::result<void> renameReplacing(const std::string& from, const std::string& to) = 0;
    virtual void closeDescriptor(int fd) = 0;
    /// What the file behind an open descriptor holds from its start, up to
    /// its length now. Fails ("cannot read descriptor FD: REASON") when it
    /// cannot be read. Reads through the descriptor only, so no change to the
    /// file's name affects it.
    virtual model::result<std::string> readDescriptor(int fd) = 0;

    /// Takes the run lock of folder (a lock file in it) without waiting:
    /// held, or busy with its holder's process id. Fails when the lock cannot
    /// be used, saying what is wrong with it. A folder where no lock file can
    /// be made is taken as held: no run there can write its files anyway.
    virtual model::result<lockAttempt> tryLockFolder(const std::string& folder) = 0;

    virtual localDate today() = 0;

    /// Starts a program. A start failure (no such program, no permission)
    /// fails with the system's reason ("cannot start PROGRAM: REASON"), as
    /// failureKind::shortage for want of processes or descriptors, where
    /// another try may succeed.
    virtual startResult start(const processRequest& request) = 0;
};

/// The real body for this operating system.
system& realSystem();

/// Waits at most timeout until one of running has ended, returning at once
/// when one has already; which one is left to each process's own wait.
/// Sleeps in the kernel (a poll on the wait descriptors, a wait on the
/// process handles), never in a loop of short looks.
void waitForAny(std::span<process* const> running, std::chrono::milliseconds timeout);

/// The processors this program may run on; at least 1.
unsigned processorCount();

/// Keeps the process's signals (Ctrl+C, SIGTERM, SIGHUP) away from the
/// calling helper thread, so that they reach the run's own thread, which
/// handles them where it can act on them at once.
void keepSignalsAway();

/// Before helper threads start that allocate little and briefly: they share
/// the process's heap, where a heap of their own would each keep a
/// megabyte or more of the process's memory for the few blocks they use.
void shareTheHeap();

/// Sets an environment variable of this process, which every command
/// started later inherits. Fails ("cannot set NAME: REASON") when the system
/// refused.
model::result<void> setEnvironmentVariable(const std::string& name, const std::string& value);

/// Whether stream writes to a terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

/// Whether what path names (followed) is the very file, pipe or device
/// that stream writes to, so that writing both would mix them.
bool sameFileAs(const std::string& path, std::FILE* stream);
/// Whether two streams write to the same file, pipe or device.
bool sameFile(std::FILE* one, std::FILE* other);

/// A signal's name as "SIGSEGV", or "signal N" for a number without one.
std::string signalName(int signal);

/// How a command's exit status other than 0 reads: "exit status N". On
/// Windows a status at or above 0xC0000000 (the program ended by an
/// exception) reads "exit status 0xC0000005", followed by the system's name
/// for it where it has one: "(STATUS_ACCESS_VIOLATION)".
std::string exitStatusText(int status);

/// Gives text that a command wrote the log's line breaks (CR LF). On POSIX a
/// command ends its lines with LF alone, so a lone LF becomes CR LF; a CR LF
/// already there stays as it is.
void toLogLineBreaks(std::string& text);

/// Splits a command line into words as a POSIX shell splits words, without
/// any expansion: blanks and tabs separate (a newline is ordinary text); '...' is literal; "..." groups
/// and knows \" and \\; a backslash outside quotes escapes the next
/// character. An unclosed quote runs to the end of the line, and then
/// *unclosedQuote, when given, is set to true (else to false).
std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote = nullptr);
/// The same split, each word in the pieces its author wrote side by side
/// (on Windows both split as CommandLineToArgvW does).
std::vector<commandWord> splitCommandWords(const std::string& commandLine, bool* unclosedQuote = nullptr);
/// Whether the same split leaves a quote open, without making the words.
bool endsInsideQuote(const std::string& commandLine);

/// The words as one line that the split above reads back as these words:
/// on POSIX as a shell reads it (a word of plain characters as it stands,
/// any other in '...'), on Windows as CommandLineToArgvW reads it.
std::string quotedCommandLine(const std::vector<std::string>& words);

/// The words as a user reads them back into a shell: as quotedCommandLine
/// gives them, but on POSIX a word holding a control character (C0, DEL, C1)
/// is written in $'...' with \t, \n, \r and octal escapes, which no
/// terminal shows as anything but text. For showing only: the split above
/// does not read $'...'.
std::string shellCommandLine(const std::vector<std::string>& words);

} // namespace quorba::platform
