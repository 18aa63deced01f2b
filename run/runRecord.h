#pragma once

#include "run/lateCommands.h"
#include "run/runObserver.h"
#include "run/runRequest.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorba::run {

class runDriver;

/// One selected file of a run: what was chosen and how its command ended.
struct fileRecord {
    selectedFile file;
    commandResult result;
    std::optional<lateEnd> late; // how a command past its wait ended after all
};

/// One instruction of a run and the files it selected, in log order.
struct instructionRecord {
    std::string decidedFolder;
    std::string selectorFolder;
    std::vector<fileRecord> files;
};

/// A whole run, as a report for scripts tells it.
struct runRecord {
    std::string definition;
    std::vector<std::pair<std::string, std::string>> parameters; // names and values as the run used them
    int level = 0;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::vector<instructionRecord> instructions;
    std::size_t examinedCount = 0; // files claimed by an expression with a command
    runOutcome outcome;
    int processId = 0; // the process that ran it (the caller's to fill in)
};

/// Builds the record of a run from what the driver tells its observer. The
/// definition's name and the outcome are the caller's to fill in, as only
/// it sees the request and the result.
class runRecorder : public runObserver {
public:
    explicit runRecorder(const runDriver& owner) : driver(owner) {}

    runRecord record;

    void runStarted() override;
    void instructionStarted(std::size_t instruction) override;
    void fileExamined(const std::string&) override { ++record.examinedCount; }
    void fileEntered(const selectedFile& file) override;
    void fileFinished(const commandResult& result) override;
    void summaryStarted(bool stopped) override;
    /// How a command of this run that outlived its wait ended; one of
    /// another run (another fileNumber or path) is passed over.
    void lateEnded(const lateEnd& end);

private:
    const runDriver& driver;
    // Files entered and not yet finished, as instruction and file index:
    // with several jobs later files begin before earlier ones are told finished.
    std::deque<std::pair<std::size_t, std::size_t>> unfinished;
    // Every file entered, the same way, by its number from 1.
    std::vector<std::pair<std::size_t, std::size_t>> entered;
};

} // namespace quorba::run
