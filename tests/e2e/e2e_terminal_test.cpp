#include "tests/e2e/e2eFixture.h"
#include "tests/support/terminalRun.h"

#include <array>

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

} // namespace
} // namespace quorba::testing
