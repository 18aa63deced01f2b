#include "tests/faults/faultFixture.h"

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

// The run lock never fails open: whatever stands at its name, a second run
// either gets the lock, waits for it, or is refused with the reason; it never
// goes on unlocked.
struct lockRow {
    const char* name;
    std::function<void(faultRun&)> makeLock; // what stands at app/.quorba.lock
    bool asNobody;
    const char* reason; // in the refusal on standard error
};

std::string lockPath(const faultRun& run) { return run.folder / "app/.quorba.lock"; }

void danglingLink(faultRun& run) { std::filesystem::create_symlink(run.folder / "nowhere", lockPath(run)); }
void linkToAFile(faultRun& run) {
    run.writeFile("elsewhere.lock");
    std::filesystem::create_symlink(run.folder / "elsewhere.lock", lockPath(run));
}
void folderAtTheName(faultRun& run) { run.folder.makeFolder("app/.quorba.lock"); }
void fifoAtTheName(faultRun& run) { ::mkfifo(lockPath(run).c_str(), 0666); }
// Made by another user's run under umask 077 (as older versions made it).
void othersPrivateLock(faultRun& run) {
    run.writeFile("app/.quorba.lock");
    run.giveToNobody();
    ::chown(lockPath(run).c_str(), 0, 0);
    ::chmod(lockPath(run).c_str(), 0600);
}

const lockRow rows[] = {
    {"DanglingLink", danglingLink, false, "it is a symbolic link"},
    {"LinkToAFile", linkToAFile, false, "it is a symbolic link"},
    {"Folder", folderAtTheName, false, "Is a directory"},
    {"Fifo", fifoAtTheName, false, "it is not a regular file"},
    {"OtherUsersPrivateFile", othersPrivateLock, true, "Permission denied"},
};

void PrintTo(const lockRow& row, std::ostream* out) { *out << row.name; }

class LockFaults : public faultRun, public ::testing::WithParamInterface<lockRow> {
protected:
    void writeTouchingDefinition() {
        writeFile("tree/a.txt", "a");
        writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/$@.done : ) touch @R/$@.done ; }\n");
    }
};

TEST_P(LockFaults, UnusableLockRefusesTheRunWithTheReason) {
    const lockRow& row = GetParam();
    if (row.asNobody && cannotRunAsNobody()) {
        return;
    }
    writeTouchingDefinition();
    row.makeLock(*this);
    launchOptions options;
    options.asNobody = row.asNobody;
    const launchOutcome outcome = sync(options, {"--no-wait"});

    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("run lock " + lockPath(*this) + ": " + row.reason), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("no run can start in " + app()), std::string::npos) << outcome.err;
    EXPECT_FALSE(folder.exists("tree/a.done")) << "the run went on without the lock";
    expectTouchedOnly({});
}

INSTANTIATE_TEST_SUITE_P(Rows, LockFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<lockRow>& row) { return std::string(row.param.name); });

// Made under umask 077, the lock still lets another user's run take it.
TEST_F(LockFaults, LockMadeUnderATightUmaskIsOpenToEveryUser) {
    writeTouchingDefinition();
    const mode_t was = ::umask(077);
    const launchOutcome outcome = sync();
    ::umask(was);

    expectIdleEnd(outcome, 1, 0);
    EXPECT_TRUE(folder.exists("tree/a.done"));
    struct stat status {};
    ASSERT_EQ(::lstat(lockPath(*this).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0666u);
}

// A lock file deleted while a run holds it does not let a second run in.
TEST_F(LockFaults, LockDeletedDuringARunStillKeepsTheSecondOut) {
    writeFile("tree/a.txt", "a");
    writeHoldScript();
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/$@.done : ) sh @R/bin/hold.sh ; }\n");
    launchOptions first;
    first.arguments = {"--sync", "--app-dir", app()};
    quorbaProcess holder(first);
    const int holderId = holder.id();
    ASSERT_TRUE(waitForFile(folder / "holding"));
    ASSERT_EQ(::unlink(lockPath(*this).c_str()), 0);

    const launchOutcome second = sync({}, {"--no-wait"});
    writeFile("release");
    const launchOutcome held = holder.finish();

    EXPECT_EQ(second.exitStatus, 2) << second.err;
    EXPECT_NE(second.err.find("not waiting for the run of process " + std::to_string(holderId)), std::string::npos)
        << second.err;
    EXPECT_EQ(held.exitStatus, 0) << held.err;
    EXPECT_TRUE(held.out.ends_with("\n" + summary(1, 0))) << held.out;
}

} // namespace
} // namespace quorba::testing
