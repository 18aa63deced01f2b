#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quorba::testing {

/// Where a program started on a pseudo-terminal writes: standard output and
/// standard error each on the terminal or on a pipe of their own.
struct terminalLaunch {
    std::vector<std::string> arguments;                           // after the program name
    std::vector<std::pair<std::string, std::string>> environment; // set or replaced
    std::vector<std::string> unset;                               // removed from the environment
    bool inputOnTerminal = false;                                 // else the null device
    bool outputOnTerminal = true;
    bool errorOnTerminal = true;
    // Once the terminal has shown waitFor, typed is typed on it; with
    // something to type the terminal turns keys such as Ctrl+C into signals.
    std::string waitFor;
    std::string typed;
    unsigned short columns = 80;
    std::chrono::seconds limit{60}; // killed after this long
};

struct terminalOutcome {
    std::string terminal; // every byte the terminal received, in order
    std::string out;      // standard output when it was a pipe
    std::string err;      // standard error when it was a pipe
    int exitStatus = -1;
};

/// Runs the built quorba on a new pseudo-terminal (its controlling terminal,
/// so that it is a terminal in every sense) to its end.
terminalOutcome runOnTerminal(const terminalLaunch& launch);

} // namespace quorba::testing
