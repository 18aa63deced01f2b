#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quorba::testing {

/// How a finished quorba process ended and what it wrote.
struct quorbaOutcome {
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when ended by a signal
    int signal = 0;      // the signal that ended it, else 0
};

/// The built quorba binary, started as a user would: its own process, its
/// standard output and error captured into files, standard input /dev/null.
/// QUORBA_APP_DIR is removed from its environment unless env sets it.
class quorbaProcess {
public:
    explicit quorbaProcess(std::vector<std::string> arguments,
                           std::vector<std::pair<std::string, std::string>> env = {},
                           std::string program = binaryPath());
    ~quorbaProcess();
    quorbaProcess(const quorbaProcess&) = delete;
    quorbaProcess& operator=(const quorbaProcess&) = delete;

    int id() const { return pid; }
    void interrupt() const;
    /// What it has written to standard output so far.
    std::string outputSoFar() const;
    /// Waits for the end (killing it after limit) and collects the outcome.
    quorbaOutcome finish(std::chrono::seconds limit = std::chrono::seconds(60));

    static std::string binaryPath();

private:
    int pid = -1;
    std::string outPath;
    std::string errPath;
};

/// Runs quorba to its end.
quorbaOutcome runQuorba(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> env = {});

/// Waits until path exists, at most limit. true when it does.
bool waitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

/// Every "@R" in text replaced by root: expected texts name the test's folder.
std::string withRoot(std::string text, const std::string& root);

/// LF turned into CR LF, as the run report writes the log.
std::string withCrLf(const std::string& text);

} // namespace quorba::testing
