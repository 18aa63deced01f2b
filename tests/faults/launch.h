#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorba::testing {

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
    long peakResidentKb = 0; // of quorba itself, from wait4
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
