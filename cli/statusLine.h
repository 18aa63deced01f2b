#pragma once

#include "run/runObserver.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quorba::cli {

/// How far a run is, as its status line tells it.
struct progressCounts {
    std::size_t examined = 0; // files tested against their terms
    std::size_t selected = 0;
    std::size_t done = 0;
    std::size_t failed = 0;
};

/// The name as a terminal may show it: control characters and bytes that
/// are not UTF-8 become "?", so a name cannot move the cursor or clear the line.
std::string shownName(std::string_view name);

/// The status line's text, at most columns - 1 characters wide (a full line
/// would wrap on some terminals); the current file is cut from its start
/// when the line is too long.
std::string statusText(const progressCounts& counts, std::chrono::milliseconds elapsed, std::string_view current,
                       std::size_t columns);

/// One line at the bottom of a terminal that tells how far a run is, redrawn
/// at most 10 times a second and erased at the end. It is told the run's
/// steps as the run's observer and asked to draw by the front end, which
/// erases it before anything else is written on that terminal.
class statusLine final : public run::runObserver {
public:
    using clock = std::chrono::steady_clock;
    /// now gives the time the line tells and paces its redraws by.
    explicit statusLine(std::FILE* terminal, std::function<clock::time_point()> now = clock::now)
        : stream(terminal), timeNow(std::move(now)) {}
    ~statusLine() override;

    void runStarted() override;
    void fileExamined(const std::string&) override { ++counts.examined; }
    void fileEntered(const run::selectedFile& file) override;
    void fileFinished(const run::commandResult& result) override;
    void summaryStarted(bool) override;

    /// Draws the line again unless it was drawn less than 100 ms ago.
    void redraw();
    /// Takes the line away, leaving the cursor where it began.
    void erase();
    bool shown() const { return drawn; }

private:
    std::FILE* stream;
    std::function<clock::time_point()> timeNow;
    bool active = false;
    bool drawn = false;
    progressCounts counts;
    std::string current;
    clock::time_point started;
    clock::time_point lastDrawn;
};

} // namespace quorba::cli
