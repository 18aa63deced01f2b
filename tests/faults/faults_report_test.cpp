#include "tests/faults/faultFixture.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

using nlohmann::json;

// Where --report-json points decides how it is written: a missing or regular
// file is replaced through a new one, a FIFO or a device is written straight
// into, "-" is standard output (the log then going to standard error), and
// anything else is refused before any command runs. Nothing at the path ever
// changes its kind.
struct reportRow {
    const char* name;
    std::function<void(faultRun&)> setUp; // makes what stands at @R/report
    const char* path;                     // "@R" allowed
    bool asNobody;
    bool needsRoot;
    const char* refusal; // non-null: standard error holds it, exit 2, nothing ran
};

std::string at(const faultRun& run, const char* relative) { return run.folder / relative; }

void device(faultRun& run) { ::mknod(at(run, "report").c_str(), S_IFCHR | 0666, ::makedev(1, 3)); }
void folder(faultRun& run) { run.folder.makeFolder("report"); }
void linkToAFile(faultRun& run) {
    run.writeFile("real.json", "{}");
    std::filesystem::create_symlink(at(run, "real.json"), at(run, "report"));
}
void danglingLink(faultRun& run) { std::filesystem::create_symlink(at(run, "nowhere"), at(run, "report")); }

const reportRow rows[] = {
    {"CharacterDevice", device, "@R/report", false, true, nullptr},
    {"StandardOutputLinkAsNobody", nullptr, "/dev/stdout", true, false, nullptr},
    {"Dash", nullptr, "-", false, false, nullptr},
    {"Folder", folder, "@R/report", false, false, "cannot write @R/report: Is a directory"},
    {"LinkToARegularFile", linkToAFile, "@R/report", false, false,
     "cannot write @R/report: it is a symbolic link to a regular file"},
    {"DanglingLink", danglingLink, "@R/report", false, false,
     "cannot write @R/report: it is a symbolic link that leads nowhere"},
};

void PrintTo(const reportRow& row, std::ostream* out) { *out << row.name; }

class ReportFaults : public faultRun, public ::testing::WithParamInterface<reportRow> {
protected:
    void writeTouchingDefinition() {
        writeFile("tree/a.txt", "a");
        writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/$@.done : ) touch @R/$@.done ; }\n");
    }
};

TEST_P(ReportFaults, ReportGoesWhereItsPathAllowsOrTheRunIsRefused) {
    const reportRow& row = GetParam();
    if ((row.asNobody && cannotRunAsNobody()) || (row.needsRoot && ::geteuid() != 0)) {
        GTEST_SKIP() << "needs root or the user nobody";
    }
    writeTouchingDefinition();
    if (row.setUp) {
        row.setUp(*this);
    }
    if (row.asNobody) {
        giveToNobody();
    }
    launchOptions options;
    options.asNobody = row.asNobody;
    const launchOutcome outcome = sync(options, {"--report-json", expected(row.path)});

    if (row.refusal) {
        EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(expected(row.refusal)), std::string::npos) << outcome.err;
        EXPECT_FALSE(folder.exists("tree/a.done")) << "a command ran before the refusal";
        expectTouchedOnly({});
        return;
    }
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_TRUE(folder.exists("tree/a.done"));
    const std::string name = row.name;
    if (name == "CharacterDevice") {
        struct stat status {};
        ASSERT_EQ(::lstat(at(*this, "report").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced";
        EXPECT_EQ(outcome.err, "");
    } else if (name == "Dash") {
        // The report alone on standard output, the log on standard error.
        const json report = json::parse(outcome.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << outcome.out;
        EXPECT_EQ(report["summary"]["processed"], 1);
        EXPECT_TRUE(outcome.err.ends_with("\n" + summary(1))) << outcome.err;
        EXPECT_FALSE(folder.exists("-"));
    } else {
        // Through the link into the pipe the log goes to as well: the log, then the report.
        const std::size_t brace = outcome.out.find("\n{");
        ASSERT_NE(brace, std::string::npos) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.substr(0, brace + 1).find(summary(1)), std::string::npos);
        EXPECT_FALSE(json::parse(outcome.out.substr(brace + 1), nullptr, false).is_discarded());
    }
    expectTouchedOnly({"tree/a.done", "report"});
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<reportRow>& row) { return std::string(row.param.name); });

// A FIFO gets the report written into it, for a reader that was there first.
TEST_F(ReportFaults, FifoIsWrittenIntoAndStaysAFifo) {
    writeTouchingDefinition();
    const std::string fifo = at(*this, "report");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const launchOutcome outcome = sync({}, {"--report-json", fifo});
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);

    expectIdleEnd(outcome, 1, 0);
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
    const json report = json::parse(got, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << got;
    EXPECT_EQ(report["summary"]["processed"], 1);
}

// A run killed half-way leaves no earlier run's reports in place that a
// script could take for its own: the JSON report says the run is still
// running and whose it is, the run report's name holds nothing; the next
// run leaves no trace of the earlier report behind.
TEST_F(ReportFaults, KilledRunLeavesNoEarlierReportAsItsOwn) {
    writeFile("tree/a.txt", "a");
    writeHoldScript();
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/$@.done : ) sh @R/bin/hold.sh ; }\n");
    const std::string earlierLog = "[ an earlier run ]\r\n";
    writeFile("app/processing.quorba.log", earlierLog);
    writeFile("report.json", R"({"quorbaReport": 1, "summary": {"processed": 7}})");
    launchOptions options;
    options.arguments = {"--sync", "--app-dir", app(), "--report-json", at(*this, "report.json")};
    quorbaProcess run(options);
    const int runId = run.id();
    ASSERT_TRUE(waitForFile(folder / "holding"));
    ::kill(runId, SIGKILL);
    const launchOutcome outcome = run.finish();
    writeFile("release");
    // The killed run's command runs on; it is waited for, so that it ends inside the test.
    ASSERT_TRUE(waitForFile(folder / "released"));

    EXPECT_EQ(outcome.signal, SIGKILL);
    const json written = json::parse(folder.readFile("report.json"), nullptr, false);
    ASSERT_FALSE(written.is_discarded());
    EXPECT_EQ(written.value("state", ""), "running");
    EXPECT_EQ(written.value("pid", 0), runId);
    EXPECT_FALSE(written.contains("summary"));
    EXPECT_FALSE(folder.exists("app/processing.quorba.log")) << "the earlier run report is still in place";

    writeScript("hold.sh", "exit 0");
    expectIdleEnd(sync({}, {"--report-json", at(*this, "report.json")}), 1, 0);
    EXPECT_EQ(json::parse(folder.readFile("report.json")).value("state", ""), "finished");
    EXPECT_FALSE(folder.exists("app/.processing.quorba.log.earlier"));
    expectTouchedOnly({"report.json", "app/.processing.quorba.log.earlier"});
}

} // namespace
} // namespace quorba::testing
