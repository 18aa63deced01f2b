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
    : log(logStream), messages(messageStream), interruptRequested(std::move(askInterrupt)) {}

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
}

void commandLineFrontEnd::logMarked(std::string_view piece, run::logPiece kind) {
    eraseStatusBeforeLog();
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

void commandLineFrontEnd::yield() {
    // The held-back CR stays held: flushing it here would split a CR LF pair.
    std::fflush(nullptr);
    redrawStatus();
    // Outside a run the request waits: the next run's first yield cancels it.
    // The signal handler has said so already, at the moment it came.
    if (driver && driver->running() && interruptRequested && interruptRequested()) {
        driver->requestStop();
    }
}

platform::waitOutcome commandLineFrontEnd::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    if (!status)
        return waitInterruptibly(started, timeout);
    // In steps, so that the status line's clock goes on meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const platform::waitOutcome outcome = waitInterruptibly(
            started, std::clamp(left, std::chrono::milliseconds::zero(), std::chrono::milliseconds(100)));
        if (outcome != platform::waitOutcome::timedOut || left <= std::chrono::milliseconds(100))
            return outcome;
        redrawStatus();
    }
}

void commandLineFrontEnd::pauseFor(std::chrono::milliseconds span) { pauseInterruptibly(span); }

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

void commandLineFrontEnd::showFailure(std::string_view message) {
    if (status)
        status->erase();
    writeMessage(messages, message);
}

void commandLineFrontEnd::notice(run::noticeKind, std::string_view message) {
    if (status)
        status->erase();
    writeMessage(messages, message);
}

void commandLineFrontEnd::finishOutput() {
    if (status)
        status->erase();
    log.write("\r\n");
    log.flush();
}

} // namespace quorba::cli
