#include "run/heldLog.h"

#include "tests/support/recordingFrontEnd.h"

#include <gtest/gtest.h>

#include <string>

namespace quorba::run {
namespace {

// Three files' entries, their commands ending in another order than they
// started: the log shows them as one job would, each closing after its line.
TEST(heldLogTest, EntriesClosedOutOfOrderShowInTheirOrder) {
    testing::recordingFrontEnd face;
    heldLog log(face);
    log.append("[ /w ]\r\n");
    log.append("a");
    const std::size_t a = log.openEntry();
    log.append("b");
    const std::size_t b = log.openEntry();
    log.append("c");
    const std::size_t c = log.openEntry();
    log.append("\r\nsummary");
    EXPECT_EQ(face.log, "[ /w ]\r\na"); // a's command runs: what follows waits

    log.appendToEntry(c, " - failure");
    log.closeEntry(c, "\r\n   - c\r\n");
    log.closeEntry(b, "\r\n");
    EXPECT_EQ(face.log, "[ /w ]\r\na");
    log.closeEntry(a, "\r\n");
    EXPECT_EQ(face.log, "[ /w ]\r\na\r\nb\r\nc - failure\r\n   - c\r\n\r\nsummary");
    EXPECT_EQ(log.text(), face.log);

    log.clear();
    EXPECT_EQ(log.text(), "");
    log.append("next");
    EXPECT_EQ(log.text(), "next"); // nothing left open from before
}

// A call in log order runs where the log stood when it was asked for: after
// what was shown before it, before what was appended after it.
TEST(heldLogTest, CallsRunWhereTheLogStood) {
    testing::recordingFrontEnd face;
    heldLog log(face);
    std::string seen;
    log.inLogOrder([&] { seen += "[at once:" + face.log + "]"; });
    log.append("a");
    const std::size_t a = log.openEntry();
    log.inLogOrder([&] { seen += "[behind a:" + face.log + "]"; });
    log.append("b");
    log.closeEntry(a, "!", [&] { seen += "[a closed:" + face.log + "]"; });
    EXPECT_EQ(seen, "[at once:][a closed:a!][behind a:a!]");
    EXPECT_EQ(face.log, "a!b");
}

// A log put back after another was shown: each notice comes back as a
// notice (a face draws it so), in its place, and stays out of the report.
TEST(heldLogTest, ARestoredLogShowsItsNoticesAsNotices) {
    struct markingFace : testing::recordingFrontEnd {
        void logMarked(std::string_view piece, logPiece kind) override {
            logAppended(kind == logPiece::notice ? "<" + std::string(piece) + ">" : std::string(piece));
        }
    } face;
    heldLog log(face);
    log.append("first\r\n", logPiece::notice); // a notice at the very start
    log.append("[ /w ]\r\n");
    log.append("why\r\n", logPiece::notice);
    log.append("summary");
    log.append("\r\nlast\r\n", logPiece::notice); // and one at the end
    const shownLog earlier = log.shown();

    log.clear();
    log.append("a sync that found nothing");
    face.transcript.clear();
    log.restore(earlier);
    EXPECT_EQ(face.transcript, "{C}<first\r\n>[ /w ]\r\n<why\r\n>summary<\r\nlast\r\n>");
    EXPECT_EQ(log.text(), "first\r\n[ /w ]\r\nwhy\r\nsummary\r\nlast\r\n");
    EXPECT_EQ(log.reportText(), "[ /w ]\r\nsummary");
    EXPECT_EQ(log.shown().notices, earlier.notices);
}

} // namespace
} // namespace quorba::run
