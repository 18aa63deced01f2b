/*
 * Puts an unusual file system entry, such as a fifo, a socket or a dangling link, where a rule
 * expects its target or source, then runs the program and checks how the entry was judged. A table
 * row supplies the function that makes the entry, the terms of the rule and the expected count.
 * The test builds the tree around the entry, launches once, and compares the counts, the output
 * and the tree afterwards.
 */
#include "tests/faults/faultFixture.h"

#include <filesystem>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

// A target or source that no reading may open: the run must never block on
// it, never change it, and treat it as missing (a target) or pass it over
// (a source).
struct targetRow {
    const char* name;
    std::function<void(faultRun&)> makeOdd; // creates @R/odd
    // Goes in front of the parenthesised lists in the definition, so it decides whether the
    // command is due.
    const char* terms;
    bool oddIsTheSource; // else the target
    bool asNobody;
    // 1 when the terms should hold, 0 when not; the command counts as a failure, so this is the
    // expected number of failures too.
    std::size_t processed;
};

// With no writer, a blocking open for reading would hang here.
void fifo(faultRun& run) { ::mkfifo((run.folder / "odd").c_str(), 0644); }
void folder(faultRun& run) { run.folder.makeFolder("odd"); }
void danglingLink(faultRun& run) { std::filesystem::create_symlink(run.folder / "nowhere", run.folder / "odd"); }
void unreadable(faultRun& run) {
    // Mode 0 does not stop root, hence asNobody in its rows. The time is later than old.txt's, so
    // counting this entry as a source would make that target old.
    run.writeFile("odd", "secret", faultRun::baseTime + 100);
    ::chmod((run.folder / "odd").c_str(), 0);
}
void socketFile(faultRun& run) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = run.folder / "odd";
    // Copying at most one byte less than the zeroed array keeps the path terminated; bind then
    // creates the entry, which outlives the closed descriptor.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(fd);
}
void newerFile(faultRun& run) { run.writeFile("odd", "newer", faultRun::baseTime + 100); }
// /dev/zero has no end of file, so reading it whole would not finish.
void deviceLink(faultRun& run) { std::filesystem::create_symlink("/dev/zero", run.folder / "odd"); }

const targetRow rows[] = {
    {"FifoTargetIsMissing", fifo, "none", false, false, 1},
    {"FifoTargetIsNeitherOldNorEmpty", fifo, "old 0kb", false, false, 0},
    {"FolderTargetIsMissing", folder, "none", false, false, 1},
    {"FolderTargetIsNeitherOldNorEmpty", folder, "old 0kb", false, false, 0},
    {"DanglingLinkTargetIsMissing", danglingLink, "invalid", false, false, 1},
    {"UnreadableTargetIsMissing", unreadable, "none", false, true, 1},
    {"UnreadableTargetIsNeitherOldNorEmpty", unreadable, "old 0kb", false, true, 0},
    {"SocketTargetIsMissing", socketFile, "none", false, false, 1},
    {"DeviceTargetIsMissing", deviceLink, "none", false, false, 1},
    {"FifoSourceIsPassedOver", fifo, "old", true, false, 0},
    {"FolderSourceIsPassedOver", folder, "old", true, false, 0},
    {"DanglingLinkSourceIsPassedOver", danglingLink, "old", true, false, 0},
    {"UnreadableNewerSourceIsPassedOver", unreadable, "old", true, true, 0},
    {"DeviceSourceIsPassedOver", deviceLink, "old", true, false, 0},
    // The control: an ordinary newer source does make the target old.
    {"ReadableNewerSourceCounts", newerFile, "old", true, false, 1},
};

void PrintTo(const targetRow& row, std::ostream* out) { *out << row.name; }

class TargetFaults : public faultRun, public ::testing::WithParamInterface<targetRow> {};

TEST_P(TargetFaults, RunEndsIdleAndLeavesTheOddEntryAlone) {
    const targetRow& row = GetParam();
    if (row.asNobody && cannotRunAsNobody()) {
        return;
    }
    // a.txt's ordinary target is older than it; the odd entry stands in for
    // the target, or is a second source beside a.txt itself.
    writeFile("tree/a.txt", "a", baseTime);
    writeFile("old.txt", "older", baseTime - 100);
    row.makeOdd(*this);
    const std::string lists = row.oddIsTheSource ? "@R/old.txt : @R/odd" : "@R/odd : @R/tree/$@";
    // The command writes to standard error, which marks it as failed and leaves "ran" in the log
    // as proof that it was started.
    writeDefinition(std::string("[instructions]\n@R/tree {\n  *.txt : ") + row.terms + " ( " + lists +
                    " ) sh -c 'echo ran >&2' ;\n}\n");
    if (row.asNobody) {
        giveToNobody();
    }
    launchOptions options;
    options.asNobody = row.asNobody;
    // A run that blocks on the entry is killed after 30 s instead of hanging the test.
    options.limit = std::chrono::seconds(30);
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, row.processed, row.processed);
    if (row.processed == 1) {
        const std::string line =
            std::string("  ") + (row.oddIsTheSource ? "old " : "none ") + "\tsh\t\ta.txt - failure\n   - ran\n";
        EXPECT_NE(outcome.out.find(line), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(outcome.err, "");
    expectTouchedOnly({});
}

INSTANTIATE_TEST_SUITE_P(Rows, TargetFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<targetRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorba::testing
