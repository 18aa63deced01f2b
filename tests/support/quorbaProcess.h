#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::testing {

/// A signal sent to the running program: once the file whenExists exists
/// (at once, when empty), after a further delay.
struct signalLater {
    int signal = 0;
    std::chrono::milliseconds delay{0};
    std::string whenExists;
    bool toGroup = false; // to the program's process group, as a terminal's Ctrl+C is
};

/// How the quorba binary is started: in its own process, standard input
/// /dev/null, its output read through pipes (which no file-size limit
/// touches), default signal dispositions and an empty mask whatever the
/// test runner set. QUORBA_APP_DIR is removed from its environment unless
/// environment sets it.
struct launchOptions {
    std::vector<std::string> arguments;                           // after the program name
    std::vector<std::pair<std::string, std::string>> environment; // set or replaced
    std::string workingFolder;                                    // empty: the test's own
    std::optional<unsigned long long> fileSizeLimit;              // RLIMIT_FSIZE in bytes, as a full disk
    std::optional<unsigned long long> openFileLimit;              // RLIMIT_NOFILE, as a process short of descriptors
    bool asNobody = false;                    // as the user and group nobody (see nobodyUnavailable)
    std::chrono::seconds limit{120};          // killed after this long
    std::chrono::milliseconds sampleEvery{0}; // 0: no samples of the running process
    std::string program;                      // empty: the built quorba
    std::vector<int> ignoredSignals;          // ignored from the start, as a parent may leave them
    bool ownProcessGroup = false;             // a process group of its own, as a shell's job
    std::vector<signalLater> signals;         // sent by finish(), in order, each after the one before
};

/// One look at the running process through /proc.
struct processSample {
    std::chrono::milliseconds at{0};
    std::size_t descriptors = 0;
    std::size_t residentKb = 0;
    std::size_t children = 0;
    std::size_t zombies = 0; // children that ended and were not reaped yet
};

/// How a finished process ended and what it wrote.
struct launchOutcome {
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when ended by a signal
    int signal = 0;      // the signal that ended it, else 0
    bool killedAtLimit = false;
    std::chrono::milliseconds took{0};
    long peakResidentKb = 0; // of the process itself, from wait4
    std::vector<processSample> samples;
    std::vector<std::chrono::milliseconds> signalledAt; // when each of the signals was sent
    std::chrono::milliseconds firstErrorAt{-1};         // when standard error first held text
};

/// A started process. It is over when its own process ends: descendants
/// that keep the pipes open do not hold the test up. Killed if still
/// running when the object goes.
class quorbaProcess {
public:
    explicit quorbaProcess(launchOptions options);
    ~quorbaProcess();
    quorbaProcess(const quorbaProcess&) = delete;
    quorbaProcess& operator=(const quorbaProcess&) = delete;

    int id() const { return pid; }
    void interrupt() const;
    /// What it has written to standard output so far.
    const std::string& outputSoFar();
    /// What it has written to standard error so far.
    const std::string& errorSoFar();
    /// Waits until standard error holds text (at most limit, or until the
    /// process ends); true when it does.
    bool waitForError(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Waits for the end (killing it at the limit) and collects the outcome.
    launchOutcome finish();

private:
    bool pump(int waitMs);
    void sampleIfDue();
    void signalIfDue();

    launchOptions options;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point nextSample;
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
    int endedFd = -1; // a pidfd, readable once the process has ended
    bool outOpen = true;
    bool errOpen = true;
    std::size_t nextSignal = 0;
    bool signalArmed = false;
    std::chrono::steady_clock::time_point signalDue;
    launchOutcome outcome;
};

/// Starts the program and waits for it to end.
launchOutcome launch(launchOptions options);

/// quorba with these arguments (and environment) to its end.
launchOutcome runQuorba(std::vector<std::string> arguments,
                        std::vector<std::pair<std::string, std::string>> environment = {});

/// The built quorba binary.
std::string quorbaBinary();

/// The user and group id of nobody.
unsigned nobodyId();

/// Why nothing can run as nobody here (no such user, or not root), else
/// empty. A test that needs it skips with this reason.
std::string nobodyUnavailable();

/// A sample of the process with that id (descriptors, memory, children).
processSample sampleProcess(int pid);

/// Waits until path exists, at most limit. true when it does.
bool waitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

/// Makes this test process the parent of whatever the processes it starts
/// leave running when they end (commands not waited for, their children),
/// so that waitForOrphans can tell when all of them are over.
void adoptOrphans();

/// Waits until every child of this test process has ended, at most limit;
/// true when none is left. Only once every quorba it started has finished:
/// it reaps any child.
bool waitForOrphans(std::chrono::milliseconds limit = std::chrono::seconds(20));

/// Every "@R" in text replaced by root: expected texts name the test's folder.
std::string withRoot(std::string text, const std::string& root);

/// LF turned into CR LF, as the run report writes the log.
std::string withCrLf(std::string_view text);

/// The summary lines of a run as standard output shows them (with the final line break).
std::string runSummary(std::size_t processed, std::size_t failed);

} // namespace quorba::testing
