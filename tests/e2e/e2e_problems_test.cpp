#include "tests/e2e/e2eFixture.h"

#include <array>
#include <filesystem>

namespace quorba::testing {
namespace {

// Problems found before a run: told on standard error, never in the log or
// the report; fatal only with --strict (or strict=1), and for an unreadable
// quorba.ini.
class ProblemsBeforeRun : public quorbaE2E {
protected:
    void SetUp() override {
        writeFile("site/a.txt", "a");
        folder.makeFolder("made/site");
    }

    // The instruction that makes made/site/a.txt, then what follows it.
    void writeWeb(std::string_view after) const {
        writeDefinition("web.quorba.ini", std::string("[parameters]\nsite=@R/site\nmade=@R/made\n[instructions]\n"
                                                      "$(site) { *.txt : none ( $(made)/$@ : ) touch $(made)/$@ ; }") +
                                              std::string(after) + "\n");
    }
};

TEST_F(ProblemsBeforeRun, AreToldBeforeTheWalkAndEndTheRunOnlyWhenStrict) {
    struct row {
        const char* name;
        const char* after;     // behind the first instruction
        const char* settings;  // quorba.ini; nullptr for none
        std::vector<std::string> arguments;
        const char* told;      // in standard error; "" for nothing at all
        int exitStatus;
        bool ran;              // the command made its target, and the report was written
    };
    const std::array rows{
        row{"a sound definition", "", nullptr, {"--strict"}, "", 0, true},
        row{"\";\" after \"}\": told, the run goes on", " ;\n$(site) { *.css : none ( : ) true ; }", nullptr, {},
            ":5:62: error:", 0, true},
        row{"\";\" after \"}\" with --strict", " ;\n$(site) { *.css : none ( : ) true ; }", nullptr, {"--strict"},
            ":5:62: error:", 2, false},
        row{"a root that does not exist: told", "", nullptr, {"--set", "site=@R/not-mounted"}, "does not exist", 0,
            false},
        row{"a root that does not exist with strict=1", "", "[run]\nstrict=1\n", {"--set", "site=@R/not-mounted"},
            "does not exist", 2, false},
        row{"strict=0 leaves the run lenient", "", "[run]\nstrict=0\n", {"--set", "site=@R/not-mounted"},
            "does not exist", 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        writeWeb(r.after);
        std::filesystem::remove(folder / "app/quorba.ini");
        if (r.settings)
            writeDefinition("quorba.ini", r.settings);
        std::filesystem::remove(folder / "app/processing.quorba.log");
        std::filesystem::remove(folder / "made/site/a.txt");
        std::vector<std::string> arguments;
        for (const std::string& argument : r.arguments)
            arguments.push_back(expected(argument));
        const launchOutcome outcome = sync(arguments);
        EXPECT_EQ(outcome.exitStatus, r.exitStatus);
        if (*r.told) {
            EXPECT_NE(outcome.err.find(r.told), std::string::npos) << outcome.err;
            EXPECT_TRUE(outcome.err.starts_with("quorba: " + app() + "/web.quorba.ini:")) << outcome.err;
        } else {
            EXPECT_EQ(outcome.err, "");
        }
        EXPECT_EQ(folder.exists("made/site/a.txt"), r.ran);
        if (r.exitStatus == 2) {
            EXPECT_EQ(outcome.out, ""); // nothing ran, not even the log's first line
            EXPECT_FALSE(folder.exists("app/processing.quorba.log"));
            EXPECT_NE(outcome.err.find("quorba: nothing was run"), std::string::npos) << outcome.err;
        } else {
            EXPECT_EQ(outcome.out.find("error:"), std::string::npos) << outcome.out;
            EXPECT_EQ(outcome.out.find("does not exist"), std::string::npos) << outcome.out;
            EXPECT_EQ(report().find("error:"), std::string::npos);
            EXPECT_EQ(report().find("does not exist"), std::string::npos);
        }
    }
}

TEST_F(ProblemsBeforeRun, AnUnreadableSettingsFileEndsTheRunWithStatusTwo) {
    writeWeb("");
    folder.makeFolder("app/quorba.ini"); // read as a file, it fails: "Is a directory"
    for (const char* mode : {"--sync", "--watch"}) {
        SCOPED_TRACE(mode);
        const launchOutcome outcome = runQuorba({mode, "--app-dir", app()});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.err, "quorba: cannot read " + app() + "/quorba.ini: Is a directory\n");
        EXPECT_FALSE(folder.exists("made/site/a.txt"));
        EXPECT_FALSE(folder.exists("app/processing.quorba.log"));
    }
}

TEST_F(ProblemsBeforeRun, AWatchWithStrictEndsBeforeItsFirstSync) {
    writeWeb(" ;\n$(site) { *.css : none ( : ) true ; }");
    const launchOutcome outcome = runQuorba({"--watch", "--strict", "--app-dir", app()});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(":5:62: error:"), std::string::npos) << outcome.err;
    EXPECT_FALSE(folder.exists("made/site/a.txt"));
}

TEST_F(ProblemsBeforeRun, ACommandLineWithAnUnclosedQuoteStartsNothingAndFails) {
    writeDefinition("web.quorba.ini", "[parameters]\nsite=@R/site\nmade=@R/made\n[command]\nbegin=touch \"$(made)/begun\n"
                                      "[instructions]\n$(site) { *.txt : none ( : ) touch \"$(made)/$@ ; }\n");
    const launchOutcome outcome = sync();
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.out.find("a.txt - failure\n   - unclosed quote in the command line\n"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.err.find(":7:30: error: unclosed quote in the command line"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("quorba: unclosed quote in the command line (begin command of web.quorba.ini)\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(folder.exists("made/site/a.txt"));
    EXPECT_FALSE(folder.exists("made/begun"));
}

// A parameter's line break or TAB is shown escaped wherever the log takes it:
// the header, the file line's echo, and the level-3 "cmd" line, which a shell
// reads back as the real word.
TEST_F(ProblemsBeforeRun, ParametersAndNamesCannotForgeALineOfTheLog) {
    writeFile("site/tab\there.txt", "t");
    writeDefinition("web.quorba.ini", "[parameters]\nroot=@R\ntool=cat\n[instructions]\n"
                                      "$(root)/site { *.txt : none ( : ) $(tool) $@ ; }\n");
    const launchOutcome forged =
        sync({"--level", "3", "--set", expected("root=@R\nFORGED LINE"), "--set", "tool=ca\nt"});
    EXPECT_EQ(forged.out.find("\nFORGED"), std::string::npos) << forged.out;
    EXPECT_NE(forged.out.find(expected("[ @R\\x0AFORGED LINE/site ]\n")), std::string::npos) << forged.out;
    EXPECT_EQ(forged.err.find("\nFORGED"), std::string::npos) << forged.err;

    const launchOutcome named = sync({"--level", "3", "--set", "tool=ca\nt"});
    EXPECT_NE(named.out.find("cmd\t$'ca\\nt' $'site/tab\\there.txt'\n"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("\tca\\x0At\t\ttab\\x09here.txt\n"), std::string::npos) << named.out;
}

} // namespace
} // namespace quorba::testing
