#include "run/commandPool.h"

#include "tests/support/realRunFixture.h"
#include "run/runRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace quorba::run {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// Real commands over a real folder, run with a chosen number of jobs.
struct parallelRun : realRun {
    parallelRun() { request = requestFor("d.quorba.ini"); }

    void define(const std::string& instructions) { writeDefinition("d.quorba.ini", "[instructions]\n" + instructions); }

    // One run; the report it wrote.
    std::string runWith(std::size_t jobs, int level = 0) {
        driver.jobs = jobs;
        driver.debugLevel = level;
        lastOutcome = driver.cmdSync_Click(request);
        EXPECT_EQ(face.log, driver.log());
        return temp.readFile("app/processing.quorba.log");
    }

    runOutcome lastOutcome;
};

// What a record of a run tells, but for its times: one line per file.
std::string withoutTimes(const runRecord& record) {
    std::ostringstream text;
    text << "examined " << record.examinedCount << "\n";
    for (const instructionRecord& instruction : record.instructions) {
        text << "[" << instruction.decidedFolder << " " << instruction.selectorFolder << "]\n";
        for (const fileRecord& one : instruction.files) {
            const commandResult& r = one.result;
            text << one.file.path << " | " << one.file.relativeName << " | " << one.file.firstTarget.value_or("-")
                 << " | " << one.file.statusFlags << " | " << one.file.commandLine << " | " << int(r.end) << " "
                 << r.succeeded << " " << r.exitStatus.value_or(-1) << " " << r.signal << " | " << r.captured << " | "
                 << r.reason << " | " << r.words.size() << " words" << (r.duration ? " timed" : "") << "\n";
        }
    }
    return text.str();
}

// Each command copies its source to its target after a pause, so that
// commands overlap; "bad" files fail by exit status or by what they write.
const char* mixedInstructions = R"(ROOT/w//*{
  ok*.txt : old none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 0.2 && cp "$0" "$1"' ROOT/w/$@ ROOT/w/$@.out ;
  bad*.txt : old none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 0.1 && echo "$0 went wrong" >&2 && exit 3' $@ ;
  slow*.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 2' ;
  quick*.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) false ;
}
ROOT/v//*{ *.txt : none ( ROOT/v/$@.out : ROOT/v/$@ ) cp ROOT/v/$@ ROOT/v/$@.out ; }
)";

TEST_F(parallelRun, ReportEqualsTheOneJobReport) {
    struct row {
        const char* name;
        std::vector<const char*> files; // in w/
        int level;
        std::chrono::milliseconds wait;
        bool timed = false; // five pauses: with four jobs far quicker than one after another
    };
    const std::array rows{
        row{"successes only", {"ok1.txt", "ok2.txt", "ok3.txt", "ok4.txt", "sub/ok5.txt"}, 0, 10s, true},
        row{"successes and failures",
            {"bad1.txt", "ok1.txt", "bad2.txt", "ok2.txt", "quick.txt", "sub/bad3.txt"},
            0,
            10s},
        row{"failures at level 1", {"ok1.txt", "bad1.txt", "quick.txt", "sub/ok2.txt"}, 1, 10s},
        // A wait that the slow ones outlast by a second, and the others end well within.
        row{"time-outs beside the others", {"slow1.txt", "ok1.txt", "slow2.txt", "bad1.txt", "ok2.txt"}, 0, 1s},
        row{"time-outs at level 1", {"slow1.txt", "ok1.txt", "bad1.txt"}, 1, 1s},
    };
    define(mixedInstructions);
    runRecorder recorder(driver);
    driver.observer = &recorder;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        driver.commandWait = r.wait;
        std::string reports[2];
        std::string records[2];
        steady_clock::duration took[2];
        const std::size_t jobs[2] = {1, 4};
        for (int i = 0; i < 2; ++i) {
            // A file whose earlier command still runs would not start again.
            driver.pastTheirWait().endAll(100ms);
            std::filesystem::remove(temp / "app/d.quorba.failures"); // as a first run
            std::filesystem::remove_all(temp / "w");
            std::filesystem::remove_all(temp / "v");
            for (const char* name : r.files) {
                temp.writeFile(std::string("w/") + name, name, 100);
            }
            temp.writeFile("v/a.txt", "a");
            const auto begun = steady_clock::now();
            reports[i] = runWith(jobs[i], r.level);
            took[i] = steady_clock::now() - begun;
            records[i] = withoutTimes(recorder.record);
            EXPECT_EQ(temp.readFile("w/ok1.out"), "ok1.txt");
            EXPECT_EQ(temp.readFile("v/a.out"), "a");
            EXPECT_FALSE(temp.exists("app/quorba.log.1"));
        }
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_NE(reports[0].find("processing:"), std::string::npos) << reports[0];
        // The record too, file by file, whichever command ended first.
        EXPECT_EQ(records[1], records[0]);
        EXPECT_EQ(recorder.record.instructions.size(), 2u);
        if (r.timed) {
            EXPECT_LT(took[1] * 2, took[0]);
        }
    }
}

TEST_F(parallelRun, DependentFilesWaitForTheCommandsThatMakeThem) {
    // x.a to x.b, then x.b to x.c in a later expression, then x.c, which does
    // not exist before the run, to x.d in a later instruction of the same folder.
    define(R"(ROOT/w//*{
  *.a : old none ( ROOT/w/$@.b : ROOT/w/$@ ) sh -c 'sleep 0.3 && cp "$0" "$1"' ROOT/w/$@ ROOT/w/$@.b ;
  *.b : old none ( ROOT/w/$@.c : ROOT/w/$@ ) sh -c 'sleep 0.3 && cp "$0" "$1"' ROOT/w/$@ ROOT/w/$@.c ;
}
ROOT/w//*{ *.c : none ( ROOT/w/$@.d : ROOT/w/$@ ) sh -c 'sleep 0.1 && cp "$0" "$1"' ROOT/w/$@ ROOT/w/$@.d ; }
)");
    std::string reports[2];
    for (const std::size_t jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(temp / "w");
        temp.writeFile("w/x.a", "new", 300);
        temp.writeFile("w/x.b", "old", 100);
        temp.writeFile("w/other.a", "o", 300); // independent, runs beside the chain
        reports[jobs == 1 ? 0 : 1] = runWith(jobs);
        EXPECT_TRUE(lastOutcome.succeeded());
        EXPECT_EQ(temp.readFile("w/x.d"), "new");
        EXPECT_EQ(temp.readFile("w/x.c"), "new");
    }
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_NE(reports[0].find("processing:4files\r\n"), std::string::npos) << reports[0];
}

TEST_F(parallelRun, LaterInstructionsSeeWhatEarlierCommandsMakeAsWithOneJob) {
    struct row {
        const char* name;
        const char* instructions;
        std::vector<const char*> files; // "name" or "name=time", made anew for each run
        const char* selected;           // the one-job report's count
    };
    // Each *.c takes a while to become its *.o, so that with jobs the commands
    // of the first instruction still run when the second begins.
    const std::array rows{
        // With one job the first .o makes the program and every later one is older.
        row{"the *.o files of two folders into one program",
            R"(ROOT/w//*{ *.c : old none ( ROOT/w/$@.o : ROOT/w/$@ ) sh -c 'sleep 0.3 && cp "$0" "$1"' ROOT/w/$@ ROOT/w/$@.o ; }
ROOT/w/*{ *.o : old none ( ROOT/prog : ROOT/w/$@ ) sh -c 'cat "$0" >> "$1"' ROOT/w/$@ ROOT/prog ; }
)",
            {"w/x/a.c", "w/x/b.c", "w/y/c.c", "w/y/d.c"},
            "processing:5files\r\n"},
        // The source of the second instruction's file is the command's second target, elsewhere.
        row{"a source that an earlier command makes as its second target",
            R"(ROOT/w//*{ *.c : old none ( ROOT/w/$@.o ROOT/d/$@.dep : ROOT/w/$@ ) sh -c 'sleep 0.3 && cp "$0" "$1" && cp "$0" "$2"' ROOT/w/$@ ROOT/w/$@.o ROOT/d/$@.dep ; }
ROOT/p//*{ *.txt : old ( ROOT/p/$@.out : ROOT/d/a.dep ) cp ROOT/d/a.dep ROOT/p/$@.out ; }
)",
            {"w/a.c", "d/keep", "p/x.txt", "p/x.out"},
            "processing:2files\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        define(r.instructions);
        std::string reports[2];
        for (const std::size_t jobs : {1u, 8u}) {
            SCOPED_TRACE(jobs);
            for (const char* made : {"w", "d", "p", "prog"}) {
                std::filesystem::remove_all(temp / made);
            }
            for (const char* name : r.files) {
                temp.writeFile(name, "o", 100);
            }
            reports[jobs == 1 ? 0 : 1] = runWith(jobs);
            EXPECT_TRUE(lastOutcome.succeeded());
        }
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_NE(reports[0].find(r.selected), std::string::npos) << reports[0];
    }
}

TEST_F(parallelRun, CancelWaitsForTheRunningCommandsAndStartsNoMore) {
    define("ROOT/w//*{ *.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 0.4 && touch \"$0\"' ROOT/w/$@.out ; }");
    for (int i = 1; i <= 8; ++i) {
        temp.writeFile("w/f" + std::to_string(i) + ".txt");
    }
    face.onYield = [&](std::size_t) {
        if (driver.running() && !driver.stopRequested && driver.counts.processedCount() == 3) {
            driver.cmdSync_Click(request); // the third file's line is written: its command still starts
        }
    };
    const std::string report = runWith(4);
    EXPECT_TRUE(lastOutcome.stopped);
    EXPECT_EQ(report, withRoot("[ ROOT/w//* ]\r\n/\r\n"
                               "  none \tsh\t\tf1.txt\r\n  none \tsh\t\tf2.txt\r\n  none \tsh\t\tf3.txt\r\n\r\n" +
                               std::string(64, '_') + "\r\nprocessing:3files\r\n"));
    // Each started command ran to its end before the summary.
    for (const char* name : {"f1", "f2", "f3"}) {
        EXPECT_TRUE(temp.exists(std::string("w/") + name + ".out")) << name;
    }
    EXPECT_FALSE(temp.exists("w/f4.out"));
}

TEST_F(parallelRun, FailureHandlerStopsTheRunAfterTheRunningCommands) {
    define("ROOT/w//*{ *.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 0.3 && touch \"$0\"' ROOT/w/$@.out ; }");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        temp.writeFile(std::string("w/") + name);
    }
    // The second command's own output file cannot be made: a folder holds its name.
    temp.makeFolder("app/quorba.log.2");
    runRecorder recorder(driver);
    driver.observer = &recorder;
    const std::string report = runWith(2);
    ASSERT_EQ(face.failures.size(), 1u);
    EXPECT_EQ(face.failures[0].rfind(withRoot("cannot create ROOT/app/quorba.log.2: "), 0), 0u) << face.failures[0];
    EXPECT_NE(face.failures[0].find("strnameFile:b.txt"), std::string::npos) << face.failures[0];
    EXPECT_TRUE(lastOutcome.failureShown);
    // The first command still ends in the log, b has its line only, c is never looked at.
    EXPECT_EQ(report, withRoot("[ ROOT/w//* ]\r\n/\r\n  none \tsh\t\ta.txt\r\n  none \tsh\t\tb.txt\r\n" +
                               std::string(64, '_') + "\r\nprocessing:2files failure:1files\r\n"));
    EXPECT_TRUE(temp.exists("w/a.out"));
    EXPECT_FALSE(temp.exists("w/c.out"));
    // a ended after b's failure: its result is still a's, and b ran nothing.
    ASSERT_EQ(recorder.record.instructions.size(), 1u);
    const std::vector<fileRecord>& files = recorder.record.instructions[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].result.end, commandEnd::succeeded);
    EXPECT_TRUE(files[0].result.duration);
    EXPECT_EQ(files[1].result.end, commandEnd::notRun);
    EXPECT_EQ(files[1].result.words.front(), "sh");
}

TEST_F(parallelRun, EachCommandHasItsOwnWaitAndOutputFile) {
    define(R"(ROOT/w//*{
  a.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'sleep 0.4 && echo a >&2' ;
  b.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sh -c 'echo b >&2' ;
  h*.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) sleep 3 ;
  q*.txt : none ( ROOT/w/$@.out : ROOT/w/$@ ) true ;
}
)");
    temp.writeFile("w/a.txt");
    temp.writeFile("w/b.txt");
    const std::string both = runWith(2);
    EXPECT_NE(both.find("a.txt - failure\r\n   - a\r\n  none \tsh\t\tb.txt - failure\r\n   - b\r\n"), std::string::npos)
        << both;
    // The shared output file holds what the last command to end wrote, not the last to start.
    EXPECT_EQ(temp.readFile("app/quorba.log"), "a\n");
    for (const char* leftover : {"app/quorba.log.1", "app/quorba.log.2"}) {
        EXPECT_FALSE(temp.exists(leftover)) << leftover;
    }

    // Two commands past their wait free their slots: the quick ones run while they go on.
    std::filesystem::remove_all(temp / "w");
    for (const char* name : {"h1.txt", "h2.txt", "q1.txt", "q2.txt", "q3.txt"}) {
        temp.writeFile(std::string("w/") + name);
    }
    driver.commandWait = 500ms;
    const auto begun = steady_clock::now();
    const std::string report = runWith(2);
    EXPECT_LT(steady_clock::now() - begun, 2s);
    EXPECT_NE(report.find("h1.txt - time out\r\n  none \tsleep\t\th2.txt - time out\r\n  none \ttrue\t\tq1.txt\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("processing:5files failure:2files\r\n"), std::string::npos) << report;
}

// A file whose command outlived its wait starts no second command beside it
// in a later run of the same driver: that run's wait goes to the first one.
TEST_F(parallelRun, AFileWhoseCommandStillRunsIsNotStartedAgain) {
    define("ROOT/w//*{ *.txt : none ( ROOT/w/$@.out : ) sh ROOT/late.sh ; }");
    temp.writeFile("late.sh", withRoot("echo start >> ROOT/starts\n"
                                       "mkdir ROOT/busy || echo twice >> ROOT/starts\n"
                                       "sleep 2.5\n"
                                       "rmdir ROOT/busy\n"));
    temp.writeFile("w/a.txt");
    driver.commandWait = 1s;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_NE(runWith(1).find("a.txt - time out\r\n"), std::string::npos);
        EXPECT_EQ(driver.pastTheirWait().count(), 1u);
    }
    EXPECT_EQ(temp.readFile("starts"), "start\n");
    driver.pastTheirWait().endAll(100ms);
    EXPECT_EQ(driver.pastTheirWait().count(), 0u);
}

// "( : )" gives an empty target and source: they name no file, so nothing waits for them.
TEST_F(parallelRun, CommandsWithoutATargetRunSideBySide) {
    define("ROOT/w//*{ *.txt : none ( : ) sleep 0.5 ; }");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        temp.writeFile(std::string("w/") + name);
    }
    const auto begun = steady_clock::now();
    const std::string report = runWith(4);
    EXPECT_LT(steady_clock::now() - begun, 1500ms);
    EXPECT_NE(report.find("processing:4files\r\n"), std::string::npos) << report;
}

TEST_F(parallelRun, PathKeysCompareWhatNamesTheSameFile) {
    driver.jobs = 4;
    commandPool pool(driver);
    const std::string here = platform::realSystem().currentFolder().value();
    struct row {
        const char* path;
        std::string key;
    };
    const std::array rows{
        row{"/a/b/c.o", "/a/b/c.o"}, row{"/a//b/./c.o", "/a/b/c.o"},   row{"/a/x/../b/c.o", "/a/b/c.o"},
        row{"c.o", here + "/c.o"},   row{"./d/../c.o", here + "/c.o"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(pool.pathKey(r.path), r.key) << r.path;
    }
}

} // namespace
} // namespace quorba::run
