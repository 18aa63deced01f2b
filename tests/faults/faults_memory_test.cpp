#include "tests/faults/faultFixture.h"

#include <cstdlib>
#include <string>

namespace quorba::testing {
namespace {

// 41 lines that double at each step: the value of p0 would be 2^40 bytes.
std::string doublingChain() {
    std::string text = "[parameters]\n";
    for (int i = 0; i < 40; ++i) {
        text += "p" + std::to_string(i) + "=$(p" + std::to_string(i + 1) + ")$(p" + std::to_string(i + 1) + ")\n";
    }
    return text + "p40=x\n[instructions]\n@R/tree { *.txt : none ( @R/none/$(p0) : ) true ; }\n";
}

using MemoryFaults = faultRun;

// The run stops at the bound with a message naming the parameter, runs
// nothing, still writes its summary and report, and ends with status 2.
TEST_F(MemoryFaults, DoublingParametersStopTheRunAtTheBound) {
    writeFile("tree/a.txt", "a");
    writeDefinition(doublingChain());
    launchOptions options;
    options.limit = std::chrono::seconds(60);
    const launchOutcome outcome = sync(options);

    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_TRUE(outcome.out.ends_with("processing:0files\n")) << outcome.out;
    EXPECT_TRUE(report().ends_with("processing:0files\r\n")) << report();
    EXPECT_NE(outcome.err.find("the value of $(p0) grows by more than 64 MiB when $(p23) is put in: nothing is run"),
              std::string::npos)
        << outcome.err;
    EXPECT_LT(outcome.took, std::chrono::seconds(20));
    expectTouchedOnly({});
}

// --check gives an error at the line of that parameter, as quickly.
TEST_F(MemoryFaults, DoublingParametersAreAnErrorOfTheCheck) {
    writeDefinition(doublingChain());
    const launchOutcome outcome = runQuorba({"--check", "--app-dir", app()});
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_NE(outcome.out.find("faults.quorba.ini:2:1: error: the value of \"$(p0)\" grows by more than 64 MiB when "
                               "\"$(p23)\" is put in"),
              std::string::npos)
        << outcome.out;
    EXPECT_LT(outcome.took, std::chrono::seconds(20));
}

// Memory that runs out is told and ends the program with status 2, not an
// abort. The sanitizers reserve more address space than any such limit.
TEST_F(MemoryFaults, RunningOutOfMemoryIsToldPlainly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot hold under the address sanitizer";
#else
    std::string definition = "[instructions]\n";
    for (int i = 0; i < 400000; ++i) {
        definition += root() + "/tree { *.x" + std::to_string(i) + " : none ( " + root() + "/none/$@ : ) true ; }\n";
    }
    writeDefinition(definition);
    launchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -v 60000 && exec \"$0\" --check --app-dir \"$1\"", quorbaBinary(), app()};
    const launchOutcome outcome = launch(options);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_EQ(outcome.err, "quorba: out of memory while checking the definitions\n");
#endif
}


// A run's peak (KiB), as /usr/bin/time tells it: the process it starts is
// forked from a small one, whereas a process forked from this test starts
// with the test's own memory counted in its peak. ASan's quarantine is off,
// where there is one: freed memory held back would count as kept.
long peakOf(faultRun& run, std::vector<std::string> arguments) {
    const std::string peakFile = run.root() + "/peak";
    launchOptions options;
    options.program = "/usr/bin/time";
    options.arguments = {"-f", "%M", "-o", peakFile, quorbaBinary(), "--sync", "--app-dir", run.app(), "--walkers", "1"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0"}};
    const launchOutcome outcome = launch(options);
    EXPECT_EQ(outcome.signal, 0) << outcome.err;
    EXPECT_FALSE(outcome.killedAtLimit);
    const std::string told = run.folder.readFile("peak");
    const long peak = std::atol(told.substr(told.rfind('\n', told.size() - 2) + 1).c_str());
    EXPECT_GT(peak, 0) << told;
    return peak;
}

// A long command (here 1 MiB, a parameter's value) costs the same however
// many files run it: neither the JSON report nor the log keeps a copy per
// file. Before, 40 files of an 8 MiB command took about 1 GB more than one.
TEST_F(MemoryFaults, ALongCommandIsNotKeptOncePerFile) {
    constexpr std::size_t commandBytes = 1u << 20;
    writeDefinition("[parameters]\nbig=" + std::string(commandBytes, 'x') +
                    "\n[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) true $(big) $@ ; }\n");
    struct row {
        const char* name;
        std::vector<std::string> arguments;
    };
    const row rows[] = {
        {"runs that cannot start, with the JSON report", {"--report-json", root() + "/report.json"}},
        {"level 3 with the JSON report", {"--level", "3", "--report-json", root() + "/report.json"}},
        {"level 3, four jobs", {"--level", "3", "-j", "4"}},
    };
    writeFile("tree/f0.txt");
    std::vector<long> oneFile;
    for (const row& r : rows)
        oneFile.push_back(peakOf(*this, r.arguments));
    for (int i = 1; i < 40; ++i)
        writeFile("tree/f" + std::to_string(i) + ".txt");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const long manyFiles = peakOf(*this, rows[i].arguments);
        EXPECT_LT(manyFiles, oneFile[i] + long{4 * commandBytes / 1024}) << "one file: " << oneFile[i] << " KiB";
    }
}

// The JSON report of many files costs little beside the run without it.
// Before, 20,000 files took about 90 MB with it against 8 MB without.
TEST_F(MemoryFaults, TheJsonReportOfManyFilesIsNotHeldWhole) {
    for (int part = 0; part < 20; ++part)
        for (int file = 0; file < 1000; ++file)
            writeFile("tree/d" + std::to_string(part) + "/f" + std::to_string(file) + ".txt");
    writeDefinition("[instructions]\n@R/tree//* { *.txt : none ( @R/none/$@ : ) true $@ ; }\n");
    const long without = peakOf(*this, {"--level", "2"});
    const long with = peakOf(*this, {"--level", "2", "--report-json", root() + "/report.json"});
    EXPECT_LT(with, without * 3 / 2) << "without: " << without << " KiB";
    EXPECT_TRUE(folder.readFile("report.json").ends_with("}\n"));
}

// Each row: one file with the JSON report and a value of commandBytes in
// the command costs, beside the same run with a one-byte value, under times
// the command at each level.
void expectFewCopies(faultRun& run, std::size_t commandBytes, const std::vector<std::pair<const char*, double>>& rows) {
    run.writeFile("tree/f0.txt");
    const auto definitionWith = [&](std::size_t valueBytes) {
        run.writeDefinition("[parameters]\nbig=" + std::string(valueBytes, 'x') +
                            "\n[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) true $(big) $@ ; }\n");
    };
    for (const auto& [level, times] : rows) {
        SCOPED_TRACE(std::string("level ") + level);
        const std::vector<std::string> arguments = {"--level", level, "--report-json", run.root() + "/report.json"};
        definitionWith(1);
        const long shortValue = peakOf(run, arguments);
        definitionWith(commandBytes);
        const long longValue = peakOf(run, arguments);
        EXPECT_LT(double(longValue - shortValue), times * double(commandBytes / 1024))
            << "short value: " << shortValue << " KiB, long: " << longValue << " KiB";
    }
}

// Reading, checking, filling in, splitting and showing a long command keep
// few copies of it at a time: one file with the JSON report costs, beside the
// same run with a short value, under 5 times the command at level 0 and under
// 6 times at level 3, which also shows the line. Before: 8 and 9 times (15 at
// level 3 once): the parser copied each instruction's text whole and grew
// the copy by doubling, the checker copied each parsed command twice and
// held its own values beside the run's, each value was copied to be expanded
// with nothing to put in, the words were copied for the start and for the
// report, a long word was copied from the split line into the file's words,
// and the level-3 line was made visible whole and gathered once more for the
// report file.
TEST_F(MemoryFaults, ALongCommandIsCopiedFewTimes) { expectFewCopies(*this, 4u << 20, {{"0", 5}, {"3", 6}}); }

// A command too long for the allocator to keep in its own heap (here 36
// MiB: every copy is mapped and unmapped on its own, so the peak counts the
// copies alive at once) is held at most three times at level 0 and four at
// level 3, beside the same run with a short value. Before: seven times at
// both, then four and five (the check held its values beside the run's
// table, the substituted text and each line's substituted piece; a long
// word was copied from the split into the file's words).
TEST_F(MemoryFaults, ACommandPastTheAllocatorsHeapIsHeldThreeTimesAtMost) {
    expectFewCopies(*this, 36u << 20, {{"0", 3.5}, {"3", 4.5}});
}

} // namespace
} // namespace quorba::testing
