#pragma once

#include "cli/options.h"
#include "run/frontEnd.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quorba::run {
class runDriver;
}

namespace quorba::cli {

class statusLine;

/// Gives standard output a large buffer for a run's log: the front end
/// empties it at every yield on a terminal, so the log still shows line by
/// line, and elsewhere a few times a second.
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
    /// Keeps back the text after the last line break until its line ends,
    /// so that a status line below the log never stands inside a log line.
    void holdPartialLines(bool on);
    /// Whether what reached the stream ends with a line break (or is nothing).
    bool atLineStart() const { return lineEnded; }

private:
    void emit(std::string_view bytes);
    void releaseLines();

    std::FILE* stream;
    bool pendingCarriageReturn = false;
    bool holding = false;
    bool lineEnded = true;
    std::string held;
};

/// The headless face of a run: the log on one stream as it is written, the
/// failure handler's message and notices on another, Ctrl+C as Cancel.
class commandLineFrontEnd final : public run::frontEnd {
public:
    /// Where the log is no terminal (a pipe, a file), it is written in blocks
    /// at most this often: a flush at every yield would cost more than the
    /// commands themselves.
    static constexpr std::chrono::milliseconds blockInterval{100};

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
    void waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) override;
    void pauseFor(std::chrono::milliseconds span) override;
    /// Standard output; the log so far is written out first, as the command
    /// may write there too.
    platform::streamTarget consoleOutput() override;
    void showFailure(std::string_view message) override;
    void notice(run::noticeKind kind, std::string_view message) override;

    /// Ends the printed log with a line break, as the report ends, and flushes.
    void finishOutput();

    /// Whether the log's marked pieces are coloured.
    void useColour(bool on) { colour = on; }
    /// A status line on the message stream, taken away before anything is
    /// written on its terminal. sharesLog: the log goes to the same terminal,
    /// so the line is drawn only where the log stands at a line's start;
    /// holdLines: a log line is written once it is whole.
    void showStatus(statusLine* line, bool sharesLog, bool holdLines);

private:
    void redrawStatus();
    void eraseStatusBeforeLog();

    lineBreakWriter log;
    bool colour = false;
    statusLine* status = nullptr;
    bool statusSharesLog = false;
    /// Empties the log's buffer: at every yield on a terminal, else when
    /// blockInterval has passed since the last time.
    void flushLogIfDue();
    /// How much of timeout may pass before the log written so far is due.
    std::chrono::milliseconds untilFlushDue(std::chrono::milliseconds timeout) const;

    std::FILE* logTarget;
    bool logToTerminal;
    bool logPending = false; // written since the last flush
    std::chrono::steady_clock::time_point lastFlush;
    std::FILE* messages;
    std::function<bool()> interruptRequested;
    run::runDriver* driver = nullptr;
};

} // namespace quorba::cli
