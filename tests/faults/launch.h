#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorba::testing {

/// A signal sent to the running program: once the file whenExists exists
/// (always, when empty), after a further delay.
struct signalLater {
    int signal = 0;
    std::chrono::milliseconds delay{0};
    std::string whenExists;
    bool toGroup = false; // to the program's process group, as a terminal's Ctrl+C is
};

/// How the quorba binary is started for a fault: in its own process, with
/// its output read through pipes (which no file-size limit touches).
struct launchOptions {
    std::vector<std::string> arguments;              // after the program name
    std::string workingFolder;                       // empty: the test's own
    std::optional<unsigned long long> fileSizeLimit; // RLIMIT_FSIZE in bytes, as a full disk
    bool asNobody = false;                           // drop to the user and group nobody before exec
    std::chrono::seconds limit{120};                 // killed after this long
    std::chrono::milliseconds sampleEvery{0};        // 0: no samples of the running process
    std::string program;                             // empty: the built quorba
    std::vector<int> ignoredSignals;                 // ignored from the start, as a parent may leave them
    bool ownProcessGroup = false;                    // a process group of its own, as a shell's job
    std::vector<signalLater> signals;                // sent in order, each after the one before
};

/// One look at the running process through /proc.
struct processSample {
    std::chrono::milliseconds at{0};
    std::size_t descriptors = 0;
    std::size_t residentKb = 0;
    std::size_t children = 0;
    std::size_t zombies = 0; // children that ended and were not reaped yet
};

struct launchOutcome {
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when ended by a signal
    int signal = 0;
    bool killedAtLimit = false;
    std::chrono::milliseconds took{0};
    long peakResidentKb = 0;                            // of quorba itself, from wait4
    std::vector<std::chrono::milliseconds> signalledAt; // when each of the signals was sent
    std::chrono::milliseconds firstErrorAt{-1};         // when standard error first held text
    std::vector<processSample> samples;
};

/// Starts the program and waits for it to end (or kills it at the limit).
/// It ends when its own process ends; descendants that keep the pipes open
/// do not hold the test up.
launchOutcome launch(const launchOptions& options);

/// The built quorba binary.
std::string quorbaBinary();

/// The user and group id of nobody.
unsigned nobodyId();

/// A sample of the process with that id (descriptors, memory, children).
processSample sampleProcess(int pid);

} // namespace quorba::testing
