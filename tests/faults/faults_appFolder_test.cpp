#include "tests/faults/faultFixture.h"

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

// The application folder cannot take the output file or the report, or the
// disk fills up (a file-size limit on quorba and, inherited, its commands):
// each failure is told clearly, the run still ends idle with its summary,
// an earlier report is never lost and no half-written file stays behind.
struct appFolderRow {
    const char* name;
    std::function<void(faultRun&)> setUp; // after the tree, the script and the earlier report
    std::optional<unsigned long long> fileSizeLimit;
    bool asNobody;
    int files;          // tree/f0.txt ...
    const char* script; // bin/run.sh, given the file's relative path
    std::size_t failed; // of the files, all processed
    bool reportWritten;
    std::vector<const char*> errHolds; // pieces of standard error ("@R" allowed)
    std::vector<std::string> mayTouch;
};

const char* const earlierReport = "the report of an earlier run\r\n";

void readOnlyApp(faultRun& run) {
    run.giveToNobody();
    ::chown(run.app().c_str(), 0, 0);
    ::chmod(run.app().c_str(), 0555);
}

void logFilesAsFolders(faultRun& run) {
    ::unlink((run.folder / "app/processing.quorba.log").c_str());
    run.folder.makeFolder("app/quorba.log");
    run.folder.makeFolder("app/processing.quorba.log");
}

const appFolderRow rows[] = {
    {"ReadOnlyApplicationFolder",
     readOnlyApp,
     std::nullopt,
     true,
     1,
     "exit 0",
     1,
     false,
     {"cannot create @R/app/quorba.log", "@R/app/processing.quorba.log"},
     {}},
    {"LogFilesAreFolders",
     logFilesAsFolders,
     std::nullopt,
     false,
     1,
     "exit 0",
     1,
     false,
     {"cannot create @R/app/quorba.log", "@R/app/processing.quorba.log"},
     {}},
    {"DiskFullForTheCapturedOutput",
     nullptr,
     64 * 1024,
     false,
     1,
     "head -c 1048576 /dev/zero | tr '\\000' e >&2",
     1,
     false,
     {"@R/app/processing.quorba.log"},
     {}},
    {"DiskFullForTheReportOnly",
     nullptr,
     16 * 1024,
     false,
     60,
     "printf '%0300d\\r\\n' 0 >&2",
     60,
     false,
     {"@R/app/processing.quorba.log"},
     {}},
    {"DiskFullForACommandsOwnTarget",
     nullptr,
     16 * 1024,
     false,
     1,
     "mkdir -p \"$(dirname @R/out/$1)\" && head -c 102400 /dev/zero > @R/out/$1",
     1,
     true,
     {},
     {"out/"}},
};

void PrintTo(const appFolderRow& row, std::ostream* out) { *out << row.name; }

class ApplicationFolderFaults : public faultRun, public ::testing::WithParamInterface<appFolderRow> {};

TEST_P(ApplicationFolderFaults, FailuresAreToldAndTheRunEndsIdle) {
    const appFolderRow& row = GetParam();
    if (row.asNobody && cannotRunAsNobody()) {
        return;
    }
    for (int i = 0; i < row.files; ++i) {
        writeFile("tree/f" + std::to_string(i) + ".txt", "f");
    }
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh $@ ; }\n");
    writeScript("run.sh", row.script);
    folder.writeFile("app/processing.quorba.log", earlierReport);
    if (row.setUp) {
        row.setUp(*this);
    }
    launchOptions options;
    options.asNobody = row.asNobody;
    options.fileSizeLimit = row.fileSizeLimit;
    options.limit = std::chrono::seconds(60);
    const launchOutcome outcome = sync(options);

    const std::size_t processed = static_cast<std::size_t>(row.files);
    expectIdleEnd(outcome, processed, row.failed, -1, row.reportWritten);
    for (const char* piece : row.errHolds) {
        EXPECT_NE(outcome.err.find(expected(piece)), std::string::npos) << "no \"" << piece << "\" in:\n"
                                                                        << outcome.err;
    }
    if (row.errHolds.empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    if (!row.reportWritten && after.count("app/processing.quorba.log") != 0 &&
        after.at("app/processing.quorba.log").find(" file ") != std::string::npos) {
        EXPECT_EQ(report(), earlierReport) << "the earlier report was lost";
    }
    expectTouchedOnly(row.mayTouch);
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplicationFolderFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<appFolderRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorba::testing
