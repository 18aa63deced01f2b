/*
 * Runs quorba against a live Slurm cluster with srun as its launcher and checks the log, the
 * report, the exit status and what the commands left on disk. Tests write their scripts and a
 * definition, then start the program either directly, where each srun gets a job of its own, or
 * inside an salloc allocation, where each srun is a step. The cluster outlives a single test, so
 * SetUp insists on an empty job queue and a test that stops the controller has to bring it back.
 */
#include "tests/e2e/e2eFixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;

// For use inside an allocation: --exact gives a step only the CPUs it asks for, so that several
// steps can run side by side. The closing -- keeps srun from reading the command's own options as
// its own.
const std::string steps = "srun --quiet --exact -N1 -n1 --input=none --";

// The program's full path, as launch() takes it.
std::string onPath(const std::string& program) {
    // The fallback is needed because building a string from the null that getenv returns for an
    // unset PATH is undefined.
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string path = folder + "/" + program;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    // Returned whether or not the program exists there, so callers get no sign that the search
    // failed.
    return "/usr/bin/" + program;
}

// The log without srun's and slurmstepd's own lines: what remains is what a
// run without the launcher writes.
std::string withoutSrunLines(const std::string& log) {
    std::istringstream lines(log);
    std::string kept;
    bool captureOpen = false; // the capture's first line was one of srun's, so the next takes its " - "
    for (std::string line; std::getline(lines, line);) {
        // The carriage return is left out only for matching; line keeps it, so a kept line goes
        // out with the ending it came with.
        const bool crLf = line.ends_with('\r');
        const std::string text = crLf ? line.substr(0, line.size() - 1) : line;
        const bool first = text.starts_with("   - ");
        const bool more = text.starts_with("      ");
        const std::string body = first || more ? text.substr(first ? 5 : 6) : text;
        if ((first || more) && (body.starts_with("srun: ") || body.starts_with("slurmstepd"))) {
            // Stays set over several dropped lines in a row. For example, "   - srun: error: x"
            // followed by "      seven" drops the first and turns the second into "   - seven", as
            // a run without srun writes it.
            captureOpen = captureOpen || first;
            continue;
        }
        if (captureOpen && more)
            line = "   - " + line.substr(6);
        // A kept line that is no continuation clears the flag too: the capture then held nothing
        // but srun's lines, and no later line may take its dash.
        captureOpen = false;
        kept.append(line).append("\n");
    }
    return kept;
}

// The fixture for tests that need a running cluster. Without one they fail in SetUp, whose fatal
// assertions keep the test body from running, rather than being skipped.
class Slurm : public quorbaE2E {
protected:
    void SetUp() override {
        const char* conf = std::getenv("SLURM_CONF");
        ASSERT_TRUE(conf && *conf) << "no Slurm cluster: run these through scripts/slurm-test, which starts one";
        slurmConf = conf;
        ASSERT_EQ(squeue(), "") << "jobs left by an earlier test";
    }

    // What squeue lists, one job a line, once no job is left (a job still
    // completing goes within seconds), or after 20 s.
    std::string squeue() const {
        launchOptions options;
        options.program = onPath("squeue");
        options.arguments = {"-h", "-o", "%i %j %T"};
        launchOutcome listed;
        for (int i = 0; i < 200; ++i) {
            listed = launch(options);
            // A failing squeue ends the wait at once, and the expectation below the loop reports
            // it.
            if (listed.exitStatus != 0 || listed.out.empty())
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        // The remaining jobs are returned rather than a yes or no, so a failed comparison with ""
        // prints them.
        return listed.out;
    }

    // quorba --sync, run inside an allocation of cpus.
    launchOptions allocated(int cpus, std::vector<std::string> extra) const {
        launchOptions options = syncOptions(std::move(extra));
        // Goes in front of quorba's own arguments, because salloc takes the first word that is not
        // one of its options as the command to run and passes it the rest.
        options.arguments.insert(options.arguments.begin(),
                                 {"-n", std::to_string(cpus), "--quiet", quorbaBinary()});
        options.program = onPath("salloc");
        return options;
    }

    // Set in SetUp. The controller's pid file is looked for in the same folder, and a restarted
    // controller is given this path.
    std::string slurmConf;
};

// One definition of many kinds of command, run with and without the launcher.
TEST_F(Slurm, CommandsThroughSrunLogAndReportAsWithoutIt) {
    // The names with blanks, quotes and a leading dash reach the last branch, which shows the
    // working folder and an environment variable, so both must get through srun.
    writeScript("kinds.sh", "case \"$1\" in\n"
                            "*ok.in) ;;\n"
                            "*seven.in) echo seven >&2; exit 7 ;;\n"
                            "*signal.in) kill -TERM $$ ;;\n"
                            "*both.in) echo to-out; echo to-err >&2 ;;\n"
                            "*) pwd; echo \"value=$QUORBA_SLURM_VALUE\" ;;\n"
                            "esac\n");
    writeDefinition("kinds.quorba.ini", "[instructions]\n"
                                        "@R/tree { *.in : none ( : ) sh @R/bin/kinds.sh $@ ; }\n"
                                        "@R/missing { *.in : none ( : ) no-such-program-here $@ ; }\n");
    for (const char* name : {"ok.in", "seven.in", "signal.in", "both.in", "a b 'c\" d.in", "-dash.in"})
        writeFile(std::string("tree/") + name);
    writeFile("missing/x.in");
    writeFile("work/.keep");

    std::string logs[2];
    std::string reports[2];
    for (int launched = 0; launched < 2; ++launched) {
        SCOPED_TRACE(launched ? "through srun" : "without a launcher");
        // Each run as the first: the failures the first remembers would mark the second's lines.
        launchOptions options = syncOptions({"--level", "1", "--forget-failures"});
        // Two jobs run here, while the other run is given no --jobs, so the comparison below also
        // requires a log order that does not depend on it.
        if (launched)
            options = allocated(2, {"--level", "1", "--forget-failures", "--jobs", "2", "--launcher", steps});
        options.workingFolder = folder / "work";
        options.environment = {{"QUORBA_SLURM_VALUE", "passed on"}};
        const launchOutcome outcome = launch(options);
        EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
        logs[launched] = outcome.out;
        reports[launched] = report();
    }
    // Only the srun run is filtered; the plain run is the reference as it stands.
    EXPECT_EQ(withoutSrunLines(logs[1]), logs[0]);
    EXPECT_EQ(withoutSrunLines(reports[1]), reports[0]);
    // srun's own lines stay in the log as it wrote them.
    EXPECT_NE(logs[1].find("srun: error: localhost: task 0: Exited with exit code 7"), std::string::npos) << logs[1];
    // Looking in the plain log is enough, as the comparison above carries the result over to the
    // other. Without these checks two equally empty logs would pass.
    for (const char* shown : {"exit status 7", "ended by signal SIGTERM", "to-out", "to-err", "value=passed on",
                              "cannot start no-such-program-here: No such file or directory"})
        EXPECT_NE(logs[0].find(shown), std::string::npos) << shown << "\n" << logs[0];
    EXPECT_NE(logs[0].find(expected("@R/work\n")), std::string::npos) << logs[0];
    EXPECT_EQ(squeue(), "");
}

TEST_F(Slurm, FortyFilesAtEightJobsInsideAnAllocation) {
    // The copies end in .in.out, which *.in does not match, so they are not selected as input
    // themselves.
    writeScript("copy.sh", "sleep 0.2\ncp \"$1\" \"$1.out\"\n");
    writeDefinition("copy.quorba.ini", "[instructions]\n"
                                       "@R/tree { *.in : none ( : ) sh @R/bin/copy.sh @R/$@ ; }\n");
    for (int i = 0; i < 40; ++i)
        writeFile("tree/f" + std::to_string(i) + ".in", "content " + std::to_string(i));
    // Eight CPUs for eight jobs of one task each, so no step has to wait for a CPU.
    const launchOutcome outcome = launch(allocated(8, {"--jobs", "8", "--launcher", steps}));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.out << outcome.err;
    EXPECT_TRUE(outcome.out.ends_with("\n" + summary(40))) << outcome.out;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(folder.readFile("tree/f" + std::to_string(i) + ".in.out"), "content " + std::to_string(i));
    EXPECT_EQ(squeue(), "");
}

// A Cancel ends each srun and waits for it: no job step is left running.
// Each got the wait as its time limit (a job's is in whole minutes).
TEST_F(Slurm, CtrlCAndSigtermLeaveNoTaskRunning) {
    writeScript("long.sh", "touch \"$1.started\"\nsleep 60\n");
    writeDefinition("long.quorba.ini", "[instructions]\n"
                                       "@R/tree { *.in : none ( : ) sh @R/bin/long.sh @R/$@ ; }\n");
    writeFile("tree/a.in");
    writeFile("tree/b.in");
    writeFile("tree/c.in");
    struct row {
        const char* name;
        int signal;
        const char* jobs;
        // How many commands are under way when the signal is sent; the count of jobs, of time
        // limits and of failures follow from it.
        std::size_t running;
    };
    for (const row r : {row{"Ctrl+C, one job", SIGINT, "1", 1}, row{"SIGTERM, two jobs", SIGTERM, "2", 2}}) {
        SCOPED_TRACE(r.name);
        // Markers left by the first row would end the second row's wait before its commands had
        // started.
        std::filesystem::remove(folder / "tree/a.in.started");
        std::filesystem::remove(folder / "tree/b.in.started");
        quorbaProcess running(syncOptions(
            {"--jobs", r.jobs, "--timeout", "120", "--launcher", "srun --quiet -n1 --input=none --"}));
        ASSERT_TRUE(waitForFile(folder / (r.running == 1 ? "tree/a.in.started" : "tree/b.in.started")));
        launchOptions stepLimits;
        stepLimits.program = onPath("squeue");
        stepLimits.arguments = {"-h", "-o", "%l"}; // a job of its own for each srun outside an allocation
        // The time-out of 120 s shows up as a limit of 2:00, one line for each job.
        EXPECT_EQ(launch(stepLimits).out, r.running == 1 ? "2:00\n" : "2:00\n2:00\n");
        ::kill(running.id(), r.signal);
        const launchOutcome outcome = running.finish();
        EXPECT_EQ(outcome.exitStatus, 1) << outcome.out << outcome.err;
        // Zero means the program handled the signal and exited by itself instead of being ended by
        // it.
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_FALSE(folder.exists("tree/c.in.started"));
        EXPECT_NE(outcome.err.find("stopping the run"), std::string::npos) << outcome.err;
        // The commands cut short count as processed and as failed; c.in, which never started, is
        // in neither number.
        EXPECT_TRUE(outcome.out.ends_with(summary(r.running, r.running))) << outcome.out;
        // Each script sleeps 60 s, so a run that let them finish could not stay below this bound.
        EXPECT_LT(outcome.took, 30s) << "the steps were waited for to their end";
        EXPECT_EQ(squeue(), "");
    }
}

// Starts the controller again without the jobs it knew (whose completion it
// would wait a minute for) and waits until the node is idle.
void restartController(const std::string& slurmConf) {
    launchOptions start;
    start.program = onPath("slurmctld");
    start.arguments = {"-c", "-i", "-f", slurmConf};
    // A fatal failure here leaves only this function; the calling test goes on.
    ASSERT_EQ(launch(start).exitStatus, 0);
    // At least 30 s of tries. A sinfo that gets no answer yet prints something other than "idle"
    // and just leads to another try.
    for (int i = 0; i < 300; ++i) {
        launchOptions state;
        state.program = onPath("sinfo");
        state.arguments = {"-h", "-n", "localhost", "-o", "%t"};
        if (launch(state).out == "idle\n")
            return;
        std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the node did not become idle after the controller came back";
}

TEST_F(Slurm, TheControllerStoppedMidRunIsTheLaunchersFailure) {
    // The marker comes before the sleep, which leaves half a second to stop the controller while
    // a.in still runs.
    writeScript("step.sh", "touch \"$1.started\"\nsleep 0.5\n");
    writeDefinition("steps.quorba.ini", "[instructions]\n"
                                        "@R/tree { *.in : none ( : ) sh @R/bin/step.sh @R/$@ ; }\n");
    writeFile("tree/a.in");
    writeFile("tree/b.in");
    writeFile("tree/c.in");
    const std::string pidFile = slurmConf.substr(0, slurmConf.rfind('/')) + "/slurmctld.pid";
    std::ifstream pidText(pidFile);
    int controller = 0;
    ASSERT_TRUE(pidText >> controller) << pidFile;

    quorbaProcess running(
        syncOptions({"--report-json", folder / "run.json", "--launcher", "srun --quiet -n1 --input=none --"}));
    // By now a.in has its allocation, so b.in is the first command to meet the missing controller.
    ASSERT_TRUE(waitForFile(folder / "tree/a.in.started"));
    ::kill(controller, SIGTERM);
    const launchOutcome outcome = running.finish();
    // Comes before the checks, so that none of them can end the test while the controller is still
    // down.
    restartController(slurmConf);

    // Differs from the 1 that failed commands give in the tests above.
    EXPECT_EQ(outcome.exitStatus, 3) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("the launcher could not run a command"), std::string::npos) << outcome.err;
    EXPECT_FALSE(folder.exists("tree/b.in.started"));
    EXPECT_FALSE(folder.exists("tree/c.in.started"));
    EXPECT_NE(outcome.out.find(expected("b.in - failure\n   - srun: error: Unable to allocate resources: Unable to "
                                        "contact slurm controller")),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("srun could not run the command (exit status 251)"), std::string::npos);
    EXPECT_EQ(outcome.out.find("c.in"), std::string::npos) << "no command starts after the launcher failed";
    // The failure is told within 5 s of the command's start.
    const nlohmann::json run = nlohmann::json::parse(folder.readFile("run.json"));
    // Index 1 is b.in, as a.in comes first in the folder's list.
    const nlohmann::json& failed = run["instructions"][0]["files"][1];
    EXPECT_EQ(failed["outcome"], "launcherFailed");
    EXPECT_LT(failed["seconds"].get<double>(), 5.0);
    // Not remembered as the command's failure: the next run selects b.in for its times alone.
    EXPECT_EQ(folder.readFile("app/steps.quorba.failures").find("b.in"), std::string::npos);
}

} // namespace
} // namespace quorba::testing
