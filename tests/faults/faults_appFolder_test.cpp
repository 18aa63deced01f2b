/*
 * Drives the quorba program through the faultRun fixture with an application folder that is broken
 * in one way per table row, and checks what the run says and leaves behind. The first table breaks
 * writing, the second breaks listing or reading. Each test builds a healthy tree first and calls
 * the row's setUp last, because setUp takes away permissions or replaces files that the building
 * steps need. Text holding "@R" goes through expected() before it is used or compared. The second
 * test calls launch() itself, so it also fills the before and after snapshots around that call.
 */
#include "tests/faults/faultFixture.h"

#include <chrono>
#include <filesystem>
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
    // Permission rows need this, since root is not held back by mode bits.
    bool asNobody;
    int files;          // tree/f0.txt ...
    const char* script; // bin/run.sh, given the file's relative path
    std::size_t failed; // of the files, all processed
    bool reportWritten;
    // Each piece must be found; an empty list demands an empty standard error instead.
    std::vector<const char*> errHolds; // pieces of standard error ("@R" allowed)
    // Paths relative to the root that may change beyond the output file and the report, such as
    // the target folder of a command that fails halfway.
    std::vector<std::string> mayTouch;
};

const char* const earlierReport = "the report of an earlier run\r\n";

// Ownership is handed over first and the folder itself then taken back by root. With mode 0555
// nobody can enter and list it, but cannot create, rename or remove an entry.
void readOnlyApp(faultRun& run) {
    run.giveToNobody();
    ::chown(run.app().c_str(), 0, 0);
    ::chmod(run.app().c_str(), 0555);
}

// The test has already written an earlier report as a plain file, which must go before a folder
// can take its name.
void logFilesAsFolders(faultRun& run) {
    ::unlink((run.folder / "app/processing.quorba.log").c_str());
    run.folder.makeFolder("app/quorba.log");
    run.folder.makeFolder("app/processing.quorba.log");
}

// The sizes decide which write fails. For the captured output, one command writes 1048576 bytes
// against a limit of 65536. For the report only, each command writes 300 digits plus CR LF, 302
// bytes, which fits under 16384, but 60 of them make 18120 bytes in the report, which does not.
// For the command's own target, 102400 bytes exceed 16384 while the report stays small, so it is
// written and standard error stays empty.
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

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the row's raw
// bytes.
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
    // No row creates anything below @R/none, so the target is missing for each file and the number
    // processed equals row.files.
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh $@ ; }\n");
    writeScript("run.sh", row.script);
    folder.writeFile("app/processing.quorba.log", earlierReport);
    // A row with nullptr holds an empty std::function, and calling that would throw.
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
    // The comparison makes sense only while a regular file stands at the report's name; in
    // LogFilesAreFolders a folder does, and there is no earlier text to read.
    if (!row.reportWritten && after.count("app/processing.quorba.log") != 0 &&
        after.at("app/processing.quorba.log").find(" file ") != std::string::npos) {
        EXPECT_EQ(report(), earlierReport) << "the earlier report was lost";
    }
    expectTouchedOnly(row.mayTouch);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, ApplicationFolderFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<appFolderRow>& row) { return std::string(row.param.name); });

// The application folder cannot be listed or a definition cannot be read:
// an error with the system's reason and status 2, never an empty folder or
// an empty definition, and nothing of the definition runs.
struct readRow {
    const char* name;
    std::function<void(faultRun&)> setUp; // after the definition and the tree
    std::vector<std::string> arguments;   // "@R" allowed
    bool asNobody;
    // Counts all descriptors of the process: with the three standard streams open, a limit of 4
    // leaves one free.
    std::optional<unsigned long long> openFileLimit;
    std::vector<std::string> errHolds; // pieces of standard error ("@R" allowed), one of them at least
};

void unlistableApp(faultRun& run) {
    run.giveToNobody();
    ::chmod(run.app().c_str(), 0300); // entering and writing allowed, listing not
}

// Mode 0 shuts out even the owner, but not root, so rows using this set asNobody.
void unreadableDefinition(faultRun& run) {
    run.giveToNobody();
    ::chmod((run.app() + "/faults.quorba.ini").c_str(), 0);
}

// Defined above readRows because the table copies these lists during initialization, which follows
// the order in the file.
const std::vector<std::string> syncApp{"--sync", "--app-dir", "@R/app"};
const std::vector<std::string> syncNoWait{"--sync", "--no-wait", "--app-dir", "@R/app"};

// Rows without a setUp get their fault from the arguments or the descriptor limit: @R/none is
// never created, and @R/tree/f.txt is the file the test writes.
const readRow readRows[] = {
    {"UnlistableFolderSync", unlistableApp, syncApp, true, std::nullopt, {"cannot list @R/app: Permission denied"}},
    {"UnlistableFolderList",
     unlistableApp,
     {"--list", "--app-dir", "@R/app"},
     true,
     std::nullopt,
     {"cannot list @R/app: Permission denied"}},
    {"UnlistableFolderCheck",
     unlistableApp,
     {"--check", "--app-dir", "@R/app"},
     true,
     std::nullopt,
     {"cannot list @R/app: Permission denied"}},
    {"MissingFolderSync",
     nullptr,
     {"--sync", "--app-dir", "@R/none"},
     false,
     std::nullopt,
     {"the application folder @R/none does not exist"}},
    {"MissingFolderList",
     nullptr,
     {"--list", "--app-dir", "@R/none"},
     false,
     std::nullopt,
     {"the application folder @R/none does not exist"}},
    {"FileForTheFolder",
     nullptr,
     {"--list", "--app-dir", "@R/tree/f.txt"},
     false,
     std::nullopt,
     {"the application folder @R/tree/f.txt is not a folder"}},
    {"UnreadableDefinitionSync",
     unreadableDefinition,
     syncApp,
     true,
     std::nullopt,
     {"cannot read @R/app/faults.quorba.ini: Permission denied"}},
    {"UnreadableDefinitionWatch",
     unreadableDefinition,
     {"--watch", "--app-dir", "@R/app"},
     true,
     std::nullopt,
     {"cannot read @R/app/faults.quorba.ini: Permission denied"}},
    // Each limit meets a different first failure (the listing, the
    // definition, the definition inside the run); each is told.
    {"TooManyOpenFiles4", nullptr, syncNoWait, false, 4, {"Too many open files"}},
    {"TooManyOpenFiles5", nullptr, syncNoWait, false, 5, {"Too many open files"}},
    {"TooManyOpenFiles6", nullptr, syncNoWait, false, 6, {"Too many open files"}},
};

void PrintTo(const readRow& row, std::ostream* out) { *out << row.name; }

class ApplicationFolderReadFaults : public faultRun, public ::testing::WithParamInterface<readRow> {};

TEST_P(ApplicationFolderReadFaults, AreErrorsWithTheReasonAndNothingRuns) {
    const readRow& row = GetParam();
    if (row.asNobody && cannotRunAsNobody()) {
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    if (row.openFileLimit) {
        GTEST_SKIP() << "the sanitizers' own reports need descriptors beyond the limit";
    }
#endif
    writeFile("tree/f.txt", "f");
    // Both commands leave a witness, begun or ran, so a run that got past the error shows which
    // stage it reached.
    writeDefinition("[command]\nbegin=touch @R/begun\n[instructions]\n@R/tree { *.txt : none ( @R/out/$@ : ) "
                    "touch @R/ran ; }\n");
    if (row.setUp) {
        row.setUp(*this);
    }
    launchOptions options;
    for (const std::string& argument : row.arguments) {
        options.arguments.push_back(expected(argument));
    }
    options.asNobody = row.asNobody;
    options.openFileLimit = row.openFileLimit;
    options.workingFolder = root();
    options.limit = std::chrono::seconds(30);
    // Taken after setUp, so that the row's own changes of owner and mode do not count as the
    // run's.
    before = snapshotOf(root());
    const launchOutcome outcome = launch(options);
    after = snapshotOf(root());

    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.out << outcome.err;
    // One match is enough, but a row with an empty list would fail here.
    bool told = false;
    for (const std::string& piece : row.errHolds) {
        told = told || outcome.err.find(expected(piece)) != std::string::npos;
    }
    EXPECT_TRUE(told) << "standard error:\n" << outcome.err;
    // That message would mean the failed listing had been taken for an empty folder.
    EXPECT_EQ(outcome.err.find("no definition"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "begun")) << "the begin command ran";
    EXPECT_FALSE(std::filesystem::exists(folder / "ran")) << "a file command ran";
    expectTouchedOnly({});
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplicationFolderReadFaults, ::testing::ValuesIn(readRows),
                         [](const ::testing::TestParamInfo<readRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorba::testing
