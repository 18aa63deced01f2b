/*
 * Checks the status line's text and timing against exact output. The first two tests call the free
 * functions shownName and statusText directly. The last takes a statusLine through one run in
 * observer order, with a temporary file as the terminal and a clock the test moves by hand, so no
 * real waiting is involved.
 */
#include "cli/statusLine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace quorba::cli {
namespace {

using namespace std::chrono_literals;

TEST(StatusLine, NamesCannotSteerTheTerminal) {
    struct row {
        const char* name;
        std::string given;
        std::string shown;
    };
    // Only the control character itself is replaced: the "[2J" after the escape stays as plain
    // text. The C1 control is two bytes, \xc2\x9b, but one character, so it gives one "?".
    const std::array rows{
        row{"plain", "sub/a.txt", "sub/a.txt"},
        row{"UTF-8 stays",
            "Gr\xc3\xb6\xc3\x9f"
            "e.txt",
            "Gr\xc3\xb6\xc3\x9f"
            "e.txt"},
        row{"escape, carriage return, line break", "a\x1b[2Jb\rc\nd", "a?[2Jb?c?d"},
        row{"delete and a C1 control", "x\x7fy\xc2\x9bz", "x?y?z"},
        row{"bytes that are not UTF-8", "caf\xe9", "caf?"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(shownName(r.given), r.shown);
    }
}

TEST(StatusLine, TellsTheCountsAndFitsTheTerminal) {
    const progressCounts counts{120, 8, 5, 1};
    EXPECT_EQ(statusText(counts, 12345ms, "sub/a.txt", 80),
              "[12.3s] examined 120, selected 8, done 5, failed 1: sub/a.txt");
    // Too long: the name loses its start, the line stays one column short of the width.
    const std::string cut = statusText(counts, 500ms, "very/long/folder/name/file.txt", 70);
    // The head takes 49 characters and ": " 2, which leaves 18 of the 69: "..." and the name's
    // last 15.
    EXPECT_EQ(cut, "[0.5s] examined 120, selected 8, done 5, failed 1: ...r/name/file.txt");
    EXPECT_EQ(cut.size(), 69u);
    EXPECT_EQ(statusText(counts, 0ms, "", 80), "[0.0s] examined 120, selected 8, done 5, failed 1");
    // A narrow terminal: the counts alone, cut.
    EXPECT_EQ(statusText(counts, 0ms, "a.txt", 21), "[0.0s] examined 120,");
}

// A stream read back, as the terminal would get it.
std::string written(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    // Reading to the end leaves the position there, so later draws are appended and each call
    // returns the whole output so far.
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

TEST(StatusLine, RedrawnAtMostTenTimesASecondAndErasedAtTheEnd) {
    std::FILE* stream = std::tmpfile();
    // This equals the lastDrawn that runStarted sets, so the first redraw gets through only
    // because nothing is drawn yet.
    statusLine::clock::time_point now{};
    {
        statusLine line(stream, [&] { return now; });
        line.redraw(); // before the run: nothing
        EXPECT_EQ(written(stream), "");
        line.runStarted();
        line.fileExamined("a.txt");
        line.fileEntered({"/w/a.txt", "a.txt", std::nullopt, 2, "sh a", {}});
        line.redraw();
        now += 99ms;
        line.redraw(); // too soon: not drawn again
        // Now exactly 100 ms have passed, which is no longer too soon.
        now += 1ms;
        run::commandResult failed;
        failed.end = run::commandEnd::failed;
        line.fileFinished(failed);
        line.redraw();
        const std::string text = written(stream);
        EXPECT_EQ(text.find("\r\x1b[K[0.0s] examined 1, selected 1, done 0, failed 0: a.txt"), 0u) << text;
        const std::size_t second = text.find("\r\x1b[K", 1);
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_TRUE(text.substr(second).ends_with("[0.1s] examined 1, selected 1, done 1, failed 1: a.txt")) << text;
        EXPECT_EQ(text.find("\r\x1b[K", 1), text.rfind("\r\x1b[K")); // two draws
        line.summaryStarted(false);
        EXPECT_TRUE(written(stream).ends_with("a.txt\r\x1b[K"));
        EXPECT_FALSE(line.shown());
        line.redraw(); // the run is over
    }
    // Neither the late redraw nor the destructor wrote anything: a second erase sequence would
    // break this ending.
    EXPECT_TRUE(written(stream).ends_with("a.txt\r\x1b[K"));
    std::fclose(stream);
}

} // namespace
} // namespace quorba::cli
