/*
 * Starts the built quorba as a process of its own and checks its command line from outside: the
 * definition it picks, the folder it works in, the text on both output streams and the exit
 * status. Status 0 means that no selected file is left undone, 1 that one failed or was only
 * listed as stale, and 2 that the call was refused. Refusals are also checked by the absence of
 * processing.quorba.log, the report a run leaves in the application folder. The window tests that
 * must look at a living process start it and finish it in two steps; the others wait for its end
 * in one call.
 */
#include "tests/e2e/e2eFixture.h"

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorba::testing {
namespace {

/// Waits (at most 10 s) until the process has the window module loaded and
/// its first thread waits in poll, as an event loop waits for the user.
bool waitsInTheWindow(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // A file that cannot be opened gives an empty text, so a process that is already gone counts
    // as not waiting and the loop simply tries again until the deadline.
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The steady clock keeps the limit right even if the system time is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Both conditions are needed: the module is mapped before the event loop starts, and a
        // wait in poll alone does not show that the window's code is there. The wchan file names
        // the kernel function in which the process's first thread sleeps.
        if (read(proc + "/wchan") == "do_sys_poll" &&
            read(proc + "/maps").find("libquorba-window.so") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class CommandLine : public quorbaE2E {
protected:
    // Sets up three definitions, written out of order and one of them in capitals, and beside them
    // three entries that must not be listed: the settings file, a hidden file and a folder with a
    // definition's ending.
    void SetUp() override {
        // Each definition's header names it.
        for (const char* name : {"b.quorba.ini", "a.quorba.ini", "C.QUORBA.INI"})
            writeDefinition(name, std::string("[instructions]\n@R/") + name + "/ { }\n");
        writeDefinition("quorba.ini", "[color]\nbk=255\n");
        writeDefinition(".hidden.quorba.ini", "[instructions]\n@R/hidden/ { }\n");
        folder.makeFolder("app/folder.quorba.ini");
    }
};

TEST_F(CommandLine, ListPrintsTheDefinitionsOneALine) {
    // The order is by character code, so the capital C comes before a and b, although C.QUORBA.INI
    // was written last.
    const launchOutcome outcome = runQuorba({"--list", "--app-dir", app()});
    EXPECT_EQ(outcome.out, "C.QUORBA.INI\na.quorba.ini\nb.quorba.ini\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_F(CommandLine, ChoosesTheDefinitionOrRefusesWithStatusTwo) {
    struct row {
        const char* name;
        // Holds the words given after the mode; an empty list leaves the choice of definition to
        // quorba.
        std::vector<std::string> definition;
        const char* ran; // "" when nothing may run
        const char* inError;
        int exitStatus;
    };
    const std::array rows{
        row{"none named: the first listed", {}, "C.QUORBA.INI", "", 0},
        row{"as listed", {"b.quorba.ini"}, "b.quorba.ini", "", 0},
        row{"without its ending", {"a"}, "a.quorba.ini", "", 0},
        row{"without an ending written in capitals", {"C"}, "C.QUORBA.INI", "", 0},
        row{"names are case-sensitive", {"c"}, "", "\"c\"", 2},
        row{"unknown", {"web"}, "", "\"web\"", 2},
        row{"the settings file is no definition", {"quorba.ini"}, "", "\"quorba.ini\"", 2},
        row{"a folder is no definition", {"folder"}, "", "\"folder\"", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The report of an earlier row would otherwise still be there and make a refused row look
        // as if it had run.
        std::filesystem::remove(folder / "app/processing.quorba.log");
        const launchOutcome outcome = sync(r.definition);
        EXPECT_EQ(outcome.exitStatus, r.exitStatus);
        if (*r.ran) {
            // The definition's folder is named after its file, so the header in the log proves
            // which definition ran. It has no file rules, hence the summary of 0.
            EXPECT_EQ(outcome.out, expected("[ @R/") + r.ran + "/ ]\n\n" + summary(0));
            EXPECT_EQ(outcome.err, "");
        } else {
            // A refusal writes nothing to standard output, so a caller that reads the log there
            // never gets an error text mixed into it.
            EXPECT_EQ(outcome.out, "");
            EXPECT_NE(outcome.err.find(r.inError), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find("a.quorba.ini"), std::string::npos) << outcome.err; // says what there is
            EXPECT_FALSE(folder.exists("app/processing.quorba.log"));
        }
    }
}

TEST_F(CommandLine, TheApplicationFolderComesFromTheOptionOrTheEnvironment) {
    folder.writeFile("other/x.quorba.ini", expected("[instructions]\n@R/x/ { }\n"));
    // Without --app-dir the environment variable decides; in the next call both are given and the
    // option wins.
    const launchOutcome fromEnvironment = runQuorba({"--list"}, {{"QUORBA_APP_DIR", folder / "other"}});
    EXPECT_EQ(fromEnvironment.out, "x.quorba.ini\n");
    const launchOutcome optionFirst = runQuorba({"--list", "--app-dir", app()}, {{"QUORBA_APP_DIR", folder / "other"}});
    EXPECT_EQ(optionFirst.out, "C.QUORBA.INI\na.quorba.ini\nb.quorba.ini\n");
    // The separator at the end must not disturb the paths built from the folder: the report is
    // expected directly in it.
    const launchOutcome trailingSeparator = runQuorba({"--sync", "--app-dir", folder / "other/"});
    EXPECT_EQ(trailingSeparator.out, expected("[ @R/x/ ]\n\n") + summary(0));
    EXPECT_TRUE(folder.exists("other/processing.quorba.log"));
}

TEST_F(CommandLine, InstalledProgramUsesThePerUserFolderMadeOnFirstUse) {
    // The built quorba's folder holds no settings or definition, as /usr/bin.
    const std::vector<std::pair<std::string, std::string>> env{{"HOME", folder / "home"}, {"XDG_CONFIG_HOME", ""}};
    // XDG_CONFIG_HOME is given but empty, which counts as not set, so the folder is looked for
    // under HOME in .config.
    const std::string user = folder / "home/.config/quorba";
    // This call has to come first, since --list below makes the folder and the "created on first
    // use" note then disappears.
    const launchOutcome before = runQuorba({"--where"}, env);
    EXPECT_EQ(before.out.substr(0, before.out.find('\n')), user);
    EXPECT_NE(before.out.find("per-user folder"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("created on first use"), std::string::npos) << before.out;
    EXPECT_FALSE(folder.exists("home/.config")) << "--where only looks";

    // Listing counts as a use: it makes the folder and fills it with the settings file and an
    // example definition.
    const launchOutcome listed = runQuorba({"--list"}, env);
    EXPECT_EQ(listed.out, "example.quorba.ini\n");
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_TRUE(folder.exists("home/.config/quorba/quorba.ini"));
    // The example must pass --check as delivered once its root is set to a folder that exists.
    const launchOutcome checked = runQuorba({"--check", "example", "--set", "root=" + (folder / "home")}, env);
    EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
    const launchOutcome after = runQuorba({"--where"}, env);
    EXPECT_EQ(after.out.find("created on first use"), std::string::npos) << after.out;

    // With all three sources present the order shows: --app-dir goes before QUORBA_APP_DIR, and
    // that goes before the per-user folder.
    std::vector<std::pair<std::string, std::string>> given = env;
    given.emplace_back("QUORBA_APP_DIR", app());
    EXPECT_EQ(runQuorba({"--where"}, given).out, app() + "\ngiven by the environment variable QUORBA_APP_DIR\n");
    EXPECT_EQ(runQuorba({"--where", "--app-dir", app()}, given).out, app() + "\ngiven by --app-dir\n");
}

TEST_F(CommandLine, NoDefinitionOrNoFolderIsStatusTwo) {
    folder.makeFolder("empty");
    const launchOutcome empty = runQuorba({"--sync", "--app-dir", folder / "empty"});
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_NE(empty.err.find("no definition"), std::string::npos) << empty.err;
    // An empty list is a valid answer to --list, so the same folder that --sync refuses gives
    // status 0 here. A folder that does not exist is refused by both.
    const launchOutcome emptyList = runQuorba({"--list", "--app-dir", folder / "empty"});
    EXPECT_EQ(emptyList.out, "");
    EXPECT_EQ(emptyList.exitStatus, 0);
    for (const char* mode : {"--sync", "--list"}) {
        SCOPED_TRACE(mode);
        const launchOutcome missing = runQuorba({mode, "--app-dir", folder / "missing"});
        EXPECT_EQ(missing.exitStatus, 2);
        EXPECT_NE(missing.err.find(folder / "missing"), std::string::npos) << missing.err;
    }
}

TEST_F(CommandLine, WatchRefusesADefinitionAsSyncDoes) {
    folder.makeFolder("empty");
    // Both modes must give the same words, not only the same status, so the messages are compared
    // whole. A --watch that accepted the call would go on watching instead of returning.
    for (const char* mode : {"--sync", "--watch"}) {
        SCOPED_TRACE(mode);
        const launchOutcome unknown = runQuorba({mode, "web", "--app-dir", app()});
        EXPECT_EQ(unknown.exitStatus, 2);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err, "quorba: no definition \"web\" in " + app() +
                                   " (there are: C.QUORBA.INI, a.quorba.ini, b.quorba.ini)\n");
        const launchOutcome empty = runQuorba({mode, "--app-dir", folder / "empty"});
        EXPECT_EQ(empty.exitStatus, 2);
        EXPECT_EQ(empty.err, "quorba: no definition (*.quorba.ini) in " + (folder / "empty") + "\n");
        // Definition "a" exists here, so the parameter name is the one thing that can be refused.
        const launchOutcome unknownSetting = runQuorba({mode, "a", "--set", "site=x", "--app-dir", app()});
        EXPECT_EQ(unknownSetting.exitStatus, 2);
        EXPECT_EQ(unknownSetting.err, "quorba: no parameter \"site\" in a.quorba.ini (it has no parameters)\n");
    }
    EXPECT_FALSE(folder.exists("app/processing.quorba.log"));
}

TEST_F(CommandLine, UsageErrorsAreStatusTwoAndRunNothing) {
    // In turn: a level out of range, a --set without "=", two modes at once and an unknown option.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--sync", "--level", "4"}, {"--sync", "--set", "novalue"}, {"--list", "--sync"}, {"--frobnicate"}}) {
        std::vector<std::string> arguments = words;
        // The application folder is a good one with definitions in it, so a call accepted by
        // mistake would run and leave the report that is looked for after the loop.
        arguments.insert(arguments.end(), {"--app-dir", app()});
        const launchOutcome outcome = runQuorba(arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << words.front();
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("quorba --help"), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(folder.exists("app/processing.quorba.log"));

    const launchOutcome version = runQuorba({"--version"});
    EXPECT_EQ(version.out.rfind("quorba ", 0), 0u);
    EXPECT_EQ(version.exitStatus, 0);
    const launchOutcome help = runQuorba({"--help"});
    EXPECT_NE(help.out.find("--sync [DEFINITION]"), std::string::npos);
    EXPECT_EQ(help.exitStatus, 0);
}

TEST_F(CommandLine, TheExitStatusSaysWhetherEverySelectedFileSucceeded) {
    // The "bad" command ends with status 0; its text on standard error is what makes it a failure.
    // Neither rule names a target, so its files are selected at every run, whatever the rows
    // before did.
    writeDefinition("a.quorba.ini", "[instructions]\n@R/files {\n"
                                    "  ok.* : none ( : ) true ;\n"
                                    "  bad.* : none ( : ) sh -c \"echo oops >&2\" ;\n}\n");
    struct row {
        const char* name;
        std::vector<const char*> files;
        const char* level;
        int exitStatus;
    };
    // At levels 2 and 3 the command "true" is never run, so a file that would succeed still counts
    // as not done and gives 1.
    const std::array rows{
        row{"no file selected", {}, "0", 0},
        row{"every command succeeded", {"ok.1", "ok.2"}, "0", 0},
        row{"one command failed", {"ok.1", "bad.1"}, "0", 1},
        row{"level 1 counts the same", {"ok.1", "bad.1"}, "1", 1},
        row{"listing stale files runs nothing", {"ok.1"}, "2", 1},
        row{"level 3 too", {"ok.1"}, "3", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Files of the row before would be selected again and change this row's status.
        std::filesystem::remove_all(folder / "files");
        folder.makeFolder("files");
        for (const char* file : r.files)
            writeFile(std::string("files/") + file);
        EXPECT_EQ(sync({"a", "--level", r.level}).exitStatus, r.exitStatus);
    }
}

// The wait comes from --timeout, else from quorba.ini, else it is 10 s; a
// command past it is no success.
TEST_F(CommandLine, TheWaitForACommandComesFromTheOptionOrTheSettings) {
    // 1.5 s lies between the waits under test: past a wait of 1 s, but well within the default of
    // 10 s.
    writeDefinition("a.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sleep 1.5 ; }\n");
    writeFile("files/a.txt");
    struct row {
        const char* name;
        const char* settings; // quorba.ini
        std::vector<std::string> options;
        bool timedOut;
        const char* error;
    };
    // A wait of 0 means no limit, so in the second row the command ends normally although the
    // settings say 1 s. In the last row "1s" is refused as a number; had it been read as 1, the
    // command would time out.
    const std::array rows{
        row{"the settings' wait", "[run]\ntimeout=1\n", {}, true, ""},
        row{"the option before the settings", "[run]\ntimeout=1\n", {"--timeout", "0"}, false, ""},
        row{"the option alone", "", {"--timeout", "1"}, true, ""},
        row{"a value that is no number keeps 10 s", "[run]\ntimeout = 1s\n", {}, false,
            "quorba: timeout=1s in @R/app/quorba.ini: \"1s\" is not a whole number of seconds from 0 (no limit) to "
            "604800; "
            "commands are waited for 10 s\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        writeFile("app/quorba.ini", r.settings);
        std::vector<std::string> arguments{"a"};
        arguments.insert(arguments.end(), r.options.begin(), r.options.end());
        const launchOutcome outcome = sync(arguments);
        // The log must show the time-out exactly in the rows that expect one; comparing the two
        // truth values checks both directions.
        EXPECT_EQ(outcome.out.find("a.txt - time out\n") != std::string::npos, r.timedOut) << outcome.out;
        EXPECT_EQ(outcome.exitStatus, r.timedOut ? 1 : 0);
        // A command past its wait is still waited for before quorba exits, and standard error then
        // holds that notice alone. The other rows expect their own text, or nothing.
        EXPECT_EQ(outcome.err, expected(r.timedOut ? "quorba: waiting for 1 command past its time-out (Ctrl+C ends them)\n"
                                                   : r.error));
    }
    // Never taken as empty, which would be the default wait.
    std::filesystem::remove(folder / "app/quorba.ini");
    // A folder in the file's place makes reading fail whoever runs the test, while missing read
    // permission would not stop root.
    folder.makeFolder("app/quorba.ini");
    const launchOutcome unreadable = sync({"a"});
    EXPECT_EQ(unreadable.exitStatus, 2);
    EXPECT_EQ(unreadable.err, expected("quorba: cannot read @R/app/quorba.ini: Is a directory\n"));
    EXPECT_EQ(unreadable.out, "");
}

TEST_F(CommandLine, SetGivesAParameterItsValueForTheRun) {
    writeDefinition("a.quorba.ini", "[parameters]\n"
                                    "root=@R/nowhere\n"
                                    "target=$(root)/out\n"
                                    "[instructions]\n"
                                    "$(root) { * : none ( $(target)/$@ : ) true ; }\n");
    writeFile("real/page.txt");
    // ROOT sets the parameter written as root, so names are matched without regard to case. target
    // is built from $(root) and must follow the new value: $(target)/$@ becomes
    // @R/real/out/real/page.txt.
    const launchOutcome outcome = sync({"a", "--level", "3", "--set", expected("ROOT=@R/real")});
    EXPECT_NE(outcome.out.find(expected("[ @R/real ]\nreal/\n")), std::string::npos) << outcome.out;
    // The value is expanded as an edited value would be.
    EXPECT_NE(outcome.out.find(expected("target\t@R/real/out/real/page.txt\n")), std::string::npos) << outcome.out;
    // Level 3 only lists, and page.txt has no target yet, so the status is 1.
    EXPECT_EQ(outcome.exitStatus, 1);

    // The refusal names the unknown parameter and also one that the definition does have.
    const launchOutcome unknown = sync({"a", "--set", "site=@R/real"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("\"site\""), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("$(root)"), std::string::npos) << unknown.err;
}

TEST_F(CommandLine, BeginRunsBeforeTheRunAndEndAfterItWithTheParameters) {
    writeDefinition("a.quorba.ini", "[parameters]\n"
                                    "tag=first\n"
                                    "[command]\n"
                                    "begin=sh @R/bin/mark.sh begin-$(tag)\n"
                                    "end=sh @R/bin/end.sh end-$(tag)\n"
                                    "[instructions]\n"
                                    "@R/files { * : none ( : ) true ; }\n");
    // The script appends, so a begin command started twice would leave two line ends in its mark
    // instead of one.
    writeScript("mark.sh", "mkdir -p @R/marks\necho >> @R/marks/$1\n");
    // The end command keeps the report it found: it starts only after the report is written.
    writeScript("end.sh", "mkdir -p @R/marks\ncat @R/app/processing.quorba.log >> @R/marks/$1\n");
    writeFile("files/page.txt");
    // This has to stand before the run: the end command can outlive quorba, and the marks may be
    // read only after waitForOrphans() has seen both commands end.
    adoptOrphans(); // neither command is waited for
    const launchOutcome outcome = sync({"a", "--set", "tag=second"});
    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(waitForOrphans());
    ASSERT_TRUE(folder.exists("marks/begin-second"));
    ASSERT_TRUE(folder.exists("marks/end-second"));
    EXPECT_EQ(folder.readFile("marks/begin-second"), "\n"); // once
    // Equal texts mean that the report was already complete when the end command copied it.
    EXPECT_EQ(folder.readFile("marks/end-second"), report());
    // The command lines take the value given by --set, not the one in the file.
    EXPECT_FALSE(folder.exists("marks/begin-first"));
}

TEST_F(CommandLine, ABeginCommandThatCannotStartIsToldAndTheRunGoesOn) {
    writeDefinition("a.quorba.ini", "[command]\nbegin=quorba-no-such-program\n[instructions]\n@R/x/ { }\n");
    const launchOutcome outcome = sync({"a"});
    EXPECT_EQ(outcome.out, expected("[ @R/x/ ]\n\n") + summary(0));
    // The failure is told on standard error only; the log and the status are those of a run
    // without a begin command.
    EXPECT_NE(outcome.err.find("cannot start quorba-no-such-program"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_F(CommandLine, CheckReportsWithoutRunningAnything) {
    writeDefinition("a.quorba.ini", "[instructions]\n@R/files { *.txt : none ( : ) sh @R/bin/mark.sh ; }\n");
    // The reversed range stands on the second line of the definition, after [instructions], hence
    // the ":2:" in the finding below.
    writeDefinition("b.quorba.ini", "[instructions]\n@R/files { [z-a].txt : none ( : ) true ; }\n");
    writeScript("mark.sh", "touch @R/ran\n");
    writeFile("files/page.txt");
    const launchOutcome clean = runQuorba({"--check", "a", "--app-dir", app()});
    EXPECT_EQ(clean.out, expected("@R/app/a.quorba.ini: no findings\n"));
    EXPECT_EQ(clean.exitStatus, 0);
    const launchOutcome faulty = runQuorba({"--check", "b", "--app-dir", app()});
    EXPECT_NE(faulty.out.find(expected("@R/app/b.quorba.ini:2:")), std::string::npos) << faulty.out;
    EXPECT_NE(faulty.out.find(": error: "), std::string::npos) << faulty.out;
    EXPECT_EQ(faulty.exitStatus, 2);
    // A definition that does not exist gives the same status 2 as one with an error in it.
    EXPECT_EQ(runQuorba({"--check", "web", "--app-dir", app()}).exitStatus, 2);
    // page.txt matches the rule of definition "a", so a check that ran commands would have left
    // this file.
    EXPECT_FALSE(folder.exists("ran"));
    EXPECT_FALSE(folder.exists("app/processing.quorba.log"));
}

TEST_F(CommandLine, WithoutArgumentsTheWindowOpens) {
    // The module is expected beside the program; a build without it skips the test instead of
    // failing it.
    const std::string module = std::filesystem::path(quorbaBinary()).parent_path() / "libquorba-window.so";
    if (!std::filesystem::exists(module))
        GTEST_SKIP() << "built without the window";
    launchOptions options;
    options.arguments = {"--app-dir", app()};
    // Qt's offscreen platform lets the window open on a machine without a display.
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    quorbaProcess started(options);
    // The window is open and waits for the user: the module is loaded and
    // the process waits in its event loop.
    EXPECT_TRUE(waitsInTheWindow(started.id())) << started.errorSoFar();
    ::kill(started.id(), SIGTERM);
    const launchOutcome outcome = started.finish();
    // Ended by the signal itself, the process was still running when it was sent and had not
    // already exited with an error.
    EXPECT_EQ(outcome.signal, SIGTERM) << outcome.err;
    EXPECT_EQ(outcome.err.find("cannot load"), std::string::npos) << outcome.err;
}

TEST_F(CommandLine, WithoutADisplayTheWindowSaysSoAndExitsTwo) {
    const std::string module = std::filesystem::path(quorbaBinary()).parent_path() / "libquorba-window.so";
    if (!std::filesystem::exists(module))
        GTEST_SKIP() << "built without the window";
    // An empty DISPLAY counts as not set. QT_QPA_PLATFORM is emptied as well, since a platform
    // such as offscreen would need no display and the window would open.
    const launchOutcome outcome =
        runQuorba({"--app-dir", app()}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err,
              "quorba: cannot open the window: no display (DISPLAY is not set); use --sync to run without it\n");
    EXPECT_EQ(outcome.out, "");
}

TEST_F(CommandLine, WithoutTheWindowModuleTheWindowCannotOpen) {
    folder.makeFolder("lonely");
    // The copy stands alone in its folder, so the module that lies beside the built program is not
    // beside this one.
    std::filesystem::copy_file(quorbaBinary(), folder / "lonely/quorba");
    std::filesystem::permissions(folder / "lonely/quorba", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // No arguments are given, which asks for the window.
    launchOptions options;
    options.program = folder / "lonely/quorba";
    quorbaProcess started(options);
    const launchOutcome outcome = started.finish();
    EXPECT_EQ(outcome.exitStatus, 2);
    // The message names the module that could not be loaded and points to --sync, which works
    // without it.
    EXPECT_NE(outcome.err.find("libquorba-window.so"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("--sync"), std::string::npos) << outcome.err;
}

} // namespace
} // namespace quorba::testing
