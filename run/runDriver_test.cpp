#include "run/runDriver.h"

#include "tests/support/realRunFixture.h"
#include "run/runRecord.h"
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"
#include "tests/support/runLog.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quorba::run {
namespace {

using namespace std::chrono_literals;
using testing::fakeSystem;
using testing::logSeparator;
using testing::logUnderscores;
using testing::recordingFrontEnd;
using testing::tempFolder;

// Waits for a command that was started without waiting to leave its mark.
std::string waitForFile(const tempFolder& folder, const std::string& name, const std::string& expected) {
    // Polls up to 200 times, 10 ms apart, so a mark that never comes costs about two seconds. The
    // whole content must match, which makes an extra or misordered line count as a mismatch too.
    std::string content;
    for (int i = 0; i < 200; ++i) {
        content = folder.readFile(name);
        if (content == expected) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // On a timeout the last content read is returned, so the caller's comparison fails showing
    // what was really there.
    return content;
}

// "$@.out" is the name up to its first "." followed by "out": ok1.txt gives ok1.out.
const char* siteDefinition = R"([parameters]
root=ROOT/site/
[instructions]
$(root)/*{
  ok*.txt : old none ( $(root)$@.out : $(root)$@ ) cp $(root)$@ $(root)$@.out ;
  bad*.txt : old none ( $(root)$@.out : $(root)$@ ) sh -c "printf 'line one\r\nline two\r\n' >&2" ;
}
)";

// The last argument is the file's time, and the times decide which files are selected. ok1.txt has
// no .out file (none), bad.txt at 300 is newer than its target at 200 (old), and ok2.txt at 100 is
// older than its target at 200, so it is left alone. Two of the three sources are therefore
// processed.
void buildSite(const tempFolder& temp) {
    temp.writeFile("site/ok1.txt", "one", 100);
    temp.writeFile("site/sub/ok2.txt", "two", 100);
    temp.writeFile("site/sub/ok2.out", "two", 200);
    temp.writeFile("site/sub/bad.txt", "bad", 300);
    temp.writeFile("site/sub/bad.out", "", 200);
}

TEST_F(realRun, LogFrameSummaryAndReportAtEachLevel) {
    const std::string header = "[ ROOT/site//* ]\r\n";
    const std::string badOutput = " - failure\r\n   - line one\r\n      line two\r\n";
    const std::string level3Ok = "$@\tok1.txt\r\n$@/\t\r\n$/@\t/ok1.txt\r\n$/@.\t/ok1.\r\n$.@\t.txt\r\n$@.\tok1.\r\n"
                                 "target\tROOT/site/ok1.out\r\n"
                                 "cmd\tcp ROOT/site/ok1.txt ROOT/site/ok1.out\r\n";
    const std::string level3Bad =
        "$@\tsub/bad.txt\r\n$@/\tsub/\r\n$/@\t/bad.txt\r\n$/@.\t/bad.\r\n$.@\t.txt\r\n$@.\tsub/bad.\r\n"
        "target\tROOT/site/sub/bad.out\r\nsource\tROOT/site/sub/bad.txt\r\n"
        // The words as a shell reads them back.
        "cmd\t"
        R"(sh -c 'printf '\''line one\r\nline two\r\n'\'' >&2')"
        "\r\n";
    struct levelRow {
        int level;
        std::string expected;
        std::size_t succeeded; // nothing runs at the no-execute levels
    };
    const std::array<levelRow, 4> rows{{
        {0,
         header + "/\r\n  none \tcp\t\tok1.txt\r\nsub/\r\n  old \tsh\t\tbad.txt" + badOutput + "\r\n" + logUnderscores +
             "\r\nprocessing:2files failure:1files",
         1},
        {1,
         header + "/\r\n  0002 none \tcp\t\tok1.txt\r\n" + logSeparator + "sub/\r\n  0001 old \tsh\t\tbad.txt" +
             badOutput + logSeparator + "\r\n" + logUnderscores + "\r\nprocessing:2files failure:1files",
         1},
        {2,
         header + "/\r\n  0002 none \tcp\t\tok1.txt\r\nsub/\r\n  0001 old \tsh\t\tbad.txt\r\n\r\n" + logUnderscores +
             "\r\nprocessing:2files failure:2files",
         0},
        {3,
         header + "/\r\n" + level3Ok + "  0002 none \tcp\t\tok1.txt" + logSeparator + "sub/\r\n" + level3Bad +
             "  0001 old \tsh\t\tbad.txt" + logSeparator + "\r\n" + logUnderscores +
             "\r\nprocessing:2files failure:2files",
         0},
    }};
    writeDefinition("site.quorba.ini", siteDefinition);
    for (const levelRow& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        std::filesystem::remove_all(temp / "site");
        buildSite(temp);
        face.sounds.clear();
        driver.debugLevel = row.level;
        const runOutcome outcome = driver.cmdSync_Click(request);
        EXPECT_EQ(driver.log(), withRoot(row.expected));
        // The outcome keeps the counts the summary showed; the driver's own are reset.
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.processedCount, 2u);
        EXPECT_EQ(outcome.succeededCount, row.succeeded);
        EXPECT_FALSE(outcome.failureShown);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_TRUE(outcome.reportWritten);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(face.log, driver.log());
        EXPECT_EQ(temp.readFile("app/processing.quorba.log"), driver.log() + "\r\n");
        EXPECT_EQ(face.sounds, std::vector<sound>{sound::warning});
        EXPECT_EQ(temp.exists("site/ok1.out"), row.level <= 1);
        EXPECT_EQ(driver.counts.processedCount(), 0u);
        EXPECT_EQ(driver.counts.succeededCount(), 0u);
        EXPECT_TRUE(driver.stopRequested);
        EXPECT_FALSE(driver.running());
    }
    EXPECT_TRUE(face.failures.empty());
    EXPECT_TRUE(face.notices.empty());
}

TEST_F(realRun, YieldPointsAndControls) {
    writeDefinition("site.quorba.ini", std::string("[command]\nbegin=true\n") + siteDefinition);
    buildSite(temp);
    driver.cmdSync_Click(request);
    EXPECT_EQ(face.transcript,
              withRoot("{C}{Y}{Y}[ ROOT/site//* ]\r\n{Y}/\r\n{Y}  none \tcp\t\tok1.txt{Y}{Y}{Y}\r\n{Y}sub/\r\n{Y}"
                       "  old \tsh\t\tbad.txt{Y}{Y}{Y} - failure\r\n   - line one\r\n      line two\r\n{Y}\r\n{Y}" +
                       logUnderscores + "\r\nprocessing:2files failure:1files{Y}"));
    EXPECT_EQ(face.runningShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(face.hides, 1u);
    EXPECT_EQ(face.caretMoves, 1u);

    // The begin command is due once; the console stays when its item is checked.
    face.transcript.clear();
    face.console = true;
    std::filesystem::remove(temp / "site/ok1.out");
    driver.cmdSync_Click(request);
    EXPECT_EQ(face.transcript.substr(0, 7), "{C}{Y}[");
    EXPECT_EQ(face.hides, 1u);
}

TEST_F(realRun, AllSucceededGivesTheDefaultSoundAndLeavesTheCaret) {
    writeDefinition("site.quorba.ini", siteDefinition);
    temp.writeFile("site/ok1.txt", "one", 100);
    EXPECT_TRUE(driver.cmdSync_Click(request).succeeded());
    EXPECT_EQ(driver.log(), withRoot("[ ROOT/site//* ]\r\n/\r\n  none \tcp\t\tok1.txt\r\n\r\n" + logUnderscores +
                                     "\r\nprocessing:1files"));
    EXPECT_EQ(face.sounds, std::vector<sound>{sound::standard});
    EXPECT_EQ(face.caretMoves, 0u);
    EXPECT_EQ(temp.readFile("site/ok1.out"), "one");

    // Nothing stale: no file is selected, and the report is replaced.
    driver.cmdSync_Click(request);
    EXPECT_EQ(driver.log(), withRoot("[ ROOT/site//* ]\r\n/\r\n\r\n" + logUnderscores + "\r\nprocessing:0files"));
    EXPECT_EQ(temp.readFile("app/processing.quorba.log"), driver.log() + "\r\n");
}

TEST_F(realRun, CancelMidRunStillWritesHeadersSummaryAndReport) {
    writeDefinition("site.quorba.ini", "[instructions]\n"
                                       "ROOT/one//*{ *.txt : none ( ROOT/none/$@ : ROOT/$@ ) true ; }\n"
                                       "ROOT/two//*{ *.txt : none ( ROOT/none/$@ : ROOT/$@ ) true ; }\n");
    temp.writeFile("one/a.txt");
    temp.writeFile("one/b.txt");
    temp.writeFile("two/c.txt");
    driver.debugLevel = 2;
    face.onYield = [&](std::size_t number) {
        if (number == 4) { // after the first file line
            EXPECT_TRUE(driver.running());
            EXPECT_FALSE(driver.cmdSync_Click(request).ran);
            EXPECT_TRUE(driver.stopRequested);
            EXPECT_TRUE(driver.running());
        }
        if (number == 5) { // a further press while stopping starts no run inside the run
            driver.cmdSync_Click(request);
            EXPECT_TRUE(driver.stopRequested);
        }
    };
    const runOutcome stopped = driver.cmdSync_Click(request);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.failureShown);
    EXPECT_EQ(stopped.processedCount, 1u);
    EXPECT_FALSE(stopped.succeeded());
    EXPECT_EQ(driver.log(), withRoot("[ ROOT/one//* ]\r\n/\r\n  0002 none \ttrue\t\ta.txt\r\n\r\n"
                                     "[ ROOT/two//* ]\r\n/\r\n\r\n" +
                                     logUnderscores + "\r\nprocessing:1files failure:1files"));
    EXPECT_EQ(temp.readFile("app/processing.quorba.log"), driver.log() + "\r\n");
    EXPECT_EQ(face.runningShown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(driver.stopRequested);
    EXPECT_FALSE(driver.running());

    // The next press starts a new, complete run.
    face.onYield = nullptr;
    EXPECT_FALSE(driver.cmdSync_Click(request).stopped);
    EXPECT_NE(driver.log().find("processing:3files failure:3files"), std::string::npos) << driver.log();
}

// A Cancel that counts: the log and report are those of a plain stop at the
// same file, and the outcome counts the files the whole run selects: those
// selected before the Cancel and those still stale in the rest of the walk
// (over both instructions; a fresh file and an unclaimed one are not counted).
// A second Cancel, or a stop, during the count cuts it short.
TEST_F(realRun, ACancelCountsWhatTheRestOfTheWalkWouldSelect) {
    writeDefinition("site.quorba.ini", "[instructions]\n"
                                       "ROOT/one//*{ *.txt : none ( ROOT/none/$@ : ) true ; }\n"
                                       "ROOT/two//*{ *.txt : none ( ROOT/made/$@ : ) true ; }\n");
    for (const char* name : {"one/a.txt", "one/b.txt", "one/sub/c.txt", "two/d.txt", "two/e.txt", "two/f.log"})
        temp.writeFile(name);
    temp.writeFile("made/e.txt"); // e.txt is fresh
    driver.debugLevel = 2;
    struct row {
        std::size_t cancelAfter; // files selected when the Cancel comes
        const char* second;      // what comes at the next yield: "", "cancel" or "stop"
        std::size_t selected;
        std::size_t selectable;
        bool whole;
    };
    for (const row& r : std::initializer_list<row>{{1, "", 1, 4, true},
                                                   {2, "", 2, 4, true},
                                                   {4, "", 4, 4, true},
                                                   {1, "cancel", 1, 2, false},
                                                   {1, "stop", 1, 2, false}}) {
        SCOPED_TRACE(std::to_string(r.cancelAfter) + " " + r.second);
        auto pressAt = [&](bool cancel) {
            bool pressed = false;
            bool pressedAgain = false;
            face.onYield = [&, cancel](std::size_t) {
                if (cancel && pressed && !pressedAgain && *r.second) {
                    pressedAgain = true;
                    EXPECT_TRUE(driver.countingRest());
                    std::string(r.second) == "stop" ? driver.requestStop() : driver.requestCancel();
                    EXPECT_FALSE(driver.countingRest());
                }
                if (!pressed && driver.counts.processedCount() == r.cancelAfter) {
                    pressed = true;
                    cancel ? driver.requestCancel() : driver.requestStop();
                }
            };
            const runOutcome outcome = driver.cmdSync_Click(request);
            face.onYield = nullptr;
            return outcome;
        };
        const runOutcome plain = pressAt(false);
        const std::string plainLog = driver.log();
        EXPECT_FALSE(plain.selectableKnown);

        const runOutcome counted = pressAt(true);
        EXPECT_EQ(driver.log(), plainLog);
        EXPECT_EQ(temp.readFile("app/processing.quorba.log"), plainLog + "\r\n");
        EXPECT_TRUE(counted.stopped);
        EXPECT_TRUE(counted.selectableKnown);
        EXPECT_EQ(counted.processedCount, r.selected);
        EXPECT_EQ(counted.selectableCount, r.selectable);
        EXPECT_EQ(counted.selectableWhole, r.whole);
        EXPECT_FALSE(driver.countingRest());
    }
}

TEST_F(realRun, BeginAndEndCommandsWithTheirParameters) {
    const char* definition = "[command]\n"
                             "begin=sh -c 'echo begin $(p) >> ROOT/events'\n"
                             "end=sh -c 'echo end $(p) >> ROOT/events'\n"
                             "[parameters]\np=alpha\n"
                             "[instructions]\nROOT/$(p)//*{ *.txt : none ( ROOT/$@ : ROOT/$@ ) true ; }\n";
    writeDefinition("site.quorba.ini", definition);
    ASSERT_EQ(driver.currentParameters.parameterKeys, std::vector<std::string>{"$(p)"});

    // An edit not yet taken over counts in the run; the begin command due in
    // that same run still sees the old value.
    request.parameterIndex = 0;
    request.parameterText = "edited";
    driver.cmdSync_Click(request);
    EXPECT_EQ(driver.activeDefinitionIndex, 0);
    EXPECT_EQ(driver.log().substr(0, driver.log().find("\r\n")), withRoot("[ ROOT/edited//* ]"));
    EXPECT_EQ(waitForFile(temp, "events", "begin alpha\n"), "begin alpha\n");

    driver.cmdSync_Click(request); // the same definition again: no begin command
    // Leaving it (a choice of no definition) starts its end command with the edited value, once.
    face.transcript.clear();
    driver.chooseDefinition({});
    EXPECT_EQ(face.transcript, "{Y}");
    EXPECT_EQ(driver.activeDefinitionIndex, -1);
    driver.chooseDefinition({});
    EXPECT_EQ(face.transcript, "{Y}"); // once per beginning
    EXPECT_EQ(waitForFile(temp, "events", "begin alpha\nend edited\n"), "begin alpha\nend edited\n");

    // Chosen again, it is a new beginning with the parameters it was loaded with.
    driver.chooseDefinition(request.definition);
    driver.cmdSync_Click(request);
    EXPECT_EQ(driver.activeDefinitionIndex, 0);
    EXPECT_EQ(waitForFile(temp, "events", "begin alpha\nend edited\nbegin alpha\n"),
              "begin alpha\nend edited\nbegin alpha\n");
    EXPECT_TRUE(face.notices.empty());
}

// Choosing a definition leaves the one begun last, with the parameters it
// had, and loads the chosen one's; closing leaves the one begun last.
TEST_F(realRun, ChoosingAndClosingEndTheBegunDefinition) {
    // The two definitions differ in the value of p, which is the first letter of the file name.
    // Each line in the events file therefore tells whose parameters were used. They have no
    // instructions, so a run does little more than begin them.
    for (const char* name : {"a.quorba.ini", "b.quorba.ini"}) {
        temp.writeFile(std::string("app/") + name,
                       withRoot(std::string("[command]\nbegin=sh -c 'echo begin $(p) >> ROOT/events'\n"
                                            "end=sh -c 'echo end $(p) >> ROOT/events'\n[parameters]\np=") +
                                name[0] + "\n"));
    }
    driver.chooseDefinition({0, "a.quorba.ini"});
    EXPECT_EQ(face.yields, 0u); // nothing begun yet: no end command
    EXPECT_EQ(driver.currentParameters.parameterWords, std::vector<std::string>{"a"});
    driver.cmdSync_Click(requestFor("a.quorba.ini"));
    EXPECT_EQ(waitForFile(temp, "events", "begin a\n"), "begin a\n");

    face.transcript.clear();
    driver.chooseDefinition({1, "b.quorba.ini"});
    EXPECT_EQ(face.transcript, "{Y}"); // one yield after the end command started
    // Choosing does not begin a definition. The index stays at -1 until a run starts the chosen
    // one.
    EXPECT_EQ(driver.activeDefinitionIndex, -1);
    EXPECT_EQ(driver.currentParameters.parameterWords, std::vector<std::string>{"b"});
    // "end a" shows that the end command was built before the table was replaced by that of b.
    EXPECT_EQ(waitForFile(temp, "events", "begin a\nend a\n"), "begin a\nend a\n");

    driver.chooseDefinition({0, "a.quorba.ini"}); // nothing begun since: no end command
    driver.cmdSync_Click(requestFor("a.quorba.ini"));
    EXPECT_EQ(waitForFile(temp, "events", "begin a\nend a\nbegin a\n"), "begin a\nend a\nbegin a\n");
    driver.close();
    // The end command still gets its value, so close starts it before releasing the parameters.
    EXPECT_EQ(waitForFile(temp, "events", "begin a\nend a\nbegin a\nend a\n"), "begin a\nend a\nbegin a\nend a\n");
    EXPECT_TRUE(driver.currentParameters.parameterKeys.empty());
    EXPECT_TRUE(driver.processingInstructions.empty());

    // A choice of no definition (an empty list) gives an empty table.
    driver.loadParameters("b.quorba.ini");
    driver.chooseDefinition({});
    EXPECT_TRUE(driver.currentParameters.parameterKeys.empty());
    EXPECT_TRUE(face.notices.empty());
}

TEST_F(realRun, DefinitionCommandsAreNotWaitedForAndGetNoShell) {
    // The begin command waits for a mark the test leaves only once the run is over;
    // a run that waited for it would end after the timeout, and the command say so.
    writeDefinition("site.quorba.ini",
                    "[command]\n"
                    "begin=sh -c 'timeout 10 sh -c \"until [ -e ROOT/go ]; do sleep 0.01; done\" "
                    "&& echo released > ROOT/begun || echo waited > ROOT/begun'\n"
                    "end=sh -c 'printf \"[%s]\" \"$@\" > ROOT/args' x $(p) $(missing)\n"
                    "[parameters]\np=a;b|c>d`e`*$HOME\n");
    EXPECT_TRUE(driver.cmdSync_Click(request).ran);
    temp.writeFile("go", "");
    EXPECT_EQ(waitForFile(temp, "begun", "released\n"), "released\n");

    // Leaving the definition starts its end command with each value one word, unread by a shell.
    face.transcript.clear();
    driver.chooseDefinition({});
    EXPECT_EQ(face.transcript, "{Y}");
    EXPECT_EQ(waitForFile(temp, "args", "[a;b|c>d`e`*$HOME][$(missing)]"), "[a;b|c>d`e`*$HOME][$(missing)]");
    EXPECT_TRUE(face.notices.empty());
}

TEST_F(realRun, FileNamesReachTheCommandLiterally) {
    writeDefinition("site.quorba.ini", "[instructions]\n"
                                       "ROOT/site//*{ *.c : none ( : ) sh -c 'printf \"[%s]\" \"$1\" >&2' x $@ ; }\n");
    temp.writeFile("site/a;b|c>d*`e`$(x)$HOME\nz.c");
    driver.cmdSync_Click(request);
    // The newline stays in the word; only the captured output's line break is indented.
    EXPECT_EQ(driver.log(), withRoot("[ ROOT/site//* ]\r\n/\r\n"
                                     "  none \tsh\t\ta;b|c>d*`e`$(x)$HOME\\x0Az.c - failure\r\n"
                                     "   - [a;b|c>d*`e`$(x)$HOME\r\n      z.c]\r\n" +
                                     logUnderscores + "\r\nprocessing:1files failure:1files"));
}

TEST_F(realRun, ParameterValuesAreExpandedInEitherOrder) {
    for (const char* lines : {"a=x\nb=$(a)/y\n", "b=$(a)/y\na=x\n"}) {
        SCOPED_TRACE(lines);
        writeDefinition("site.quorba.ini", std::string("[parameters]\n") + lines +
                                               "[instructions]\nROOT/$(b)//*{ * : none ( : ) true ; }\n");
        // Hands the first value back unchanged, as an edit that altered nothing. Depending on the
        // order this is a or b, so taking it over must not undo the expansion.
        request.parameterIndex = 0;
        request.parameterText = driver.currentParameters.parameterWords[0];
        driver.cmdSync_Click(request);
        // The table follows the order of the file, so b is found by its key.
        std::size_t b = driver.currentParameters.parameterKeys[0] == "$(b)" ? 0 : 1;
        EXPECT_EQ(driver.currentParameters.parameterWords[b], "x/y");
        EXPECT_EQ(driver.log().substr(0, driver.log().find("\r\n")), withRoot("[ ROOT/x/y//* ]"));
    }
}

TEST_F(realRun, ProblemsAreReportedAndTheRunGoesOn) {
    // Combines a program that does not exist, a parameter that refers to itself and a line without
    // an equals sign. None of them may keep the run from reaching its summary.
    writeDefinition("site.quorba.ini", "[command]\nbegin=quorba-no-such-program now\n"
                                       "[parameters]\nloop=a$(loop)b\nnoequals\n"
                                       "[instructions]\nROOT/w//*{ * : none ( : ) true ; }\n");
    temp.makeFolder("app/processing.quorba.log"); // a folder where the report belongs
    request.parameterIndex = 0;
    request.parameterText = driver.currentParameters.parameterWords[0];
    const runOutcome outcome = driver.cmdSync_Click(request);
    EXPECT_FALSE(outcome.reportWritten);
    EXPECT_FALSE(outcome.succeeded());

    std::vector<noticeKind> kinds;
    for (const auto& notice : face.notices) {
        kinds.push_back(notice.kind);
    }
    // Two notices for the two odd parameter lines, even though the run takes the parameter text
    // over once more.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), noticeKind::parameterProblem), 2);
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), noticeKind::commandStart), 1);
    // The report is written at the very end, so its notice comes last. The count asserted before
    // this guarantees that the list is not empty.
    ASSERT_EQ(kinds.back(), noticeKind::reportWrite);
    // rfind with position 0 tests for a prefix. The system's own reason follows the colon and is
    // not compared.
    EXPECT_EQ(face.notices.back().message.rfind("cannot write " + temp.path() + "/app/processing.quorba.log: ", 0), 0u)
        << face.notices.back().message;
    for (const auto& notice : face.notices) {
        if (notice.kind == noticeKind::commandStart) {
            EXPECT_EQ(notice.message.rfind("cannot start quorba-no-such-program: ", 0), 0u) << notice.message;
            EXPECT_NE(notice.message.find("begin command of site.quorba.ini"), std::string::npos) << notice.message;
        }
    }
    // The run still ended idle, with its summary.
    EXPECT_NE(driver.log().find("processing:0files"), std::string::npos);
    EXPECT_FALSE(face.runningShown.back());
    EXPECT_TRUE(driver.stopRequested);
}

TEST(runDriverTest, NoDefinitionSelectedDoesNothing) {
    fakeSystem system;
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    runDriver driver(folder, face, model::PathStyle::posix());
    // An empty request is turned away before anything visible happens: no clearing, no yield, no
    // change of the controls and no report.
    EXPECT_FALSE(driver.cmdSync_Click({}).ran);
    EXPECT_TRUE(face.transcript.empty());
    EXPECT_TRUE(face.runningShown.empty());
    EXPECT_TRUE(driver.stopRequested);
    EXPECT_FALSE(system.file("/app/processing.quorba.log"));
}

TEST(runDriverTest, MissingDefinitionGivesOnlyTheSummary) {
    fakeSystem system;
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    runDriver driver(folder, face, model::PathStyle::posix());
    driver.cmdSync_Click(requestFor("gone.quorba.ini"));
    EXPECT_EQ(driver.log(), logUnderscores + "\r\nprocessing:0files");
    EXPECT_EQ(system.file("/app/processing.quorba.log")->content, driver.log() + "\r\n");
    EXPECT_TRUE(system.started.empty());
}

// A folder that cannot be listed goes through the failure handler; the run
// winds down through its stopping state with summary, sound and report.
TEST(runDriverTest, ListingFailureEndsTheRunIdle) {
    fakeSystem system;
    system.addFile("/app/w.quorba.ini", "[instructions]\n/w//*{ *.c : none ( /w/$@.o : /w/$@ ) cc $@ ; }\n"
                                        "/v//*{ *.c : none ( /v/$@.o : /v/$@ ) cc $@ ; }\n");
    system.addFile("/w/a.c", "x", 1);
    system.addFile("/w/sub/b.c", "x", 1);
    system.addFile("/v/c.c", "x", 1);
    system.failListing("/w/sub", "cannot list /w/sub: Input/output error");
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    runDriver driver(folder, face, model::PathStyle::posix());
    driver.debugLevel = 2;
    const runOutcome outcome = driver.cmdSync_Click(requestFor("w.quorba.ini"));
    EXPECT_EQ(face.failures, std::vector<std::string>{"cannot list /w/sub: Input/output error\r\n APP_PATH:/app\r\n"
                                                      " hProcess:0\r\n lnghFile:0\r\n strnameFile:"});
    EXPECT_EQ(driver.log(), "[ /w//* ]\r\n/\r\n  0002 none \tcc\t\ta.c\r\n\r\n[ /v//* ]\r\n/\r\n\r\n" + logUnderscores +
                                "\r\nprocessing:1files failure:1files");
    EXPECT_EQ(system.file("/app/processing.quorba.log")->content, driver.log() + "\r\n");
    EXPECT_EQ(face.sounds, std::vector<sound>{sound::warning});
    EXPECT_FALSE(face.runningShown.back());
    EXPECT_TRUE(driver.stopRequested);
    EXPECT_TRUE(outcome.failureShown);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.processedCount, 1u);
}

// A definition that cannot be read is never run as an empty one: choosing it
// tells why, and a run of it ends at once with the failure and its summary.
TEST(runDriverTest, UnreadableDefinitionIsAFailureNotAnEmptyDefinition) {
    fakeSystem system;
    system.addFile("/app/w.quorba.ini", "[command]\nbegin=touch begun\n[parameters]\np=1\n[instructions]\n"
                                        "/w { *.c : none ( /w/$@.o : /w/$@ ) cc $@ ; }\n");
    system.addFile("/w/a.c", "x", 1);
    system.failReading("/app/w.quorba.ini");
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    runDriver driver(folder, face, model::PathStyle::posix());
    const std::string reason = "cannot read /app/w.quorba.ini: Input/output error";

    driver.chooseDefinition({0, "w.quorba.ini"});
    EXPECT_TRUE(driver.definitionReadFailed);
    ASSERT_EQ(face.notices.size(), 1u);
    EXPECT_EQ(face.notices[0].message, reason);

    const runOutcome outcome = driver.cmdSync_Click(requestFor("w.quorba.ini"));
    EXPECT_EQ(face.failures, std::vector<std::string>{reason});
    EXPECT_TRUE(outcome.definitionUnreadable);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_TRUE(system.started.empty());
    EXPECT_EQ(driver.log(), logUnderscores + "\r\nprocessing:0files");
}

TEST(runDriverTest, UnderscoreCountFollowsTheFrontEnd) {
    fakeSystem system;
    settings::applicationFolder folder(system, "/app");
    recordingFrontEnd face;
    runDriver driver(folder, face, model::PathStyle::posix());
    face.underscores = 0;
    driver.cmdSync_Click(requestFor("none.quorba.ini"));
    // The line break before the count is part of the summary and remains when there are no
    // underscores.
    EXPECT_EQ(driver.log(), "\r\nprocessing:0files");
}

// The record a report is made from says what the log says of commands past
// their wait: a time-out, a success only while nothing was written.
TEST_F(realRun, TheRecordOfARunTellsTimeOutsAsTheLogDoes) {
    writeDefinition("site.quorba.ini", "[instructions]\nROOT/site {\n"
                                       "  a.txt : none ( : ) sleep 2 ;\n"
                                       "  b.txt : none ( : ) sh -c \"echo early >&2 && sleep 2\" ;\n}\n");
    temp.writeFile("site/a.txt");
    temp.writeFile("site/b.txt");
    driver.commandWait = 100ms;
    runRecorder recorder(driver);
    driver.observer = &recorder;
    const runOutcome outcome = driver.cmdSync_Click(request);
    EXPECT_EQ(driver.log(), withRoot("[ ROOT/site ]\r\nsite/\r\n  none \tsleep\t\ta.txt - time out\r\n"
                                     "  none \tsh\t\tb.txt - time out - failure\r\n   - early\r\n\r\n") +
                                logUnderscores + "\r\nprocessing:2files failure:2files");
    const runRecord& record = recorder.record;
    ASSERT_EQ(record.instructions.size(), 1u);
    EXPECT_EQ(record.instructions[0].decidedFolder, temp.path());
    const std::vector<fileRecord>& files = record.instructions[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].file.path, temp / "site/a.txt");
    EXPECT_EQ(files[0].file.relativeName, "site/a.txt");
    EXPECT_EQ(files[0].file.firstTarget, "");
    EXPECT_EQ(files[0].result.words, (std::vector<std::string>{"sleep", "2"}));
    for (const fileRecord& file : files) {
        SCOPED_TRACE(file.file.path);
        EXPECT_EQ(file.result.end, commandEnd::timedOut);
        EXPECT_FALSE(file.result.exitStatus);
        ASSERT_TRUE(file.result.duration);
        EXPECT_GE(*file.result.duration, 100ms);
        EXPECT_LT(*file.result.duration, 1500ms);
    }
    EXPECT_FALSE(files[0].result.succeeded); // how it ends is not known yet
    EXPECT_EQ(files[0].result.captured, "");
    EXPECT_FALSE(files[1].result.succeeded);
    EXPECT_EQ(files[1].result.captured, "early\n");
    EXPECT_EQ(record.examinedCount, 2u);
    EXPECT_EQ(outcome.processedCount, 2u);
    EXPECT_EQ(outcome.succeededCount, 0u);
    EXPECT_FALSE(outcome.succeeded());
}

} // namespace
} // namespace quorba::run
