#pragma once

#include "run/frontEnd.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {
class runDriver;
}

namespace quorba::cli {

/// Writes log pieces to a stream with CR LF turned into LF. A CR at the end
/// of a piece waits for the next one, since the pair may be split.
class lineBreakWriter {
public:
    explicit lineBreakWriter(std::FILE* target) : stream(target) {}
    void write(std::string_view piece);
    /// Writes a CR still held back and flushes.
    void flush();

private:
    std::FILE* stream;
    bool pendingCarriageReturn = false;
};

/// The headless face of a run: the log on one stream as it is written, the
/// failure handler's message and notices on another, Ctrl+C as Cancel.
class commandLineFrontEnd final : public run::frontEnd {
public:
    commandLineFrontEnd(std::vector<std::string> definitionNames, int selectedIndex, std::FILE* logStream,
                        std::FILE* messageStream, std::function<bool()> interruptRequested);

    /// The driver whose cmdSync_Click a Ctrl+C calls and whose counters the
    /// summary reads.
    void attach(run::runDriver& driver);

    void logCleared() override {}
    void logAppended(std::string_view piece) override;
    void yield() override;
    void showFailure(std::string_view message) override;
    void notice(run::noticeKind kind, std::string_view message) override;
    /// The window hides its console at a run's start unless it is shown; there is none here.
    bool consoleChecked() override { return true; }
    int selectedDefinitionIndex() override { return selected; }
    std::string definitionName(int index) override;

    /// Ends the printed log with a line break, as the report ends, and flushes.
    void finishOutput();

    /// The counters of the last run as its summary showed them.
    std::size_t lastProcessedCount() const { return processed; }
    std::size_t lastSucceededCount() const { return succeeded; }
    bool failureShown() const { return failed; }
    bool cancelled() const { return interrupted; }
    bool reportWriteFailed() const { return reportFailed; }

private:
    void noteCounters();

    std::vector<std::string> names;
    int selected;
    lineBreakWriter log;
    std::FILE* messages;
    std::function<bool()> interruptRequested;
    run::runDriver* driver = nullptr;
    std::size_t processed = 0;
    std::size_t succeeded = 0;
    bool failed = false;
    bool interrupted = false;
    bool reportFailed = false;
};

} // namespace quorba::cli
