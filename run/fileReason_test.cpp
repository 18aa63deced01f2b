/*
 * Checks the texts that tell a user why a file was or was not selected: spans of time cut to two
 * units, and whole sentences built from a filled-in fileReason. Both tests go through a table of
 * rows, so a new case needs only a new row.
 */
#include "run/fileReason.h"

#include "model/processingInstruction.h"
#include "run/fileSelection.h"

#include <gtest/gtest.h>

#include <array>

namespace quorba::run {
namespace {

TEST(spanText, LargestTwoUnitsThatFit) {
    struct row {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        const char* shown;
    };
    // Smaller units are cut off, not rounded: 59.999 s shows as "59 s". A second unit of zero is
    // left out, so 3600 s gives "1 h", while 97200 s is 27 hours and gives "1 d 3 h".
    for (const row& r : std::array{row{0, 250'000'000, "0.25 s"}, row{0, 1, "1 ns"}, row{59, 999'000'000, "59 s"},
                                   row{192, 0, "3 min 12 s"}, row{3600, 0, "1 h"}, row{7500, 0, "2 h 5 min"},
                                   row{97200, 0, "1 d 3 h"}}) {
        EXPECT_EQ(spanText(r.seconds, r.nanoseconds), r.shown) << r.seconds;
    }
}

TEST(reasonText, SaysWhatTheTestComparedForFilesNotSelected) {
    const platform::fileStatus at{true, 1600000000, 500'000'000, 3};
    struct row {
        const char* name;
        fileReason why;
        const char* text;
    };
    // The words follow the flags, not the length: the row flagged zeroKb reads "is empty" though
    // its target has length 3. Its source time is 1600000001 against 1600000000.5 for the target,
    // hence "by 0.5 s".
    const std::array rows{
        row{"no target, terms without none", {0, model::term::old, "", {}, "", {}},
            "fresh: it names no target, and only the term \"none\" selects such a file"},
        row{"a missing target, terms without none", {0, model::term::old, "/srv/out/a", {}, "", {}},
            "fresh: target out/a does not exist, and its terms lack \"none\""},
        row{"no source exists", {0, model::term::old, "/srv/out/a", at, "", {}},
            "fresh: target out/a (2020-09-13T12:26:40.5Z) exists, and no source of it exists"},
        row{"terms without old", {0, model::term::none | model::term::zeroKb, "/srv/out/a", at, "", {}},
            "fresh: target out/a (2020-09-13T12:26:40.5Z) exists, is not empty, and its terms lack \"old\""},
        row{"empty and older than a source outside the folder",
            {status::zeroKb | status::old, model::term::invalid, "/srv/out/\x1b", at, "/etc/src",
             platform::fileStatus{true, 1600000001, 0, 1}},
            "target out/\\x1B is empty, and source /etc/src is newer than target out/\\x1B by 0.5 s"},
        row{"failed at the last run", {status::failedBefore, model::term::old, "/srv/out/a", at, "", {}, "exit status 3"},
            "its command failed at the last run (exit status 3)"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(reasonText(r.why, "/srv", model::PathStyle::posix()), r.text) << r.name;
    }
}

} // namespace
} // namespace quorba::run
