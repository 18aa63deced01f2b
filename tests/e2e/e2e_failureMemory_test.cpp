#include "tests/e2e/e2eFixture.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace quorba::testing {
namespace {

// a.txt's command writes its target first and then ends as bin/end.sh says:
// a failure that leaves the target newer than its source.
class FailureMemory : public quorbaE2E {
protected:
    void SetUp() override {
        writeDefinition("pages.quorba.ini", "[instructions]\n@R/files { *.txt : old none ( @R/out/$@ : @R/$@ ) "
                                            "sh @R/bin/make.sh $@ ; }\n");
        writeScript("make.sh", "cp @R/$1 @R/out/$1\nexec sh @R/bin/end.sh\n");
        folder.makeFolder("out");
        folder.makeFolder("out/files");
        writeFile("files/a.txt", "a");
    }

    // The memory's text; empty while there is none.
    std::string memory() const {
        return folder.exists("app/pages.quorba.failures") ? folder.readFile("app/pages.quorba.failures") : "";
    }
    static std::string line(const char* bits, const char* rest) {
        return std::string("[ @R/files ]\nfiles/\n  ") + bits + "\tsh\t\ta.txt" + rest;
    }
};

TEST_F(FailureMemory, AFailedFileIsSelectedAgainUntilItsCommandSucceeds) {
    writeScript("end.sh", "exit 3");
    const launchOutcome failed = sync();
    EXPECT_EQ(failed.out, expected(line("none ", " - failure\n   - exit status 3\n\n")) + summary(1, 1));
    EXPECT_EQ(memory(), expected("quorba failures 1\n@R/files/a.txt\texit status 3\n"));
    struct stat status {};
    ASSERT_EQ(::stat((folder / "app/pages.quorba.failures").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // The target is newer than its source now; the memory alone selects it, and -n lists it.
    const launchOutcome listed = sync({"-n"});
    EXPECT_EQ(listed.out, expected(line("0008 ", "\n\n")) + summary(1, 1));
    EXPECT_EQ(listed.exitStatus, 1);
    EXPECT_EQ(memory(), expected("quorba failures 1\n@R/files/a.txt\texit status 3\n")); // only read

    // Exit 0 with a warning: a failure in this run's log, and forgotten.
    writeScript("end.sh", "echo warning >&2");
    const launchOutcome warned = sync({"--level", "1", "--report-json", folder / "run.json"});
    EXPECT_EQ(warned.out, expected(line("0008 ", " - failure\n   - warning\n\n"
                                                 " -------------------------------------------------------------------\n\n")) +
                              summary(1, 1));
    const nlohmann::json file = nlohmann::json::parse(folder.readFile("run.json"))["instructions"][0]["files"][0];
    EXPECT_EQ(file["statusWords"], nlohmann::json::array({"failedBefore"}));
    EXPECT_EQ(file["failedBefore"], "exit status 3");
    EXPECT_EQ(memory(), "quorba failures 1\n");

    const launchOutcome quiet = sync();
    EXPECT_EQ(quiet.out, expected("[ @R/files ]\nfiles/\n\n") + summary(0, 0));
    EXPECT_EQ(quiet.exitStatus, 0);
}

// Failures by the command's own account are remembered; text on standard
// error alone is not.
TEST_F(FailureMemory, OnlyAFailureByTheCommandsOwnAccountIsRemembered) {
    struct row {
        const char* name;
        const char* end; // bin/end.sh
        std::vector<std::string> options;
        const char* remembered; // the reason, or nothing
    };
    const std::array rows{
        row{"an exit status", "exit 1", {}, "exit status 1"},
        row{"a signal", "kill -SEGV $$", {}, "ended by signal SIGSEGV"},
        row{"a time-out", "sleep 2", {"--timeout", "1"}, "time out"},
        row{"error output with status 0", "echo careful >&2", {}, nullptr},
        row{"a success", "exit 0", {}, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(folder / "app/pages.quorba.failures");
        std::filesystem::remove(folder / "out/files/a.txt");
        writeScript("end.sh", r.end);
        sync(r.options);
        EXPECT_EQ(memory(), r.remembered ? expected(std::string("quorba failures 1\n@R/files/a.txt\t") + r.remembered + "\n")
                                         : "");
        EXPECT_EQ(sync({"-n"}).exitStatus, r.remembered ? 1 : 0);
    }
}

// A program that cannot start is remembered too, and --forget-failures
// forgets: at level 2 only for its listing, at level 0 for good.
TEST_F(FailureMemory, ForgetFailuresClearsTheMemory) {
    writeDefinition("pages.quorba.ini",
                    "[instructions]\n@R/files { *.txt : none ( @R/out/$@ : ) quorba-no-such-program $@ ; }\n");
    EXPECT_EQ(sync().exitStatus, 1);
    writeFile("out/files/a.txt"); // made by hand: only the memory selects it now
    const std::string remembered = memory();
    EXPECT_EQ(remembered.find(expected("@R/files/a.txt\tcannot start quorba-no-such-program: ")),
              std::string("quorba failures 1\n").size())
        << remembered;

    EXPECT_EQ(sync({"-n", "--forget-failures"}).out, expected("[ @R/files ]\nfiles/\n\n") + summary(0, 0));
    EXPECT_EQ(memory(), remembered);
    EXPECT_EQ(sync({"-n"}).exitStatus, 1);

    const launchOutcome forgot = sync({"--forget-failures"});
    EXPECT_EQ(forgot.exitStatus, 0);
    EXPECT_EQ(memory(), "quorba failures 1\n");
    EXPECT_EQ(sync({"-n"}).exitStatus, 0);
}

} // namespace
} // namespace quorba::testing
