// Drives the watch benchmark (scripts/bench-watch): starts a watching command,
// changes sources one at a time and reads when each change's command started.
//   bench_watch_driver setup RUNS -- COMMAND...
//       median ms from the start until the output shows "processing:" (ready)
//   bench_watch_driver noop RUNS -- COMMAND...
//       median ms from the start to the end
//   bench_watch_driver changes STAMPS PAUSE_MS IDLE_S SOURCES... -- COMMAND...
//       for each source: write it again, wait for a new line in STAMPS (the command's
//       start, CLOCK_REALTIME ns), then PAUSE_MS for the watch to settle; then
//       the command's CPU time over IDLE_S idle seconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono;

// The same clock that the benchmark's command stamps with; steady_clock would not do, as its
// readings cannot be compared with those stamps.
long long realNow() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A file that cannot be opened reads as empty, so a STAMPS file not yet made counts as zero lines.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A started command and the temporary file that takes its output; whoever waits for the command
// also removes the file.
struct child {
    pid_t pid = -1;
    std::string out;
};

// Sends the command's standard output to a new temporary file, which waitForText reads while the
// command runs. Its error output stays that of the driver. A failed start ends the whole driver.
child start(const std::vector<std::string>& command) {
    child started;
    char pattern[] = "/tmp/quorba-bench-watch-XXXXXX";
    int fd = mkstemp(pattern);
    started.out = pattern;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    // entr reads the files to watch from its standard input.
    const char* input = std::getenv("BENCH_STDIN");
    posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    // The argument list must end with a null pointer. Its entries point into command, which
    // therefore has to outlive the spawn.
    argv.push_back(nullptr);
    if (posix_spawnp(&started.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    return started;
}

// Asks the command to end and waits without a limit, so a command that ignores SIGINT would hold
// the driver here.
void stop(child& running) {
    kill(running.pid, SIGINT);
    int status;
    waitpid(running.pid, &status, 0);
    unlink(running.out.c_str());
}

// Rereads the whole output every half millisecond, so a ready time measured through it can be late
// by about that much.
bool waitForText(const child& running, const char* text, seconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
        if (readAll(running.out).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(microseconds(500));
    }
    return false;
}

// For an even number of values this is the upper of the middle two: 1, 2, 4, 9 gives 4. An empty
// list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Sets first to the index of "--", or to argc when there is none, and then the command is empty.
// In "changes STAMPS 100 5 a.c -- prog" first becomes 6, so the sources are the arguments from 5
// up to but not including it.
std::vector<std::string> commandAfterDashes(int argc, char** argv, int& first) {
    std::vector<std::string> command;
    for (first = 2; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
    }
    for (int i = first + 1; i < argc; ++i)
        command.emplace_back(argv[i]);
    return command;
}

double cpuSeconds(pid_t pid) {
    std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses and may itself hold blanks or ")", so
    // reading starts after the last ")". Skipping that and the blank leads to field 3, where the
    // count below begins.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i >= 14 && i <= 17) // utime, stime, cutime, cstime
            ticks += std::atof(field.c_str());
    // Ticks to seconds: 250 ticks at 100 a second are 2.5.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts line ends, so a stamp counts only once its whole line is written.
std::size_t lineCount(const std::string& path) {
    std::string text = readAll(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Drops the final line end, then reads from after the one before it: "17\n42\n" gives 42. The file
// must not be empty; changes calls this only after it has seen a new line.
long long lastLine(const std::string& path) {
    std::string text = readAll(path);
    text.pop_back();
    return std::atoll(text.c_str() + (text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

int changes(int argc, char** argv) {
    int dashes = 0;
    std::vector<std::string> command = commandAfterDashes(argc, argv, dashes);
    const std::string stamps = argv[2];
    const int pause = std::atoi(argv[3]);
    const int idle = std::atoi(argv[4]);
    child running = start(command);
    if (!waitForText(running, "processing:", seconds(120))) {
        std::fprintf(stderr, "bench_watch_driver: the command never got ready\n");
        stop(running);
        return 1;
    }
    std::this_thread::sleep_for(milliseconds(pause));
    std::vector<double> latencies;
    for (int i = 5; i < dashes; ++i) {
        // Counted before the write, or a command that starts at once would be taken for an old
        // line.
        const std::size_t before = lineCount(stamps);
        // Saved as an editor saves it: the same bytes written again.
        const std::string content = readAll(argv[i]);
        // Read before the open, because O_TRUNC already changes the file and can wake the watch.
        const long long changed = realNow();
        const int fd = open(argv[i], O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            std::perror(argv[i]);
            stop(running);
            return 1;
        }
        close(fd);
        const auto deadline = steady_clock::now() + seconds(20);
        // The polling interval does not enter the latency, which is worked out from the stamp the
        // command wrote and not from when the line was noticed.
        while (lineCount(stamps) <= before && steady_clock::now() < deadline)
            std::this_thread::sleep_for(microseconds(200));
        if (lineCount(stamps) <= before) {
            std::fprintf(stderr, "bench_watch_driver: no command ran for %s\n", argv[i]);
            stop(running);
            return 1;
        }
        latencies.push_back(static_cast<double>(lastLine(stamps) - changed) / 1e6);
        // Lets the events of this change settle, so that they are not taken for the next one.
        std::this_thread::sleep_for(milliseconds(pause));
    }
    const double cpuBefore = cpuSeconds(running.pid);
    std::this_thread::sleep_for(seconds(idle));
    // Must be read before stop, since the process's entry in /proc goes once it has been waited
    // for.
    const double cpuAfter = cpuSeconds(running.pid);
    stop(running);
    std::sort(latencies.begin(), latencies.end());
    std::printf("latency ms: median %.1f min %.1f max %.1f (%zu changes)\n", median(latencies), latencies.front(),
                latencies.back(), latencies.size());
    std::printf("idle cpu s: %.3f over %d s\n", cpuAfter - cpuBefore, idle);
    return 0;
}

int timed(int argc, char** argv, bool untilReady) {
    int dashes = 0;
    std::vector<std::string> command = commandAfterDashes(argc, argv, dashes);
    std::vector<double> times;
    for (int run = 0; run < std::atoi(argv[2]); ++run) {
        const auto began = steady_clock::now();
        child running = start(command);
        if (untilReady) {
            if (!waitForText(running, "processing:", seconds(120))) {
                std::fprintf(stderr, "bench_watch_driver: the command never got ready\n");
                return 1;
            }
            // Taken before stop, so shutting the command down is not part of the time.
            times.push_back(duration<double, std::milli>(steady_clock::now() - began).count());
            stop(running);
        } else {
            int status;
            // Here the command ends by itself, so it gets no signal and its whole run is timed.
            waitpid(running.pid, &status, 0);
            times.push_back(duration<double, std::milli>(steady_clock::now() - began).count());
            unlink(running.out.c_str());
        }
    }
    std::printf("%.1f\n", median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 4 && std::strcmp(argv[1], "changes") == 0)
        return changes(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "setup") == 0)
        return timed(argc, argv, true);
    if (argc > 3 && std::strcmp(argv[1], "noop") == 0)
        return timed(argc, argv, false);
    std::fprintf(stderr, "usage: see the head of bench/watchDriver.cpp\n");
    return 2;
}
