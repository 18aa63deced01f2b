// The run driver and the command execution on real folders in Windows
// style, under Wine: commands are the small helper program qtool.exe (the
// platform tables' child) beside this test, found as CreateProcessW finds a
// program.
#include "run/commandExecution.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "tests/support/recordingFrontEnd.h"
#include "tests/support/runLog.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace quorba::run {
namespace {

using namespace std::chrono_literals;
using testing::expectCommandOutcomes;
using testing::logSeparator;
using testing::logUnderscores;
using testing::recordingFrontEnd;
using testing::tempFolder;

// The search goes on behind the inserted text, so a replacement that contains find is not replaced
// again: with \n by \r\n in "a\nb", the hit at 1 is followed by a search from 3. find must not be
// empty, or the loop would never end.
std::string replaced(std::string text, const std::string& find, const std::string& by) {
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + by.size()))
        text.replace(at, find.size(), by);
    return text;
}

// Waits for a command that was started without waiting to leave its mark.
bool waitForFile(const tempFolder& folder, const std::string& name) {
    // At most 300 looks 10 ms apart, about three seconds; the look after the loop still counts a
    // file that came during the last pause.
    for (int i = 0; i < 300 && !folder.exists(name); ++i)
        std::this_thread::sleep_for(10ms);
    return folder.exists(name);
}

// A driver with Windows paths on a real temporary folder. The member order matters: folder is
// built from temp's path and driver from folder and face, so each must be declared before what
// uses it.
struct realRunWin32 : ::testing::Test {
    tempFolder temp;
    settings::applicationFolder folder{platform::realSystem(), temp / "app"};
    recordingFrontEnd face;
    runDriver driver{folder, face, model::PathStyle::windows()};
    runRequest request;

    realRunWin32() {
        temp.makeFolder("app");
        face.consoleTarget = platform::streamTarget::null();
        request.definition = {0, "site.quorba.ini"};
    }

    std::string withRoot(const std::string& text) const { return replaced(text, "ROOT", temp.path()); }

    /// Writes the definition and loads its parameters, as choosing it does.
    void writeDefinition(const std::string& text) {
        // Only real line ends become CR LF; a \r\n spelled with backslashes in a command's words
        // holds none and stays as it is.
        temp.writeFile("app/site.quorba.ini", replaced(withRoot(text), "\n", "\r\n"));
        driver.loadParameters("site.quorba.ini");
    }

    /// One file command, its log alone.
    std::string runCommand(int level, const std::string& commandLine) {
        return testing::runOneCommand(driver, level, commandLine);
    }
};

// "$@.out" is the name up to its first "." followed by "out": ok1.txt gives ok1.out.
const char* siteDefinition =
    "[parameters]\nroot=ROOT\\site\\\n[instructions]\n$(root)\\*{\n"
    "  ok*.txt : old none ( $(root)$@.out : $(root)$@ ) qtool copy $(root)$@ $(root)$@.out ;\n"
    "  bad*.txt : old none ( $(root)$@.out : $(root)$@ ) qtool err \"line one\\r\\nline two\" ;\n"
    "}\n";

// Runs the same files at levels 0 to 3 and compares the whole log. ok1.txt has no target (none),
// bad.txt is newer than its target (old), and ok2.txt is older than its target and passed over, so
// two files are selected at each level. Levels 0 and 1 run the commands and only bad.txt fails;
// levels 2 and 3 run nothing, so neither file counts as succeeded and the summary tells two
// failures.
TEST_F(realRunWin32, LogFrameSummaryAndReportAtEachLevel) {
    const std::string header = "[ ROOT\\site\\\\* ]\r\n";
    const std::string badOutput = " - failure\r\n   - line one\r\n      line two";
    const std::string level3Ok = "$@\tok1.txt\r\n$@/\t\r\n$/@\t\\ok1.txt\r\n$/@.\t\\ok1.\r\n$.@\t.txt\r\n"
                                 "$@.\tok1.\r\ntarget\tROOT\\site\\ok1.out\r\n"
                                 "cmd\tqtool copy ROOT\\site\\ok1.txt ROOT\\site\\ok1.out\r\n";
    // The source line stands here and not in the block of ok1.txt, whose target does not exist.
    const std::string level3Bad =
        "$@\tsub\\bad.txt\r\n$@/\tsub\\\r\n$/@\t\\bad.txt\r\n$/@.\t\\bad.\r\n$.@\t.txt\r\n"
        "$@.\tsub\\bad.\r\ntarget\tROOT\\site\\sub\\bad.out\r\nsource\tROOT\\site\\sub\\bad.txt\r\n"
        "cmd\tqtool err \"line one\\r\\nline two\"\r\n";
    struct levelRow {
        int level;
        std::string expected;
    };
    const std::array<levelRow, 4> rows{{
        {0, header + "\\\r\n  none \tqtool\t\tok1.txt\r\nsub\\\r\n  old \tqtool\t\tbad.txt" + badOutput + "\r\n" +
                logUnderscores + "\r\nprocessing:2files failure:1files"},
        {1, header + "\\\r\n  0002 none \tqtool\t\tok1.txt\r\n" + logSeparator +
                "sub\\\r\n  0001 old \tqtool\t\tbad.txt" + badOutput + logSeparator + "\r\n" + logUnderscores +
                "\r\nprocessing:2files failure:1files"},
        {2, header + "\\\r\n  0002 none \tqtool\t\tok1.txt\r\nsub\\\r\n  0001 old \tqtool\t\tbad.txt\r\n\r\n" +
                logUnderscores + "\r\nprocessing:2files failure:2files"},
        {3, header + "\\\r\n" + level3Ok + "  0002 none \tqtool\t\tok1.txt" + logSeparator + "sub\\\r\n" + level3Bad +
                "  0001 old \tqtool\t\tbad.txt" + logSeparator + "\r\n" + logUnderscores +
                "\r\nprocessing:2files failure:2files"},
    }};
    writeDefinition(siteDefinition);
    for (const levelRow& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        temp.writeFile("site/ok1.txt", "one", 1000000100);
        temp.writeFile("site/sub/ok2.txt", "two", 1000000100);
        temp.writeFile("site/sub/ok2.out", "two", 1000000200);
        temp.writeFile("site/sub/bad.txt", "bad", 1000000300);
        temp.writeFile("site/sub/bad.out", "", 1000000200);
        // Levels 0 and 1 create ok1.out; left in place, it would be a target at the next level and
        // ok1.txt would no longer be selected as none.
        std::remove((temp / "site/ok1.out").c_str());
        driver.debugLevel = row.level;
        const runOutcome outcome = driver.cmdSync_Click(request);
        EXPECT_EQ(driver.log(), withRoot(row.expected));
        EXPECT_EQ(outcome.processedCount, 2u);
        EXPECT_TRUE(outcome.reportWritten);
        EXPECT_EQ(temp.readFile("app/processing.quorba.log"), driver.log() + "\r\n");
        EXPECT_EQ(temp.exists("site/ok1.out"), row.level <= 1);
    }
    EXPECT_TRUE(face.failures.empty());
}

// A stop during the first of two instructions. No target exists, so all three files would be
// selected in a full run; here only a.txt is, yet the second instruction still gets its header and
// folder line, without c.txt.
TEST_F(realRunWin32, CancelMidRunStillWritesHeadersSummaryAndReport) {
    writeDefinition("[instructions]\n"
                    "ROOT\\one\\\\*{ *.txt : none ( ROOT\\none\\$@ : ROOT\\$@ ) qtool exit 0 ; }\n"
                    "ROOT\\two\\\\*{ *.txt : none ( ROOT\\none\\$@ : ROOT\\$@ ) qtool exit 0 ; }\n");
    temp.writeFile("one/a.txt");
    temp.writeFile("one/b.txt");
    temp.writeFile("two/c.txt");
    face.onYield = [&](std::size_t number) {
        // A press of Sync while a run is under way asks it to stop. It happens inside the outer
        // call, whose outcome is the one checked below.
        if (number == 4) // after the first file line
            driver.cmdSync_Click(request);
    };
    const runOutcome stopped = driver.cmdSync_Click(request);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.processedCount, 1u);
    EXPECT_EQ(driver.log(), withRoot("[ ROOT\\one\\\\* ]\r\n\\\r\n  none \tqtool\t\ta.txt\r\n\r\n"
                                     "[ ROOT\\two\\\\* ]\r\n\\\r\n\r\n" +
                                     logUnderscores + "\r\nprocessing:1files"));
    EXPECT_EQ(temp.readFile("app/processing.quorba.log"), driver.log() + "\r\n");
    EXPECT_FALSE(driver.running());
}

// Both commands copy seed to a name that holds the value of p, so the file that appears tells
// which value the command saw: alpha for begin, edited for end.
TEST_F(realRunWin32, BeginAndEndCommandsWithTheirParameters) {
    temp.writeFile("seed", "seed");
    writeDefinition(
        "[command]\nbegin=qtool copy ROOT\\seed ROOT\\begin-$(p)\nend=qtool copy ROOT\\seed ROOT\\end-$(p)\n"
        "[parameters]\np=alpha\n"
        "[instructions]\nROOT\\$(p)\\\\*{ *.txt : none ( ROOT\\$@ : ROOT\\$@ ) qtool exit 0 ; }\n");
    // An edit not yet taken over counts in the run; the begin command due in
    // that same run still sees the old value.
    request.parameterIndex = 0;
    request.parameterText = "edited";
    driver.cmdSync_Click(request);
    // The first log line is the instruction's header, which shows that the edited text went into
    // the folder.
    EXPECT_EQ(driver.log().substr(0, driver.log().find("\r\n")), withRoot("[ ROOT\\edited\\\\* ]"));
    EXPECT_TRUE(waitForFile(temp, "begin-alpha"));
    driver.close();
    EXPECT_TRUE(waitForFile(temp, "end-edited"));
    EXPECT_TRUE(face.notices.empty());
}

TEST_F(realRunWin32, CommandOutcomes) {
    // Success needs exit status 0 and no captured text. The banner therefore leaves a success at
    // level 0, where standard output is not captured, and makes a failure at level 1.
    expectCommandOutcomes(
        driver,
        {
            {"silent command", 0, "qtool exit 0", "\r\n", true},
            {"silent command at level 1 closes with the separator", 1, "qtool exit 0", "\r\n" + logSeparator, true},
            {"a failing exit status alone is a failure", 0, "qtool exit 3", " - failure\r\n   - exit status 3\r\n",
             false},
            {"standard output at level 0 is not captured", 0, "qtool out banner", "\r\n", true},
            {"standard output at level 1 is captured", 1, "qtool out banner",
             " - failure\r\n   - banner" + logSeparator, false},
            {"letters beyond ASCII pass unchanged", 0, "qtool err \"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9\"",
             " - failure\r\n   - \xe6\x97\xa5\xe6\x9c\xac \xc3\xa9", false},
        });

    const std::string log = runCommand(0, "quorba-no-such-program --flag");
    // rfind from position 0 matches at the very start or not at all; the reason after the colon is
    // left open.
    EXPECT_EQ(log.rfind(" - failure\r\n   - cannot start quorba-no-such-program: ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

    driver.commandWait = 200ms;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(runCommand(0, "qtool sleep 2000"), " - time out\r\n");
    // The limit lies between the wait of 200 ms and the sleep of 2000 ms, so staying below it
    // shows that the run did not wait for the command to end.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1500ms);
}

} // namespace
} // namespace quorba::run
