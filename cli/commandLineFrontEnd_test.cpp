/*
 * Checks how a run's log and messages become stream text. The tests write through
 * commandLineFrontEnd or lineBreakWriter into temporary files held by capturedStream, then read
 * the files back and compare the bytes. The log arrives with CR LF line ends and is expected with
 * LF ends, with escape codes around marked pieces when colour is on. Where a CR may still be held
 * back or a last line is open, flush or finishOutput has to come before the text is read.
 */
#include "cli/commandLineFrontEnd.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace quorba::cli {
namespace {

/// A temporary stream whose text a test reads back.
class capturedStream {
public:
    // tmpfile can fail where parallel test processes pick the same name
    // (the Windows runtime counts names per process): try again.
    capturedStream() {
        // Stops at the first stream that opens. After 1000 failed attempts stream is still null
        // and the check below throws, so a constructed object holds an open stream.
        for (int attempt = 0; !stream && attempt < 1000; ++attempt)
            stream = std::tmpfile();
        if (!stream)
            throw std::runtime_error("no temporary file");
    }
    // Not run when the constructor throws, so fclose gets no null pointer. The tests declare the
    // front end or writer after its streams, which destroys it before they close.
    ~capturedStream() { std::fclose(stream); }
    std::FILE* get() { return stream; }
    // C wants a flush or a seek between writing and reading the same stream. Reading up to the end
    // leaves the position there, and a write may follow, so a test can read, log more and read
    // again.
    std::string text() {
        std::fflush(stream);
        std::rewind(stream);
        std::string result;
        // An int, so that the byte 0xFF stays different from EOF.
        for (int c; (c = std::fgetc(stream)) != EOF;)
            result.push_back(static_cast<char>(c));
        return result;
    }

private:
    std::FILE* stream = nullptr;
};

// In colour only the marks are coloured; their line breaks and every other
// piece stay as they are, and without colour the text is the same.
TEST(CommandLineFrontEnd, ColoursFailuresAndTimeOutsRedAndFolderLinesDim) {
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "in colour" : "plain");
        capturedStream log;
        capturedStream messages;
        commandLineFrontEnd face(log.get(), messages.get(), nullptr);
        face.useColour(colour);
        face.logAppended("[ /w ]\r\n");
        face.logMarked("sub/\r\n", run::logPiece::folderLine);
        face.logAppended("  none \tsh\t\ta.txt");
        face.logMarked(" - time out", run::logPiece::timeOut);
        face.logMarked(" - failure", run::logPiece::failure);
        face.logAppended("\r\n   - late\r\n");
        face.finishOutput();
        const std::string dim = colour ? "\x1b[2m" : "";
        const std::string red = colour ? "\x1b[31m" : "";
        const std::string reset = colour ? "\x1b[0m" : "";
        // The reset stands before the line break: "sub/\r\n" becomes dim, "sub/", reset, LF. The
        // last LF comes from finishOutput, which adds one although the log already ends its line.
        EXPECT_EQ(log.text(), "[ /w ]\n" + dim + "sub/" + reset + "\n  none \tsh\t\ta.txt" + red + " - time out" +
                                  reset + red + " - failure" + reset + "\n   - late\n\n");
    }
}

TEST(LineBreakWriter, TurnsCrLfIntoLfAcrossPieces) {
    struct row {
        const char* name;
        std::vector<std::string> pieces;
        std::string expected;
    };
    // A CR is dropped when an LF follows it, even in a later piece: "x\r" then "\ny\r" then "\n"
    // gives "x\ny\n". In "a\r\r\nb" the first CR is followed by another CR and stays, the second
    // joins the LF, leaving "a\r\nb".
    const std::array rows{
        row{"plain lines", {"[ /w/ * ]\r\n", "a/\r\n"}, "[ /w/ * ]\na/\n"},
        row{"pair split between pieces", {"x\r", "\ny\r", "\n"}, "x\ny\n"},
        row{"lone CR stays", {"50%\r100%\r\n"}, "50%\r100%\n"},
        row{"lone CR at a piece's end stays", {"a\r", "b"}, "a\rb"},
        row{"CR held until flush", {"end\r"}, "end\r"},
        row{"lone LF stays", {"one\ntwo\r\n"}, "one\ntwo\n"},
        row{"CR CR LF", {"a\r\r\nb"}, "a\r\nb"},
        row{"empty pieces change nothing", {"a\r", "", "\n"}, "a\n"},
        row{"multibyte text",
            {"  - \xe6\x97\xa5\xe6\x9c\xac\r\n      \xc3\xa9\r\n"},
            "  - \xe6\x97\xa5\xe6\x9c\xac\n      \xc3\xa9\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new stream and writer for each row, so that a CR held at the end of one row cannot
        // reach the next.
        capturedStream out;
        lineBreakWriter writer(out.get());
        for (const std::string& piece : r.pieces)
            writer.write(piece);
        // Without this the row "end\r" would lack its CR, which waits for a possible LF.
        writer.flush();
        EXPECT_EQ(out.text(), r.expected);
    }
}

TEST(CommandLineFrontEnd, LogGoesToOneStreamMessagesToTheOther) {
    capturedStream log;
    capturedStream messages;
    commandLineFrontEnd face(log.get(), messages.get(), nullptr);
    face.logAppended("[ /w/ * ]\r\n");
    face.yield();
    EXPECT_EQ(log.text(), "[ /w/ * ]\n"); // shown as soon as the run yields
    face.logAppended("\r\n____\r\nprocessing:0files");
    face.showFailure(
        "cannot list /w/a: Permission denied\r\n APP_PATH:/app\r\n hProcess:0\r\n lnghFile:0\r\n strnameFile:");
    face.notice(run::noticeKind::commandStart, "cannot start nothere: No such file or directory");
    face.notice(run::noticeKind::reportWrite, "cannot write /app/processing.quorba.log: Read-only file system");
    face.finishOutput();

    // finishOutput closes the open line "processing:0files" with one LF, and the failure and
    // notices said in between leave no trace in the log.
    EXPECT_EQ(log.text(), "[ /w/ * ]\n\n____\nprocessing:0files\n");
    // A message gets "quorba: " before its first line and one line break at its end, although the
    // texts come without either. The inner lines of the failure get no prefix, and their CR LF
    // becomes LF.
    EXPECT_EQ(messages.text(),
              "quorba: cannot list /w/a: Permission denied\n APP_PATH:/app\n hProcess:0\n lnghFile:0\n strnameFile:\n"
              "quorba: cannot start nothere: No such file or directory\n"
              "quorba: cannot write /app/processing.quorba.log: Read-only file system\n");
}

TEST(CommandLineFrontEnd, AnInterruptWaitsForARun) {
    capturedStream log;
    capturedStream messages;
    int asked = 0;
    // The callback would report an interrupt at the first question. With no run started yield must
    // not ask, since a callback that clears its flag when asked, as takeInterrupt does, would lose
    // the interrupt before a run could act on it.
    commandLineFrontEnd face(log.get(), messages.get(), [&] {
        ++asked;
        return true;
    });
    face.yield();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(messages.text(), "");
}

} // namespace
} // namespace quorba::cli
