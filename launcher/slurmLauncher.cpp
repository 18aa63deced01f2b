#include "launcher/slurmLauncher.h"

#include <charconv>

namespace quorba::launcher {

namespace {

constexpr std::string_view srunError = "srun: error: ";

// What srun's and slurmstepd's own lines in a capture say.
struct srunLines {
    bool taskReport = false;        // "srun: error: HOST: task N: ...": the task ran and ended so
    bool taskExited = false;        // ... "Exited with exit code N": by its exit status
    bool launcherError = false;     // another "srun: error: " line: srun itself failed
    std::string launcherMessage;    // the first of those, without "srun: error: "
    std::string execveFailure;      // "PROGRAM: REASON" of slurmstepd's "execve(): ..." line
};

void readLine(std::string_view line, srunLines& lines) {
    if (line.starts_with("slurmstepd")) {
        constexpr std::string_view execve = ": error: execve(): ";
        if (const auto at = line.find(execve); at != std::string_view::npos && lines.execveFailure.empty())
            lines.execveFailure = line.substr(at + execve.size());
        return;
    }
    if (!line.starts_with(srunError))
        return;
    const std::string_view message = line.substr(srunError.size());
    // HOST: task N: TEXT, or HOST: tasks N-M: TEXT
    const auto task = message.find(": task");
    if (task != std::string_view::npos && message.find(' ') > task) {
        lines.taskReport = true;
        if (message.find(": Exited with exit code ", task) != std::string_view::npos)
            lines.taskExited = true;
        return;
    }
    if (!lines.launcherError)
        lines.launcherMessage = message;
    lines.launcherError = true;
}

srunLines readLines(std::string_view captured) {
    srunLines lines;
    while (!captured.empty()) {
        const auto end = captured.find('\n');
        std::string_view line = captured.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        readLine(line, lines);
        if (end == std::string_view::npos)
            break;
        captured.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

std::vector<std::string> slurmLauncher::wordsFor(const std::vector<std::string>& words,
                                                 std::optional<std::chrono::milliseconds> timeLimit) const {
    std::vector<std::string> all = given;
    if (timeLimit && !all.empty())
        all.insert(all.begin() + 1, "--time=" + timeLimitText(*timeLimit));
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

run::launchedEnd slurmLauncher::endOf(int exitStatus, std::string_view captured) const {
    const srunLines lines = readLines(captured);
    run::launchedEnd told;
    if (!lines.execveFailure.empty()) {
        told.how = run::launchedEnd::kind::notStarted;
        told.reason = "cannot start " + lines.execveFailure; // srun tells "PROGRAM: REASON" itself
    } else if (!lines.taskReport && (lines.launcherError || exitStatus == launcherFailureStatus)) {
        // No task ran: srun could not get the step (controller unreachable, no allocation, ...).
        told.how = run::launchedEnd::kind::launcherFailed;
        told.reason = "srun could not run the command (exit status " + std::to_string(exitStatus) + ")";
    } else if (lines.taskReport && !lines.taskExited && exitStatus > 128 && exitStatus < 128 + 65) {
        // srun gives a task ended by signal N as 128 + N, and says so in words.
        told.how = run::launchedEnd::kind::bySignal;
        told.signal = exitStatus - 128;
    }
    return told;
}

std::string slurmLauncher::timeLimitText(std::chrono::milliseconds limit) {
    const long long seconds = std::max<long long>(1, (limit.count() + 999) / 1000);
    const long long rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

} // namespace quorba::launcher
