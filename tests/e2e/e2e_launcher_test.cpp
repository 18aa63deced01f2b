/*
 * Checks that the launcher words, from quorba.ini or from --launcher, are put in front of the
 * commands quorba starts. The launcher used is env with a variable, and mark.sh writes that
 * variable's value to a .via file beside its argument, so the file's content tells which launcher,
 * if any, the command went through.
 */
#include "tests/e2e/e2eFixture.h"

#include <filesystem>

namespace quorba::testing {
namespace {

// A launcher that is no scheduler: env puts a variable in front, so each
// command says whether it ran through it.
class Launcher : public quorbaE2E {
protected:
    void SetUp() override {
        writeScript("mark.sh", "echo \"${QUORBA_VIA:-direct}\" > \"$1.via\"\n");
        writeDefinition("marks.quorba.ini", "[command]\n"
                                            "begin=sh @R/bin/mark.sh @R/begin\n"
                                            "[instructions]\n"
                                            "@R/tree { *.in : none ( : ) sh @R/bin/mark.sh @R/$@ ; }\n");
        // The blank in the name shows that a file name stays one word behind the launcher.
        writeFile("tree/a b.in");
    }
    // Waits for the mark before reading it, because the begin command may still be running when
    // quorba has exited.
    std::string via(const std::string& relative) const {
        EXPECT_TRUE(waitForFile(folder / relative)) << relative;
        return folder.readFile(relative);
    }
};

TEST_F(Launcher, TheSettingPutsItsWordsInFrontOfFileCommandsAndOfBeginAndEndWhenAsked) {
    struct row {
        const char* name;
        const char* settings;
        std::vector<std::string> options;
        const char* file;
        const char* begin;
    };
    // The quoted assignment in the first row must reach env as one word, or env would take "it"
    // for the program to run.
    const std::vector<row> rows{
        {"quorba.ini, file commands only", "[run]\nlauncher=env 'QUORBA_VIA=through it'\n", {}, "through it\n",
         "direct\n"},
        {"quorba.ini, begin and end too", "[run]\nlauncher=env QUORBA_VIA=yes\nlaunch_begin_end=1\n", {}, "yes\n",
         "yes\n"},
        {"the option over the setting", "[run]\nlauncher=env QUORBA_VIA=ini\n", {"--launcher", "env QUORBA_VIA=opt"},
         "opt\n", "direct\n"},
        {"an empty option is none", "[run]\nlauncher=env QUORBA_VIA=ini\n", {"--launcher", ""}, "direct\n",
         "direct\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A mark left by the row before would satisfy the wait in via() at once and be read as
        // this row's result.
        std::filesystem::remove(folder / "begin.via");
        writeFile("app/quorba.ini", r.settings);
        const launchOutcome outcome = sync(r.options);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.out << outcome.err;
        EXPECT_EQ(via("tree/a b.in.via"), r.file);
        EXPECT_EQ(via("begin.via"), r.begin);
    }
    // The log shows the command's own words.
    const launchOutcome listed = sync({"--level", "3"});
    // quorba.ini still holds the last row's launcher, and no option overrides it here, so the
    // listing leaves out a launcher that is in force.
    EXPECT_NE(listed.out.find("cmd\tsh " + folder / "bin/mark.sh"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("env"), std::string::npos) << listed.out;
}

TEST_F(Launcher, AnUnclosedQuoteIsAUsageErrorAndNothingRuns) {
    const launchOutcome outcome = sync({"--launcher", "env 'QUORBA_VIA=x"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find("the launcher \"env 'QUORBA_VIA=x\" has an unclosed quote"), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(folder.exists("tree/a b.in.via"));
}

} // namespace
} // namespace quorba::testing
