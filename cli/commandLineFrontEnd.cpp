#include "cli/commandLineFrontEnd.h"

#include "cli/interruptSignal.h"
#include "cli/statusLine.h"
#include "cli/terminal.h"
#include "run/runDriver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace quorba::cli {

void bufferStandardOutput() {
    static char logBuffer[1 << 16];
    std::setvbuf(stdout, logBuffer, _IOFBF, sizeof logBuffer);
}

bool colourWanted(colorChoice choice, std::FILE* stream) {
    switch (choice) {
    case colorChoice::always:
        enableEscapes(stream);
        return true;
    case colorChoice::never:
        return false;
    case colorChoice::automatic:
        break;
    }
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && *noColour) {
        return false;
    }
    return isTerminal(stream) && enableEscapes(stream);
}

void lineBreakWriter::emit(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (holding) {
        held.append(bytes);
    } else {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        lineEnded = bytes.back() == '\n';
    }
}

void lineBreakWriter::releaseLines() {
    const std::size_t last = held.rfind('\n');
    if (last == std::string::npos)
        return;
    std::fwrite(held.data(), 1, last + 1, stream);
    held.erase(0, last + 1);
    lineEnded = true;
}

void lineBreakWriter::holdPartialLines(bool on) {
    holding = on;
    if (!on && !held.empty()) {
        emit(std::exchange(held, std::string()));
    }
}

void lineBreakWriter::write(std::string_view piece) {
    if (piece.empty())
        return;
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        if (piece.front() != '\n')
            emit("\r");
    }
    while (!piece.empty()) {
        const void* found = std::memchr(piece.data(), '\r', piece.size());
        if (!found) {
            emit(piece);
            break;
        }
        const std::size_t at = static_cast<const char*>(found) - piece.data();
        emit(piece.substr(0, at));
        if (at + 1 == piece.size()) {
            pendingCarriageReturn = true;
            break;
        }
        // A CR that ends a CR LF pair is dropped; a lone CR stays.
        if (piece[at + 1] != '\n')
            emit("\r");
        piece.remove_prefix(at + 1);
    }
    if (holding)
        releaseLines();
}

void lineBreakWriter::flush() {
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        emit("\r");
    }
    holdPartialLines(false);
    std::fflush(stream);
}

void lineBreakWriter::writeRaw(std::string_view bytes) {
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        emit("\r");
    }
    emit(bytes);
}

commandLineFrontEnd::commandLineFrontEnd(std::FILE* logStream, std::FILE* messageStream,
                                         std::function<bool()> askInterrupt)
    : log(logStream), logTarget(logStream), logToTerminal(platform::isTerminal(logStream)),
      lastFlush(std::chrono::steady_clock::now()), messages(messageStream),
      interruptRequested(std::move(askInterrupt)) {}

void commandLineFrontEnd::attach(run::runDriver& runDriver) { driver = &runDriver; }

void commandLineFrontEnd::showStatus(statusLine* line, bool sharesLog, bool holdLines) {
    status = line;
    statusSharesLog = sharesLog;
    log.holdPartialLines(holdLines);
}

void commandLineFrontEnd::eraseStatusBeforeLog() {
    if (status && statusSharesLog)
        status->erase();
}

void commandLineFrontEnd::redrawStatus() {
    if (status && (!statusSharesLog || log.atLineStart()))
        status->redraw();
}

void commandLineFrontEnd::logAppended(std::string_view piece) {
    eraseStatusBeforeLog();
    log.write(piece);
    logPending = true;
}

void commandLineFrontEnd::logMarked(std::string_view piece, run::logPiece kind) {
    eraseStatusBeforeLog();
    logPending = true;
    const char* start = kind == run::logPiece::folderLine ? "\x1b[2m" : "\x1b[31m";
    if (!colour || kind == run::logPiece::plain) {
        log.write(piece);
        return;
    }
    // The line break stays outside the colour, so a cut-off run leaves no colour behind.
    std::string_view lineBreak;
    if (piece.ends_with("\r\n")) {
        lineBreak = piece.substr(piece.size() - 2);
        piece.remove_suffix(2);
    }
    log.writeRaw(start);
    log.write(piece);
    log.writeRaw("\x1b[0m");
    log.write(lineBreak);
}

void commandLineFrontEnd::flushLogIfDue() {
    if (!logToTerminal) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush < blockInterval)
            return;
        lastFlush = now;
    }
    // The held-back CR stays held: flushing it here would split a CR LF pair.
    std::fflush(logTarget);
    logPending = false;
}

void commandLineFrontEnd::yield() {
    flushLogIfDue();
    redrawStatus();
    // Outside a run the request waits: the next run's first yield cancels it.
    // The signal handler has said so already, at the moment it came.
    if (driver && driver->running() && interruptRequested && interruptRequested()) {
        driver->requestStop();
    }
}

std::chrono::milliseconds commandLineFrontEnd::untilFlushDue(std::chrono::milliseconds timeout) const {
    if (logToTerminal || !logPending)
        return timeout;
    const auto due =
        std::chrono::ceil<std::chrono::milliseconds>(lastFlush + blockInterval - std::chrono::steady_clock::now());
    return std::clamp(due, std::chrono::milliseconds::zero(), timeout);
}

platform::waitOutcome commandLineFrontEnd::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    if (status) {
        // In steps, so that the status line's clock goes on meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const platform::waitOutcome outcome = waitInterruptibly(
                started, std::clamp(left, std::chrono::milliseconds::zero(), std::chrono::milliseconds(100)));
            if (outcome != platform::waitOutcome::timedOut || left <= std::chrono::milliseconds(100))
                return outcome;
            flushLogIfDue();
            redrawStatus();
        }
    }
    // A command that takes its time gets the log written so far shown
    // meanwhile, no later than a block's interval after it was written.
    const auto beforeFlush = untilFlushDue(timeout);
    if (beforeFlush >= timeout)
        return waitInterruptibly(started, timeout);
    const platform::waitOutcome early = waitInterruptibly(started, beforeFlush);
    if (early != platform::waitOutcome::timedOut)
        return early;
    flushLogIfDue();
    return waitInterruptibly(started, timeout - beforeFlush);
}

void commandLineFrontEnd::waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
    // The driver asks again while none has ended; the log is shown between,
    // and the status line's clock goes on.
    const auto step = status ? std::min(timeout, std::chrono::milliseconds(100)) : timeout;
    waitAnyInterruptibly(running, untilFlushDue(step));
    flushLogIfDue();
    redrawStatus();
}

platform::streamTarget commandLineFrontEnd::consoleOutput() {
    // With one job a command's own output stands after its file's line. With
    // several, theirs mingle anyway, and the log is shown in blocks.
    if (logPending && (!driver || driver->jobs == 1)) {
        std::fflush(logTarget);
        logPending = false;
    }
    return platform::streamTarget::inherited();
}

void commandLineFrontEnd::pauseFor(std::chrono::milliseconds span) {
    std::fflush(logTarget);
    logPending = false;
    pauseInterruptibly(span);
}

namespace {

void writeMessage(std::FILE* stream, std::string_view message) {
    std::fputs("quorba: ", stream);
    lineBreakWriter text(stream);
    text.write(message);
    text.flush();
    if (message.empty() || message.back() != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

// The log so far goes out first, so that both read in order where they meet.
void commandLineFrontEnd::showFailure(std::string_view message) {
    if (status)
        status->erase();
    std::fflush(logTarget);
    writeMessage(messages, message);
}

void commandLineFrontEnd::notice(run::noticeKind, std::string_view message) {
    if (status)
        status->erase();
    std::fflush(logTarget);
    writeMessage(messages, message);
}

void commandLineFrontEnd::finishOutput() {
    if (status)
        status->erase();
    log.write("\r\n");
    log.flush();
}

} // namespace quorba::cli
