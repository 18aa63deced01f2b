#include "tests/e2e/e2eFixture.h"
#include "tests/support/terminalRun.h"

#include <array>
#include <regex>

namespace quorba::testing {
namespace {

class OnATerminal : public quorbaE2E {
protected:
    void SetUp() override {
        writeDefinition("t.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/run.sh $@ ; }\n");
        writeScript("run.sh", "case \"$1\" in *b.txt) echo broken >&2 ;; esac\n");
        writeFile("files/a.txt");
        writeFile("files/b.txt");
    }
    terminalLaunch launchWith(std::vector<std::string> extra) const {
        terminalLaunch launch;
        launch.arguments = {"--sync", "--app-dir", app()};
        launch.arguments.insert(launch.arguments.end(), extra.begin(), extra.end());
        return launch;
    }
};

// Whether the log is coloured: the choice, NO_COLOR, and whether standard
// output is a terminal (standard error on a pipe, so no status line shows).
TEST_F(OnATerminal, TheLogIsColouredWhenItGoesToATerminalAndNobodySaidNo) {
    struct row {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> environment;
        bool outputOnTerminal;
        bool coloured;
    };
    const std::array rows{
        row{"a terminal: coloured", {}, {}, true, true},
        row{"auto said", {"--color=auto"}, {}, true, true},
        row{"NO_COLOR set", {}, {{"NO_COLOR", "1"}}, true, false},
        row{"NO_COLOR empty counts as unset", {}, {{"NO_COLOR", ""}}, true, true},
        row{"never", {"--color", "never"}, {}, true, false},
        row{"a pipe: plain", {}, {}, false, false},
        row{"always, even into a pipe and with NO_COLOR", {"--color=always"}, {{"NO_COLOR", "1"}}, false, true},
    };
    const std::string plain = expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txt\n"
                                       "  none \tsh\t\tb.txt - failure\n   - broken\n\n") +
                              summary(2, 1);
    const std::string coloured = expected("[ @R/files ]\n\x1b[2mfiles/\x1b[0m\n  none \tsh\t\ta.txt\n"
                                          "  none \tsh\t\tb.txt\x1b[31m - failure\x1b[0m\n   - broken\n\n") +
                                 summary(2, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        terminalLaunch launch = launchWith(r.options);
        launch.environment = r.environment;
        launch.unset = {"NO_COLOR"};
        launch.outputOnTerminal = r.outputOnTerminal;
        launch.errorOnTerminal = false;
        const terminalOutcome outcome = runOnTerminal(launch);
        EXPECT_EQ(r.outputOnTerminal ? outcome.terminal : outcome.out, r.coloured ? coloured : plain);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(report(), withCrLf(plain)); // the report never has colours
    }
}

// The status lines drawn on a terminal, each as its text, and what the
// terminal shows besides them.
struct statusLines {
    std::vector<std::string> drawn;
    std::string rest;
    bool eachAtALineStart = true;
    bool erasedAtTheEnd = false;
};

// Every piece between two erasures is either a status line or log text:
// the line is taken away before anything else is written on its terminal.
statusLines statusLinesOf(const std::string& terminal) {
    static const std::string erase = "\r\x1b[K";
    static const std::regex drawnLine(R"(^\[\d+\.\ds\] examined .*)");
    statusLines lines;
    bool lastWasStatus = false;
    std::size_t at = 0;
    for (bool first = true; at <= terminal.size(); first = false) {
        const std::size_t found = terminal.find(erase, at);
        const std::string piece = terminal.substr(at, found == std::string::npos ? std::string::npos : found - at);
        if (!first && std::regex_match(piece, drawnLine)) {
            if (!lines.rest.empty() && !lines.rest.ends_with("\n"))
                lines.eachAtALineStart = false;
            lines.drawn.push_back(piece);
            lastWasStatus = true;
        } else {
            lines.rest += piece;
            lastWasStatus = lastWasStatus && piece.empty();
        }
        if (found == std::string::npos)
            break;
        at = found + erase.size();
        if (lastWasStatus && at == terminal.size())
            lastWasStatus = false; // the last erasure took it away
    }
    lines.erasedAtTheEnd = !lastWasStatus;
    return lines;
}

// Standard error on a terminal at a level that runs commands: one line
// that keeps count, never in the log, gone at the end, whatever the names hold.
TEST_F(OnATerminal, AStatusLineKeepsCountWhileCommandsRun) {
    // Each ends at its own time, also when they all run at once.
    writeScript("run.sh", "case \"$1\" in *a.txt) sleep 0.3 ;; *b.txt) sleep 0.6; echo broken >&2 ;;"
                          " *) sleep 0.9 ;; esac\n");
    writeFile("files/e\x1b[2Jvil.txt");
    struct row {
        const char* name;
        const char* level;
        bool outputOnTerminal;
        bool statusShown;
        const char* jobs = "1";
    };
    const std::array rows{
        row{"level 0, the log on a pipe", "0", false, true},
        row{"level 1, the log on the same terminal", "1", true, true},
        row{"level 0, the log on the same terminal", "0", true, true},
        row{"level 2 runs nothing: no status line", "2", false, false},
        row{"three jobs, the log on a pipe", "0", false, true, "3"},
        row{"three jobs at level 1, the log on the same terminal", "1", true, true, "3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        terminalLaunch launch = launchWith({"--level", r.level, "--jobs", r.jobs});
        launch.outputOnTerminal = r.outputOnTerminal;
        launch.unset = {"NO_COLOR"};
        launch.environment = {{"TERM", "xterm"}};
        if (r.outputOnTerminal)
            launch.arguments.push_back("--color=never");
        const terminalOutcome outcome = runOnTerminal(launch);
        const statusLines lines = statusLinesOf(outcome.terminal);
        EXPECT_EQ(outcome.exitStatus, 1);
        const std::string log = r.outputOnTerminal ? lines.rest : outcome.out;
        std::string reportAsLog = report();
        for (std::size_t at; (at = reportAsLog.find("\r\n")) != std::string::npos;)
            reportAsLog.replace(at, 2, "\n");
        EXPECT_EQ(log, reportAsLog); // the log is whole and nothing of the status line is in it
        if (!r.statusShown) {
            EXPECT_TRUE(lines.drawn.empty()) << outcome.terminal;
            continue;
        }
        ASSERT_FALSE(lines.drawn.empty()) << outcome.terminal;
        EXPECT_TRUE(lines.erasedAtTheEnd) << outcome.terminal;
        EXPECT_TRUE(lines.eachAtALineStart) << outcome.terminal;
        const std::string& last = lines.drawn.back();
        EXPECT_NE(last.find("examined 3, selected 3"), std::string::npos) << last;
        bool counted[2] = {false, false};
        bool allRunning = false;
        for (const std::string& line : lines.drawn) {
            EXPECT_LT(line.size(), 80u);
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << "a name steers the terminal: " << line;
            counted[0] = counted[0] || line.find("done 1, failed 0") != std::string::npos;
            counted[1] = counted[1] || line.find("done 2, failed 1") != std::string::npos;
            allRunning = allRunning || line.find("selected 3, done 0") != std::string::npos;
        }
        EXPECT_TRUE(counted[0] && counted[1]) << outcome.terminal;
        EXPECT_EQ(allRunning, r.jobs[0] == '3') << outcome.terminal;
        if (!r.outputOnTerminal || r.level[0] == '1') {
            // The line stands while commands run: their names show.
            bool named = false;
            for (const std::string& line : lines.drawn)
                named = named || line.ends_with(": files/e?[2Jvil.txt");
            EXPECT_TRUE(named) << outcome.terminal;
        }
    }
}

// A command runs without a controlling terminal: one that asks on /dev/tty
// fails at once with its own error instead of being stopped until its wait
// is over; its input is still the null device although this program's is
// the terminal, and Ctrl+C typed there reaches this program, not the command.
TEST_F(OnATerminal, ACommandHasNoTerminalToAskOnAndCtrlCStaysOurs) {
    writeDefinition("t.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/ask.sh $@ ; }\n");
    writeScript("ask.sh", "input=$(readlink /proc/self/fd/0)\n"
                          "[ \"$input\" = /dev/null ] || echo \"input is $input\" >&2\n"
                          "case \"$1\" in\n"
                          "*a.txt) read answer </dev/tty ;;\n"
                          "*b.txt) trap 'echo INT >> @R/int.txt' INT; echo ready; sleep 2 ;;\n"
                          "esac\n");
    writeFile("files/c.txt");
    terminalLaunch launch = launchWith({});
    launch.inputOnTerminal = true;
    launch.errorOnTerminal = false;
    launch.waitFor = "ready";
    launch.typed = "\x03";
    const terminalOutcome outcome = runOnTerminal(launch);

    const std::string written = report();
    EXPECT_NE(written.find("a.txt - failure\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("cannot open /dev/tty"), std::string::npos) << written;
    EXPECT_EQ(written.find("time out"), std::string::npos) << written;
    EXPECT_EQ(written.find("input is"), std::string::npos) << written;
    // The run stopped after b.txt, whose command went on undisturbed.
    EXPECT_NE(outcome.err.find("stopping the run"), std::string::npos) << outcome.err;
    EXPECT_NE(written.find("\tb.txt\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("c.txt"), std::string::npos) << written;
    EXPECT_FALSE(folder.exists("int.txt"));
    EXPECT_EQ(outcome.exitStatus, 1);
}

} // namespace
} // namespace quorba::testing
