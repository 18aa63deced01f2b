/*
 * Checks which files quorba selects, with one run per table row. For each row the test rebuilds
 * the rows folder, writes a definition with a single instruction, runs at level 2, where files are
 * selected and logged but no command is started, and compares the whole log with the row's text.
 * File times are set relative to one base time, so the age comparisons don't depend on the clock.
 * The expected number of selected files is counted from the row's own text and also decides the
 * summary and exit status.
 */
#include "tests/e2e/e2eFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorba::testing {
namespace {

// The defaults give a file of one byte at the base time, so two entries without further values are
// equally old and neither is empty. The rows on age and on 0kb change just the value they are
// about.
struct fileEntry {
    std::string path; // below rows; ending in "/" makes a folder
    std::string content = "x";
    long long secondsAfterBase = 0;
    long nanoseconds = 0;
};

// The selector goes into the definition and comes back unchanged in the log's header line. The
// expressions may be several, tried from left to right for each file.
struct selectionRow {
    const char* name;
    const char* selector; // behind @R/rows/
    const char* expressions;
    std::vector<fileEntry> files;
    // A walked folder has its line even when nothing in it is selected, so "case/\n" alone means
    // no file. The digits add up the states that hold: 0001 for old, 0002 for none, 0004 for 0kb.
    // A source one second newer than an empty target therefore shows 0005.
    const char* expectedBody; // what follows the header line
};

// $(d) is rows, the decided folder, so $(d)/$@ is the claimed file; targets
// lie in rows/out, where the walk of "case" never goes. ("$@.out" would not
// do: "$@." is the name up to its first dot.)
const std::vector<selectionRow>& selectionRows() {
    // A missing target counts as none and not as old, so the term old alone leaves such a file
    // out. Age is a strict comparison: equal times don't select, one nanosecond does.
    static const std::vector<selectionRow> rows{
        {"the first claiming expression is used",
         "case",
         "*.c : none ( : ) first ; *.c : none ( : ) second ;",
         {{"case/main.c"}},
         "case/\n  0002 none \tfirst\t\tmain.c\n"},
        {"an empty command hides the file from later expressions",
         "case",
         "main.c : ( : ) ; *.c : none ( : ) cc ;",
         {{"case/main.c"}, {"case/util.c"}},
         "case/\n  0002 none \tcc\t\tutil.c\n"},
        {"a folder pattern that does not match passes the file on",
         "case//*",
         "sub/*.c : none ( : ) insub ; *.c : none ( : ) other ;",
         {{"case/x/sub/a.c"}, {"case/mysub/b.c"}, {"case/sub/x/c.c"}},
         "/\nx/\nx/sub/\n  0002 none \tinsub\t\ta.c\nsub/\nsub/x/\n  0002 none \tother\t\tc.c\n"
         "mysub/\n  0002 none \tinsub\t\tb.c\n"},
        {"file patterns are case-sensitive",
         "case",
         "*.html : none ( : ) gz ;",
         {{"case/INDEX.HTML"}, {"case/index.html"}},
         "case/\n  0002 none \tgz\t\tindex.html\n"},
        {"terms old only, target missing: not selected",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}},
         "case/\n"},
        {"terms none, target missing",
         "case",
         "*.s : none ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}},
         "case/\n  0002 none \tc\t\ta.s\n"},
        {"terms invalid, target missing",
         "case",
         "*.s : invalid ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}},
         "case/\n  0002 none \tc\t\ta.s\n"},
        {"terms in any case",
         "case",
         "*.s : NoNe ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}},
         "case/\n  0002 none \tc\t\ta.s\n"},
        {"terms 0kb, empty target",
         "case",
         "*.s : 0kb ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}, {"out/case/a.s", ""}},
         "case/\n  0004 0kb\tc\t\ta.s\n"},
        {"terms old 0kb, empty older target",
         "case",
         "*.s : old 0kb ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s", "x", 1}, {"out/case/a.s", ""}},
         "case/\n  0005 old 0kb\tc\t\ta.s\n"},
        {"equal times are not old",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}, {"out/case/a.s"}},
         "case/\n"},
        {"a source one second newer is old",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s", "x", 1}, {"out/case/a.s"}},
         "case/\n  0001 old \tc\t\ta.s\n"},
        {"a source one nanosecond newer is old",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/$@ ) c ;",
         {{"case/a.s", "x", 0, 1}, {"out/case/a.s"}},
         "case/\n  0001 old \tc\t\ta.s\n"},
        {"any newer source of several",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/$@ $(d)/case/common.h ) c ;",
         {{"case/a.s"}, {"out/case/a.s"}, {"case/common.h", "x", 5}},
         "case/\n  0001 old \tc\t\ta.s\n"},
        {"a missing source is passed over",
         "case",
         "*.s : old ( $(d)/out/$@ : $(d)/none/$@ ) c ;",
         {{"case/a.s", "x", 9}, {"out/case/a.s"}},
         "case/\n"},
        {"only the first target counts",
         "case",
         "*.s : old none ( $(d)/out/$@ $(d)/second/$@ : $(d)/$@ ) c ;",
         {{"case/a.s"}, {"out/case/a.s"}},
         "case/\n"},
        {"a target that is a folder counts as missing",
         "case",
         "*.s : none ( $(d)/out/$@ : ) c ;",
         {{"case/a.s"}, {"out/case/a.s/"}},
         "case/\n  0002 none \tc\t\ta.s\n"},
        {"no target and none: every claimed file",
         "case",
         "* : none ( : ) c ;",
         {{"case/a.s"}, {"case/b.s"}},
         "case/\n  0002 none \tc\t\ta.s\n  0002 none \tc\t\tb.s\n"},
        {"hidden files are never claimed",
         "case",
         "* : none ( : ) c ;",
         {{"case/.hidden"}, {"case/shown"}},
         "case/\n  0002 none \tc\t\tshown\n"},
        {"an echo text of 11 characters takes one TAB",
         "case",
         "* : none ( : ) compile.bat $@ ;",
         {{"case/a.s"}},
         "case/\n  0002 none \tcompile.bat\ta.s\n"},
    };
    return rows;
}

using FileSelection = quorbaE2E;

TEST_F(FileSelection, SelectsByPatternsTermsAndTimes) {
    for (const selectionRow& r : selectionRows()) {
        SCOPED_TRACE(r.name);
        // Files left from the row before, above all targets under rows/out, would change the
        // states of this one.
        std::filesystem::remove_all(folder / "rows");
        folder.makeFolder("rows/case");
        for (const fileEntry& file : r.files) {
            // A folder entry has no content and its time is left alone; it serves the row where a
            // folder stands in the target's place.
            if (file.path.ends_with('/')) {
                folder.makeFolder("rows/" + file.path);
                continue;
            }
            writeFile("rows/" + file.path, file.content, baseTime + file.secondsAfterBase);
            // The time passed to writeFile has whole seconds only, so it is set again with the
            // nanoseconds, which the row with a source one nanosecond newer needs.
            folder.setTime("rows/" + file.path, baseTime + file.secondsAfterBase, file.nanoseconds);
        }
        // The folder is given as parameter d, so a row's targets and sources can be written
        // without knowing the test folder's path.
        writeDefinition("select.quorba.ini", std::string("[parameters]\nd=@R/rows\n[instructions]\n@R/rows/") +
                                                 r.selector + " {\n" + r.expressions + "\n}\n");
        const launchOutcome outcome = sync({"--level", "2"});
        const std::string body = r.expectedBody;
        std::size_t selected = 0; // file lines begin with two blanks
        // The search includes the line break before the blanks, which works because each body
        // starts with a folder line. A body with "case/" and two file lines gives 2. Moving on by
        // one character after a match keeps the same line from being found again.
        for (std::size_t at = 0; (at = body.find("\n  ", at)) != std::string::npos; ++at)
            ++selected;
        // The summary gets the count twice, as processed and as failed, since a selected file that
        // was not run counts as failed.
        EXPECT_EQ(outcome.out,
                  expected("[ @R/rows/") + r.selector + " ]\n" + body + "\n" + summary(selected, selected));
        EXPECT_EQ(outcome.err, "");
        // For the same reason only a row that selects nothing ends with 0.
        EXPECT_EQ(outcome.exitStatus, selected == 0 ? 0 : 1);
    }
}

} // namespace
} // namespace quorba::testing
