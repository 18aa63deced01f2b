#pragma once

#include "cli/jsonWriter.h"
#include "platform/system.h"
#include "run/runRecord.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorba::cli {

/// The run as a JSON document for scripts (docs/report-json.md), ending with
/// a line break. Every text that is not valid UTF-8 is given twice: with
/// U+FFFD for each byte that cannot be read, and exactly, in base64, under
/// the same key followed by "Base64".
std::string runReportJson(const run::runRecord& record);

/// Writes the JSON report of the run under way as the run goes, in the form
/// of runReportJson: the head once the first instruction begins, each file
/// once it and every earlier one are finished, the end and the summary at
/// finish. Only the files whose command is still running are held, and,
/// from a file whose command outlived its wait, what follows it, since its
/// late end is known only after the run.
class jsonReportWriter final : public run::runObserver {
public:
    /// open gives the stream once the run has begun (holds the folder).
    jsonReportWriter(const run::runDriver& driver, std::string definition,
                     std::function<std::unique_ptr<platform::reportStream>()> open);
    ~jsonReportWriter() override;

    void runStarted() override;
    void instructionStarted(std::size_t instruction) override;
    void fileExamined(const std::string&) override { ++examined; }
    void fileEntered(const run::selectedFile& file) override;
    void fileFinished(const run::commandResult& result) override;
    /// How a command of this run that outlived its wait ended.
    void lateEnded(const run::lateEnd& end);
    /// Completes the report of a run that began. Fails, saying why.
    model::result<void> finish(const run::runOutcome& outcome);

private:
    struct heldInstruction {
        std::string decidedFolder;
        std::string selectorFolder;
    };
    struct heldFile {
        std::size_t number = 0; // among the run's files, from 1
        bool finished = false;
        run::fileRecord record;
    };
    void writeHead();
    void write(const std::variant<heldInstruction, heldFile>& entry);
    /// Writes what is ready from the front of waiting.
    void writeReady();

    const run::runDriver& run;
    std::string definitionName;
    std::function<std::unique_ptr<platform::reportStream>()> opener;
    std::unique_ptr<platform::reportStream> stream;
    std::unique_ptr<jsonWriter> writer;
    std::chrono::system_clock::time_point start;
    int level = 0;
    std::size_t examined = 0;
    std::size_t enteredCount = 0;
    bool headWritten = false;
    bool inInstruction = false;
    bool lateHeld = false; // a command outlived its wait: the rest waits for finish
    // In report order: what is not written yet, since a file before is still running.
    std::deque<std::variant<heldInstruction, heldFile>> waiting;
    std::size_t nextUnfinished = 0; // where in waiting to look for the next file told finished
};

/// What stands in the report's place while the run goes on: a run that ends
/// before its report leaves this, never an earlier run's report.
std::string runningReportJson(int processId, std::chrono::system_clock::time_point start);

/// A time as UTC in ISO 8601 with milliseconds ("2026-12-20T12:24:06.123Z").
std::string isoTime(std::chrono::system_clock::time_point at);

/// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

/// Whether text is valid UTF-8 (no overlong forms, surrogates or code points
/// above U+10FFFF); when it is not, *readable gets U+FFFD for each byte that
/// cannot be read.
bool validUtf8(std::string_view text, std::string* readable);

} // namespace quorba::cli
