#include "run/fileSelection.h"

#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"
#include "tests/support/runLog.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quorba::run {
namespace {

using testing::fakeSystem;
using testing::logSeparator;
using testing::logUnderscores;
using testing::recordingFrontEnd;

// One instruction run on the in-memory system through a press of Sync; the
// log without its summary.
struct fakeRun {
    fakeSystem system;
    settings::applicationFolder folder{system, "/app"};
    recordingFrontEnd face;
    runDriver driver{folder, face, model::PathStyle::posix()};
    runOutcome outcome;

    std::string run(const std::string& instructions, int level) {
        // Named as the driver names it: its own separator before the name, the
        // system's after the application folder (both "/" but under Windows).
        system.addFile(folder.pathOf("/t.quorba.ini"), "[instructions]\n" + instructions + "\n");
        driver.debugLevel = level;
        runRequest request;
        request.definition = {0, "t.quorba.ini"};
        outcome = driver.cmdSync_Click(request);
        const std::string& log = driver.log();
        return log.substr(0, log.rfind(logUnderscores + "\r\nprocessing:"));
    }
};

struct fileRow {
    const char* name;
    std::vector<std::pair<const char*, long long>> files; // path and last-write time; "=" content marks empty
    const char* expressions;
    std::string expectedLines; // what the decided folder /w shows below its folder line
};

// A file written as "path" gets one byte of content; "path=" stays empty.
void addFiles(fakeSystem& system, const std::vector<std::pair<const char*, long long>>& files) {
    for (const auto& [written, seconds] : files) {
        std::string path = written;
        std::string content = "x";
        // back() needs a non-empty path. "/o/a.c=" is stored as /o/a.c with no content, which is
        // what the 0kb test looks for.
        if (path.back() == '=') {
            path.pop_back();
            content.clear();
        }
        system.addFile(path, content, seconds);
    }
}

TEST(fileSelectionTest, SelectionAndStalenessAtLevel2) {
    const std::string none2 = "  0002 none \t";
    const std::array<fileRow, 14> rows{{
        {"the first claiming expression is used",
         {{"/w/main.c", 1}},
         "*.c : none ( /o/$@ : /w/$@ ) one $@ ; *.c : none ( /o/x/$@ : /w/$@ ) two $@ ;",
         none2 + "one\t\tmain.c\r\n"},
        {"an empty command claims and hides the file",
         {{"/w/main.c", 1}, {"/w/b.h", 1}},
         "*.c : none ( /o/$@ : /w/$@ ) ; * : none ( /o/$@ : /w/$@ ) cc $@ ;",
         none2 + "cc\t\tb.h\r\n"},
        {"a folder pattern that misses passes the file on",
         {{"/w/a.c", 1}},
         "sub/*.c : none ( /o/$@ : /w/$@ ) one ; *.c : none ( /o/$@ : /w/$@ ) two ;",
         none2 + "two\t\ta.c\r\n"},
        {"patterns are case-sensitive", {{"/w/INDEX.HTML", 1}}, "*.html : none ( /o/$@ : /w/$@ ) gzip ;", ""},
        {"old only, target missing: not selected", {{"/w/a.c", 1}}, "*.c : old ( /o/$@ : /w/$@ ) cc ;", ""},
        {"old, source newer by one second",
         {{"/w/a.c", 11}, {"/o/a.c", 10}},
         "*.c : old ( /o/$@ : /w/$@ ) cc ;",
         "  0001 old \tcc\t\ta.c\r\n"},
        {"old, equal times: not old", {{"/w/a.c", 10}, {"/o/a.c", 10}}, "*.c : old ( /o/$@ : /w/$@ ) cc ;", ""},
        {"0kb, empty target",
         {{"/w/a.c", 1}, {"/o/a.c=", 10}},
         "*.c : 0kb ( /o/$@ : /w/$@ ) cc ;",
         "  0004 0kb\tcc\t\ta.c\r\n"},
        {"old and 0kb together",
         {{"/w/a.c", 11}, {"/o/a.c=", 10}},
         "*.c : old 0kb ( /o/$@ : /w/$@ ) cc ;",
         "  0005 old 0kb\tcc\t\ta.c\r\n"},
        {"invalid asks for all three",
         {{"/w/a.c", 1}, {"/w/b.c", 11}, {"/o/b.c=", 10}},
         "*.c : invalid ( /o/$@ : /w/$@ ) cc ;",
         none2 + "cc\t\ta.c\r\n  0005 old 0kb\tcc\t\tb.c\r\n"},
        {"only the first target counts",
         {{"/w/a.c", 1}, {"/o/a.c", 10}},
         "*.c : none ( /o/$@ /o/missing/$@ : /w/$@ ) cc ;",
         ""},
        {"every source is looked at; one that does not open is passed over",
         {{"/w/a.c", 1}, {"/o/a.c", 10}, {"/w/late.h", 20}},
         "*.c : old ( /o/$@ : /w/gone.h /w/$@ /w/late.h ) cc ;",
         "  0001 old \tcc\t\ta.c\r\n"},
        {"an empty target list selects every claimed file",
         {{"/w/run.log", 1}},
         "*.log : none ( : ) echo $@ ;",
         none2 + "echo\t\trun.log\r\n"},
        {"a hidden file is never claimed", {{"/w/.a.c", 1}}, "*.c : none ( /o/$@ : /w/$@ ) cc ;", ""},
    }};
    for (const fileRow& row : rows) {
        SCOPED_TRACE(row.name);
        fakeRun run;
        addFiles(run.system, row.files);
        std::string log = run.run(std::string("/w//*{ ") + row.expressions + " }", 2);
        EXPECT_EQ(log, "[ /w//* ]\r\n/\r\n" + row.expectedLines + "\r\n");
        std::size_t selected = 0;
        for (std::size_t at = row.expectedLines.find("\t\t"); at != std::string::npos;
             at = row.expectedLines.find("\t\t", at + 2)) {
            ++selected;
        }
        EXPECT_EQ(run.outcome.processedCount, selected);
        EXPECT_EQ(run.outcome.succeededCount, 0u);
    }
}

// The folder part of an expression decides per folder whether its files can be claimed, while the
// folder line appears either way.
TEST(fileSelectionTest, FolderPatternOfAnExpression) {
    fakeRun run;
    for (const char* path : {"/w/x/sub/a.c", "/w/mysub/b.c", "/w/sub/x/c.c", "/w/d.c"}) {
        run.system.addFile(path, "x", 1);
    }
    // The folder part is compared with the end of the folder's path, not with a whole name:
    // /w/mysub ends in "sub" and so counts as /w/x/sub does, while /w/sub/x and /w itself do not.
    // The folders come in reverse listing order: x, sub, mysub.
    std::string log = run.run("/w//*{ sub/*.c : none ( /o/$@ : /w/$@ ) cc $@ ; }", 2);
    EXPECT_EQ(log, "[ /w//* ]\r\n"
                   "/\r\n"
                   "x/\r\n"
                   "x/sub/\r\n"
                   "  0002 none \tcc\t\ta.c\r\n"
                   "sub/\r\n"
                   "sub/x/\r\n"
                   "mysub/\r\n"
                   "  0002 none \tcc\t\tb.c\r\n"
                   "\r\n");

    // The decided folder's characters keep their pattern meaning: "#" is one digit.
    fakeRun digits;
    // The real folder name holds the character "#", which is no digit, so a.c stays unclaimed. The
    // walk still reaches the folder, hence the "/" line.
    digits.system.addFile("/c#/src/a.c", "x", 1);
    EXPECT_EQ(digits.run("/c#/src//*{ *.c : none ( /o/$@ : /w/$@ ) cc ; }", 2), "[ /c#/src//* ]\r\n/\r\n\r\n");
}

TEST(fileSelectionTest, DetailTextAtLevel3) {
    fakeRun run;
    run.system.addFile("/w/main.c", "x", 10);
    run.system.addFile("/o/main.c", "x", 5);
    run.system.addFile("/w/inc.h", "x", 1);
    run.system.addFile("/w/sub/b.c", "x", 1);
    run.system.addFile("/o/sub/b.c", "x", 5);
    std::string log =
        run.run("/w//*{ *.c : old none ( /o/$@ : /w/$@ /w/inc.h ) /bin/cc -c $@ -o $@.o -D$yyyy$mm$dd$yy ; }", 3);
    EXPECT_EQ(log, "[ /w//* ]\r\n"
                   "/\r\n"
                   "$@\tmain.c\r\n"
                   "$@/\t\r\n"
                   "$/@\t/main.c\r\n"
                   "$/@.\t/main.\r\n"
                   "$.@\t.c\r\n"
                   "$@.\tmain.\r\n"
                   "target\t/o/main.c\r\n"
                   "source\t/w/main.c\r\n"
                   "source\t/w/inc.h\r\n"
                   "cmd\t/bin/cc -c main.c -o main.o -D2024030724\r\n"
                   "  0001 old \tcc\t\tmain.c" +
                       logSeparator + "sub/\r\n\r\n");
}

// A line longer than the parts it goes into the log in comes out whole,
// a character standing across a cut included.
TEST(fileSelectionTest, ALongCommandLineAtLevel3IsShownWhole) {
    fakeRun run;
    run.system.addFile("/w/main.c", "x", 1);
    // "/bin/cc " and 65,527 bytes: the first part ends inside the "\xC3\xA9".
    const std::string word = std::string(65527, 'x') + "\xC3\xA9" + std::string(70000, 'y') + "\xE2\x82\xAC" + "z";
    const std::string log = run.run("/w//*{ *.c : none ( /o/$@ : ) /bin/cc " + word + " $@ ; }", 3);
    EXPECT_NE(log.find("\r\ncmd\t/bin/cc " + word + " main.c\r\n  0002 none \tcc\t\tmain.c"), std::string::npos)
        << log.size();
}

TEST(fileSelectionTest, InvalidPatternGoesToTheFailureHandler) {
    fakeRun run;
    run.system.addFile("/w/a.c", "x", 1);
    run.system.addFile("/w/b.c", "x", 1);
    run.system.addFile("/w/sub/c.c", "x", 1);
    std::string log = run.run("/w//*{ *.h : none ( /o/$@ : /w/$@ ) cc ; [*.c : none ( /o/$@ : /w/$@ ) cc ; }", 2);
    ASSERT_EQ(run.face.failures.size(), 1u);
    const std::string& message = run.face.failures[0];
    EXPECT_NE(message.find("[*.c"), std::string::npos) << message;
    EXPECT_NE(message.find("\r\n APP_PATH:/app\r\n hProcess:0\r\n lnghFile:0\r\n strnameFile:a.c"), std::string::npos)
        << message;
    // No further file of the folder is looked at; the walk still visits the
    // first child, whose folder line shows before the stop is seen.
    EXPECT_EQ(log, "[ /w//* ]\r\n/\r\nsub/\r\n\r\n");
    EXPECT_TRUE(run.outcome.failureShown);
}

TEST(fileSelectionTest, StopChecks) {
    // A stop during the yield after the folder line: the folder's files are not examined.
    fakeRun run;
    run.system.addFile("/w/a.c", "x", 1);
    run.system.addFile("/w/sub/b.c", "x", 1);
    run.face.onYield = [&](std::size_t number) {
        if (number == 3) { // the run's start is 1, the header 2, the first folder line 3
            run.driver.requestStop();
        }
    };
    std::string log = run.run("/w//*{ *.c : none ( /o/$@ : /w/$@ ) cc ; }", 2);
    EXPECT_EQ(log, "[ /w//* ]\r\n/\r\nsub/\r\n\r\n");
    EXPECT_EQ(run.outcome.processedCount, 0u);

    // A stop during the yield after a file line: that file is still finished, then the folder ends.
    fakeRun second;
    second.system.addFile("/w/a.c", "x", 1);
    second.system.addFile("/w/b.c", "x", 1);
    second.face.onYield = [&](std::size_t number) {
        if (number == 4) { // the run's start, header, folder line, first file line
            second.driver.requestStop();
        }
    };
    EXPECT_EQ(second.run("/w//*{ *.c : none ( /o/$@ : /w/$@ ) cc ; }", 2),
              "[ /w//* ]\r\n/\r\n  0002 none \tcc\t\ta.c\r\n\r\n");
}

} // namespace
} // namespace quorba::run
