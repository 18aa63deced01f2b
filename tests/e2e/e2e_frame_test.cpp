/*
 * Checks the whole log text at the four levels: instruction headers, folder lines, file lines,
 * separators and summary. The fixture's definition copies stale pages of a small site to .bak
 * files, and makeSite() sets file dates so that one page is old, one has no copy and one is up to
 * date. It has to be called before a run that expects stale pages, because levels 0 and 1 really
 * make the copies.
 */
#include "tests/e2e/e2eFixture.h"

#include <array>
#include <filesystem>

namespace quorba::testing {
namespace {

class LogFrame : public quorbaE2E {
protected:
    void SetUp() override {
        // "$@." is the name up to its first dot: "$@.html.bak" is the page's name and ".bak".
        writeDefinition("frame.quorba.ini",
                        "[parameters]\n"
                        "d=@R/site\n"
                        "[instructions]\n"
                        "@R/site//* {\n"
                        "  *.bak : ( : ) ;\n"
                        "  *.html : old none ( $(d)/$@.html.bak : $(d)/$@ ) cp $(d)/$@ $(d)/$@.html.bak ;\n"
                        "}\n"
                        "@R/other/ { }\n");
    }
    // index.html is newer than its copy, sub/new.html has none, sub/page.html is up to date.
    void makeSite() const {
        // Copies made by an earlier run must go: writeFile below would not remove
        // sub/new.html.bak, and new.html would no longer count as having none.
        std::filesystem::remove_all(folder / "site");
        writeFile("site/index.html", "<p>index</p>", baseTime + 1);
        writeFile("site/index.html.bak", "<p>old</p>", baseTime);
        writeFile("site/sub/new.html", "<p>new</p>", baseTime);
        writeFile("site/sub/page.html", "<p>page</p>", baseTime);
        writeFile("site/sub/page.html.bak", "<p>page</p>", baseTime);
    }
};

const char* const separator = " -------------------------------------------------------------------\n";

TEST_F(LogFrame, EachLevelWritesItsFrameAndTheReportHoldsTheSameText) {
    // The page lies in the top folder, so $@/ is empty and $/@ is just "/index.html".
    const std::string level3Index = "$@\tindex.html\n$@/\t\n$/@\t/index.html\n$/@.\t/index.\n$.@\t.html\n$@.\tindex.\n"
                                    "target\t@R/site/index.html.bak\nsource\t@R/site/index.html\n"
                                    "cmd\tcp @R/site/index.html @R/site/index.html.bak\n";
    // Here $@. is "sub/new.", which makes the target sub/new.html.bak. With no target to compare
    // there is no source line, unlike the block above.
    const std::string level3New =
        "$@\tsub/new.html\n$@/\tsub/\n$/@\t/new.html\n$/@.\t/new.\n$.@\t.html\n$@.\tsub/new.\n"
        "target\t@R/site/sub/new.html.bak\n"
        "cmd\tcp @R/site/sub/new.html @R/site/sub/new.html.bak\n";
    struct row {
        const char* level;
        std::string body; // the first instruction's folder and file lines
        // Levels 2 and 3 run nothing, so both stale pages count as failures.
        std::size_t failed;
    };
    // Levels 2 and 3 first: they must leave no command output file behind.
    const std::array rows{
        row{"2", "/\n  0001 old \tcp\t\tindex.html\nsub/\n  0002 none \tcp\t\tnew.html\n", 2},
        row{"3",
            "/\n" + level3Index + "  0001 old \tcp\t\tindex.html\n" + separator + "sub/\n" + level3New +
                "  0002 none \tcp\t\tnew.html\n" + separator,
            2},
        row{"0", "/\n  old \tcp\t\tindex.html\nsub/\n  none \tcp\t\tnew.html\n", 0},
        row{"1",
            std::string("/\n  0001 old \tcp\t\tindex.html\n\n") + separator + "sub/\n  0002 none \tcp\t\tnew.html\n\n" +
                separator,
            0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("level ") + r.level);
        makeSite();
        const launchOutcome outcome = sync({"--level", r.level});
        const std::string log = expected("[ @R/site//* ]\n" + r.body + "\n[ @R/other/ ]\n\n") + summary(2, r.failed);
        EXPECT_EQ(outcome.out, log);
        EXPECT_EQ(report(), withCrLf(log));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitStatus, r.failed == 0 ? 0 : 1);
        const bool ran = r.level[0] == '0' || r.level[0] == '1';
        EXPECT_EQ(folder.exists("site/sub/new.html.bak"), ran);
        // makeSite() does not clear the application folder, so a level 2 or 3 row placed after
        // level 0 would find that run's file and fail here.
        EXPECT_EQ(folder.exists("app/quorba.log"), ran);
    }
}

TEST_F(LogFrame, ASecondRunFindsNothingStaleAndReplacesTheReport) {
    makeSite();
    // Makes the copies; without them the second run would have stale pages to list.
    ASSERT_EQ(sync().exitStatus, 0);
    const launchOutcome again = sync({"--level", "1"});
    // Folders still get their lines, but without a file line level 1 writes no separator.
    const std::string log = expected("[ @R/site//* ]\n/\nsub/\n\n[ @R/other/ ]\n\n") + summary(0);
    EXPECT_EQ(again.out, log);
    EXPECT_EQ(report(), withCrLf(log));
    EXPECT_EQ(again.exitStatus, 0);
}

TEST_F(LogFrame, ADefinitionWithoutInstructionsWritesOnlyTheSummary) {
    // Replaces the definition from SetUp under the same name, so sync() without a name picks this
    // one.
    writeDefinition("frame.quorba.ini", "[parameters]\nd=x\n");
    const launchOutcome outcome = sync();
    EXPECT_EQ(outcome.out, summary(0));
    EXPECT_EQ(report(), withCrLf(summary(0)));
    EXPECT_EQ(outcome.exitStatus, 0);
}

} // namespace
} // namespace quorba::testing
