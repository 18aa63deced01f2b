#include "tests/e2e/e2eFixture.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include <signal.h>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;

// Commands that outlive a 1 s wait: quorba exits only once they have ended,
// and the JSON report tells how they ended.
class LateCommand : public quorbaE2E {
protected:
    nlohmann::json fileEntry(const nlohmann::json& report, std::size_t index) const {
        return report.at("instructions").at(0).at("files").at(index);
    }
};

TEST_F(LateCommand, TheSyncWaitsForItAndTheReportTellsItsLateStatus) {
    writeDefinition("late.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/late.sh $@ ; }\n");
    // a.txt ends at 3 s with status 3; b.txt, started at 1 s, ends at 3 s too.
    writeScript("late.sh", "case \"$1\" in\n"
                           "  *a.txt) sleep 3; touch @R/a-ended; exit 3 ;;\n"
                           "  *) sleep 2; touch @R/b-ended ;;\n"
                           "esac\n");
    writeFile("files/a.txt");
    writeFile("files/b.txt");
    const launchOutcome outcome = sync({"--timeout", "1", "--report-json", folder / "run.json"});

    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txt - time out\n"
                                    "  none \tsh\t\tb.txt - time out\n\n") +
                               summary(2, 2));
    EXPECT_EQ(outcome.err, "quorba: waiting for 2 commands past their time-out (Ctrl+C ends them)\n");
    // Both had ended when quorba did.
    EXPECT_TRUE(folder.exists("a-ended"));
    EXPECT_TRUE(folder.exists("b-ended"));
    EXPECT_GE(outcome.took, 3s);

    const nlohmann::json report = nlohmann::json::parse(folder.readFile("run.json"));
    for (const auto& [index, status] : std::array{std::pair{0u, 3}, std::pair{1u, 0}}) {
        const nlohmann::json file = fileEntry(report, index);
        SCOPED_TRACE(file.dump());
        EXPECT_EQ(file.at("outcome"), "timeOut");
        EXPECT_EQ(file.at("succeeded"), false);
        EXPECT_EQ(file.at("late").at("exitStatus"), status);
        EXPECT_EQ(file.at("late").at("signal"), nullptr);
        EXPECT_EQ(file.at("late").at("endedByQuorba"), false);
        EXPECT_GE(file.at("late").at("seconds").get<double>(), 1.0);
    }
    EXPECT_EQ(report.at("summary").at("failed"), 2);
}

// A Ctrl+C while quorba waits ends the command's group: SIGTERM, and SIGKILL
// 2 s later for one deaf to it. No process of it is left once quorba is gone.
TEST_F(LateCommand, ACtrlCWhileWaitingEndsIt) {
    struct row {
        const char* name;
        const char* script;
        const char* signal;
    };
    const std::array rows{
        row{"obeys SIGTERM", "echo $$ > @R/pid\nexec sleep 30\n", "SIGTERM"},
        row{"deaf to SIGTERM", "trap '' TERM\necho $$ > @R/pid\nwhile :; do sleep 1; done\n", "SIGKILL"},
    };
    writeDefinition("late.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/late.sh ; }\n");
    writeFile("files/a.txt");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(folder / "pid");
        writeScript("late.sh", r.script);
        launchOptions options = syncOptions({"--timeout", "1", "--report-json", folder / "run.json"});
        // Well past the 1 s wait, while quorba waits for the command.
        options.signals = {{SIGINT, 2500ms, folder / "pid", false}};
        const launchOutcome outcome = launch(options);

        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err.find("quorba: waiting for 1 command past its time-out (Ctrl+C ends them)\n"), 0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find("quorba: ending the commands past their time-out\n"), std::string::npos)
            << outcome.err;
        EXPECT_LT(outcome.took, 10s);
        const nlohmann::json late = fileEntry(nlohmann::json::parse(folder.readFile("run.json")), 0).at("late");
        EXPECT_EQ(late.at("signal"), r.signal);
        EXPECT_EQ(late.at("exitStatus"), nullptr);
        EXPECT_EQ(late.at("endedByQuorba"), true);
        const int pid = std::stoi(folder.readFile("pid"));
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the command still runs";
    }
}

} // namespace
} // namespace quorba::testing
