#pragma once

#include "cli/options.h"
#include "run/frontEnd.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace quorba::run {
class runDriver;
}

namespace quorba::cli {

/// Gives standard output a large buffer for a run's log: the front end
/// empties it at every yield, so the log still shows line by line.
void bufferStandardOutput();

/// Whether the log on stream is coloured: always, never, or (auto) when it is
/// a terminal and NO_COLOR is unset or empty.
bool colourWanted(colorChoice choice, std::FILE* stream);

/// Writes log pieces to a stream with CR LF turned into LF. A CR at the end
/// of a piece waits for the next one, since the pair may be split.
class lineBreakWriter {
public:
    explicit lineBreakWriter(std::FILE* target) : stream(target) {}
    void write(std::string_view piece);
    /// Writes a CR still held back and flushes.
    void flush();
    /// Bytes that are no part of the text (a colour's escape sequence).
    void writeRaw(std::string_view bytes);

private:
    std::FILE* stream;
    bool pendingCarriageReturn = false;
};

/// The headless face of a run: the log on one stream as it is written, the
/// failure handler's message and notices on another, Ctrl+C as Cancel.
class commandLineFrontEnd final : public run::frontEnd {
public:
    commandLineFrontEnd(std::FILE* logStream, std::FILE* messageStream, std::function<bool()> interruptRequested);

    /// The driver whose run a Ctrl+C stops.
    void attach(run::runDriver& driver);

    void logCleared() override {}
    void logAppended(std::string_view piece) override;
    /// In colour: failures and time-outs red, folder lines dim.
    void logMarked(std::string_view piece, run::logPiece kind) override;
    void yield() override;
    /// Wakes at a signal: a second Ctrl+C ends the command's process group.
    platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) override;
    void pauseFor(std::chrono::milliseconds span) override;
    void showFailure(std::string_view message) override;
    void notice(run::noticeKind kind, std::string_view message) override;

    /// Ends the printed log with a line break, as the report ends, and flushes.
    void finishOutput();

    /// Whether the log's marked pieces are coloured.
    void useColour(bool on) { colour = on; }

private:
    lineBreakWriter log;
    bool colour = false;
    std::FILE* messages;
    std::function<bool()> interruptRequested;
    run::runDriver* driver = nullptr;
};

} // namespace quorba::cli
