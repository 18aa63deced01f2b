#include "tests/faults/faultFixture.h"

#include <future>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;

// What a command wrote is read from quorba's own file, whatever others do
// to the application folder meanwhile; one run at a time per folder.
class CaptureFaults : public faultRun {
public:
    // Definition NAME runs bin/NAME.sh for tree/a.txt.
    void definition(const std::string& name) const {
        folder.writeFile(
            "app/" + name + ".quorba.ini",
            expected("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/" + name + ".sh ; }\n"));
    }

    launchOutcome syncNamed(const std::string& name, std::vector<std::string> extra = {}) const {
        launchOptions options;
        options.arguments = {"--sync", name, "--app-dir", app()};
        options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
        options.workingFolder = root();
        options.limit = 60s;
        return launch(options);
    }

    void waitFor(std::string_view relative) const {
        for (int i = 0; i < 500 && !folder.exists(relative); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(folder.exists(relative)) << relative << " never came";
    }
};

// The second run waits for the first and says for whom; each reports its
// own command's result (the first's error is no success, the second's
// silence no failure).
TEST_F(CaptureFaults, SecondRunOnTheFolderWaitsAndEachReportsItsOwnCommand) {
    writeFile("tree/a.txt", "a");
    definition("first");
    definition("second");
    writeScript("first.sh", "echo $PPID > @R/first-run\nsleep 1\necho first failed >&2");
    writeScript("second.sh", "exit 0");
    std::future<launchOutcome> first = std::async(std::launch::async, [this] { return syncNamed("first"); });
    waitFor("first-run");
    const launchOutcome second = syncNamed("second");
    const launchOutcome firstOutcome = first.get();

    const std::string firstPid = folder.readFile("first-run").substr(0, folder.readFile("first-run").find('\n'));
    EXPECT_NE(second.err.find("waiting for the run of process " + firstPid + " in " + app()), std::string::npos)
        << second.err;
    EXPECT_EQ(firstOutcome.exitStatus, 1) << firstOutcome.err;
    EXPECT_NE(firstOutcome.out.find("a.txt - failure\n   - first failed\n"), std::string::npos) << firstOutcome.out;
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_TRUE(second.out.ends_with("\n" + summary(1, 0))) << second.out;
    EXPECT_GE(second.took, 500ms) << "the second run did not wait";
}

// With --no-wait a run that finds the folder busy ends at once with exit 2.
TEST_F(CaptureFaults, NoWaitEndsAtOnceWhenTheFolderIsBusy) {
    writeFile("tree/a.txt", "a");
    definition("first");
    definition("second");
    // The first run holds the folder until the second has ended.
    writeScript("first.sh", "echo $PPID > @R/first-run\nuntil [ -e @R/second-ended ]; do sleep 0.05; done");
    writeScript("second.sh", "touch @R/second-ran");
    std::future<launchOutcome> first = std::async(std::launch::async, [this] { return syncNamed("first"); });
    waitFor("first-run");
    const launchOutcome second = syncNamed("second", {"--no-wait"});
    folder.writeFile("second-ended", "");
    first.get();

    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_NE(second.err.find("the run of process "), std::string::npos) << second.err;
    EXPECT_FALSE(folder.exists("second-ran"));
    EXPECT_EQ(second.out, "");
}

// In a folder others may write to, the output file is replaced by a link to
// a file only root may read, while the command runs as root: the report
// holds what the command wrote, never the linked file.
TEST_F(CaptureFaults, LinkPutInPlaceOfTheOutputFileIsNeverRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run quorba as root beside another user";
    }
    writeFile("tree/a.txt", "a");
    writeFile("secret", "root only\n");
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh ; }\n");
    // The swap is done by nobody, who may write the application folder.
    writeScript("run.sh", "echo own output >&2\n"
                          "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
                          "'rm -f @R/app/quorba.log && ln -s @R/secret @R/app/quorba.log'\n");
    giveToNobody();
    ::chown((folder / "secret").c_str(), 0, 0);
    ::chmod((folder / "secret").c_str(), 0600);
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 1);
    EXPECT_NE(report().find("a.txt - failure\r\n   - own output\r\n"), std::string::npos) << report();
    EXPECT_EQ(report().find("root only"), std::string::npos);
    EXPECT_EQ(outcome.out.find("root only"), std::string::npos);
    EXPECT_EQ(folder.readFile("secret"), "root only\n");
}

// The report and the output file keep their mode and, for a run as root,
// their owner.
TEST_F(CaptureFaults, ReportAndOutputFileKeepTheirModeAndOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files to another user";
    }
    writeFile("tree/a.txt", "a");
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh ; }\n");
    writeScript("run.sh", "echo out >&2");
    for (const char* name : {"app/processing.quorba.log", "app/quorba.log"}) {
        writeFile(name, "earlier");
        ::chmod((folder / name).c_str(), 0600);
        ::chown((folder / name).c_str(), nobodyId(), nobodyId());
    }
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 1);
    for (const char* name : {"app/processing.quorba.log", "app/quorba.log"}) {
        struct stat status {};
        ASSERT_EQ(::stat((folder / name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(status.st_uid, nobodyId()) << name;
        EXPECT_EQ(status.st_gid, nobodyId()) << name;
    }
}

} // namespace
} // namespace quorba::testing
