#include "cli/commandLineFrontEnd.h"

#include "cli/interruptSignal.h"
#include "cli/terminal.h"
#include "run/runDriver.h"

#include <cstdlib>
#include <cstring>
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

void lineBreakWriter::write(std::string_view piece) {
    if (piece.empty())
        return;
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        if (piece.front() != '\n')
            std::fputc('\r', stream);
    }
    while (!piece.empty()) {
        const void* found = std::memchr(piece.data(), '\r', piece.size());
        if (!found) {
            std::fwrite(piece.data(), 1, piece.size(), stream);
            return;
        }
        const std::size_t at = static_cast<const char*>(found) - piece.data();
        std::fwrite(piece.data(), 1, at, stream);
        if (at + 1 == piece.size()) {
            pendingCarriageReturn = true;
            return;
        }
        // A CR that ends a CR LF pair is dropped; a lone CR stays.
        if (piece[at + 1] != '\n')
            std::fputc('\r', stream);
        piece.remove_prefix(at + 1);
    }
}

void lineBreakWriter::flush() {
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        std::fputc('\r', stream);
    }
    std::fflush(stream);
}

void lineBreakWriter::writeRaw(std::string_view bytes) {
    if (pendingCarriageReturn) {
        pendingCarriageReturn = false;
        std::fputc('\r', stream);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

commandLineFrontEnd::commandLineFrontEnd(std::FILE* logStream, std::FILE* messageStream,
                                         std::function<bool()> askInterrupt)
    : log(logStream), messages(messageStream), interruptRequested(std::move(askInterrupt)) {}

void commandLineFrontEnd::attach(run::runDriver& runDriver) { driver = &runDriver; }

void commandLineFrontEnd::logAppended(std::string_view piece) { log.write(piece); }

void commandLineFrontEnd::logMarked(std::string_view piece, run::logPiece kind) {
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
    // Outside a run the request waits: the next run's first yield cancels it.
    // The signal handler has said so already, at the moment it came.
    if (driver && driver->running() && interruptRequested && interruptRequested()) {
        driver->requestStop();
    }
}

platform::waitOutcome commandLineFrontEnd::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    return waitInterruptibly(started, timeout);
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

void commandLineFrontEnd::showFailure(std::string_view message) { writeMessage(messages, message); }

void commandLineFrontEnd::notice(run::noticeKind, std::string_view message) { writeMessage(messages, message); }

void commandLineFrontEnd::finishOutput() {
    log.write("\r\n");
    log.flush();
}

} // namespace quorba::cli
