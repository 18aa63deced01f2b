// Runs over many selected files in the window and headless (the run driver
// with a front end that shows nothing), side by side in rounds that alternate
// which side goes first, and the console against the bare terminal.
//   quorba_bench_window [--rounds R] [--quick] [--only NAME]
// Offscreen unless QT_QPA_PLATFORM says otherwise; on an X server with a
// window manager: bash tests/xvfb_run.sh --wm --screen 1600x1000x24 ...
#include "platform/system.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "window/consoleWindow.h"
#include "window/frmMain.h"
#include "window/logView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quorba;
using std::chrono::steady_clock;

/// A pseudo-terminal whose other end a thread reads and drops: where a
/// command's output goes when the command line runs in a terminal that keeps up.
class drainedTerminal {
public:
    drainedTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios modes{};
        ::tcgetattr(slave, &modes);
        modes.c_lflag &= ~tcflag_t(ECHO);
        modes.c_oflag &= ~tcflag_t(OPOST); // as the console sets it
        ::tcsetattr(slave, TCSANOW, &modes);
        reader = std::thread([this] {
            std::vector<char> buffer(std::size_t(1) << 16);
            while (::read(master, buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    ~drainedTerminal() {
        ::close(slave); // the reader sees the end once no one holds the terminal
        if (reader.joinable())
            reader.join();
        ::close(master);
    }
    int descriptor() const { return slave; }

private:
    int master = -1;
    int slave = -1;
    std::thread reader;
};

/// Shows nothing: what a run costs without any face. The commands' console
/// output goes to /dev/null, as the command line's to a redirected output,
/// or to a terminal that keeps up.
class headlessFace : public run::frontEnd {
public:
    explicit headlessFace(bool toTerminal = false)
        : discard(toTerminal ? ::dup(terminal.emplace().descriptor()) : ::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~headlessFace() override { ::close(discard); }
    void logCleared() override {}
    void logAppended(std::string_view) override {}
    void yield() override {}
    void showFailure(std::string_view) override {}
    void notice(run::noticeKind, std::string_view) override {}
    platform::streamTarget consoleOutput() override { return platform::streamTarget::to(discard); }

private:
    std::optional<drainedTerminal> terminal;
    int discard;
};

/// One measured case: a tree of stale files, a command and a level.
struct scenario {
    std::string name;
    int level;
    long files;
    std::string command;
    QSize windowSize; // empty: the size at creation
    double target;    // the most the window may take against headless
    bool headlessToTerminal = false;
};

double seconds(steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// CPU time of this process's own threads, not of the commands it started:
/// what the face itself costs, far less moved by a loaded machine than the
/// time on the clock.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// What one run took: on the clock, and of this process's CPU.
struct spent {
    double wall = 0;
    double cpu = 0;
};

/// Measures from its making to done().
class stopwatch {
public:
    spent done() const { return {seconds(steady_clock::now() - wallStart), processCpuSeconds() - cpuStart}; }

private:
    steady_clock::time_point wallStart = steady_clock::now();
    double cpuStart = processCpuSeconds();
};

std::size_t filesListed(const std::string& log) {
    // At every level a file line holds tabs; headers and the summary none.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find('\t', at)) != std::string::npos; at = log.find('\n', at))
        ++lines;
    return lines;
}

spent headlessRound(settings::applicationFolder& folder, const scenario& run, std::size_t& listed) {
    headlessFace face(run.headlessToTerminal);
    run::runDriver driver(folder, face);
    driver.debugLevel = run.level;
    run::runRequest request;
    request.definition = {0, "bench.quorba.ini"};
    const stopwatch clock;
    driver.cmdSync_Click(request);
    const spent took = clock.done();
    listed = filesListed(driver.log());
    return took;
}

// A benchmark's runs make no sound: the speaker would only pace them.
struct silentSounds final : window::soundOutput {
    void play(run::sound) override {}
};

struct silentNotifications final : window::notificationOutput {
    void show(const std::string&) override {}
};

spent windowRound(settings::applicationFolder& folder, const scenario& run, std::size_t& listed) {
    silentSounds silent;
    silentNotifications notifications;
    window::frmMain frmMain(folder, silent, notifications);
    window::startApplication(frmMain);
    if (!run.windowSize.isEmpty())
        frmMain.resize(run.windowSize);
    // Shown, laid out and painted before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    frmMain.mnuDebugLv_Click(run.level);
    const stopwatch clock;
    frmMain.cmdSync_Click();
    frmMain.txtLog->flush();
    QCoreApplication::processEvents(); // the last paint belongs to the run
    const spent took = clock.done();
    listed = filesListed(frmMain.driver().log());
    frmMain.close();
    return took;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// An application folder with `files` stale files, 100 a folder, whose one
/// definition runs command on each.
fs::path makeApplicationFolder(const fs::path& app, long files, const std::string& command) {
    fs::remove_all(app);
    const long perFolder = 100;
    for (long i = 0; i < files; ++i) {
        const fs::path folder = app / "tree" / ("d" + std::to_string(i / perFolder));
        if (i % perFolder == 0)
            fs::create_directories(folder);
        std::ofstream(folder / ("page" + std::to_string(i) + ".html")) << "x";
    }
    std::ofstream(app / "bench.quorba.ini")
        << "[instructions]\n"
        << (app / "tree").string() << "/d*{ *.html : none ( " << (app / "out").string()
        << "/$@.gz : " << (app / "tree").string() << "/$@ ) " << command << " ; }\n";
    return app;
}

/// The median ratio window/headless over the rounds; false when the two runs differ.
bool measure(const fs::path& work, const scenario& run, int rounds, double& ratio) {
    const fs::path app = makeApplicationFolder(work / "app", run.files, run.command);
    settings::applicationFolder folder(platform::realSystem(), app.string());
    std::printf("\n%s: level %d, %ld files, `%s`, window at %s\n", run.name.c_str(), run.level, run.files,
                run.command.c_str(),
                run.windowSize.isEmpty()
                    ? "its size at creation"
                    : (std::to_string(run.windowSize.width()) + "x" + std::to_string(run.windowSize.height())).c_str());
    if (run.headlessToTerminal)
        std::printf("(the headless run's output goes through a terminal that a thread drains)\n");
    std::printf("round  headless s   window s   ratio   (own CPU s: headless  window)\n");
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::size_t headlessListed = 0;
        std::size_t windowListed = 0;
        spent headless;
        spent shown;
        if (round % 2 == 0) {
            headless = headlessRound(folder, run, headlessListed);
            shown = windowRound(folder, run, windowListed);
        } else {
            shown = windowRound(folder, run, windowListed);
            headless = headlessRound(folder, run, headlessListed);
        }
        if (headlessListed != windowListed || headlessListed < std::size_t(run.files)) {
            std::fprintf(stderr, "the two runs differ: %zu and %zu files listed\n", headlessListed, windowListed);
            return false;
        }
        ratios.push_back(shown.wall / headless.wall);
        std::printf("%5d  %10.3f %10.3f   %5.3f  %19.3f %7.3f\n", round + 1, headless.wall, shown.wall, ratios.back(),
                    headless.cpu, shown.cpu);
        std::fflush(stdout);
    }
    ratio = median(ratios);
    std::printf("ratio window/headless, median of the rounds: %.3f (target <= %.2f: %s)\n", ratio, run.target,
                ratio <= run.target ? "met" : "not met");
    return true;
}

/// Writes lines as seq does to a terminal, megabytes of them, then a last
/// line; how fast the terminal took them, in MB/s.
double writeLines(int terminal, std::size_t megabytes, const std::atomic<bool>& taken) {
    std::string chunk;
    for (int i = 0; chunk.size() < 60000; ++i)
        chunk += std::to_string(1000000 + i) + "\n";
    const std::size_t total = megabytes << 20;
    const auto begin = steady_clock::now();
    for (std::size_t done = 0; done < total;) {
        const ssize_t put = ::write(terminal, chunk.data(), chunk.size());
        if (put > 0)
            done += std::size_t(put);
        else if (errno != EINTR)
            return 0;
    }
    while (::write(terminal, "#\n", 2) < 0 && errno == EINTR) {
    }
    while (!taken)
        std::this_thread::yield();
    return double(total) / 1e6 / seconds(steady_clock::now() - begin);
}

/// The kernel's terminal read by a thread that only discards: the most any console can take.
double bareTerminal(std::size_t megabytes) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 0;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    ::tcgetattr(slave, &modes);
    modes.c_lflag &= ~tcflag_t(ECHO);
    modes.c_oflag &= ~tcflag_t(OPOST); // as the console sets it
    ::tcsetattr(slave, TCSANOW, &modes);
    std::atomic<bool> taken{false};
    std::thread reader([&] {
        std::vector<char> buffer(std::size_t(1) << 16);
        for (;;) {
            const ssize_t got = ::read(master, buffer.data(), buffer.size());
            if (got <= 0 || std::string_view(buffer.data(), std::size_t(got)).ends_with("#\n"))
                break;
        }
        taken = true;
    });
    const double speed = writeLines(slave, megabytes, taken);
    reader.join();
    ::close(slave);
    ::close(master);
    return speed;
}

double consoleTerminal(std::size_t megabytes, bool shown) {
    window::consoleWindow console;
    if (!console.open())
        return 0;
    if (shown)
        console.showWithoutActivating();
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    double speed = 0;
    std::thread writer([&] {
        speed = writeLines(console.terminalDescriptor(), megabytes, taken);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Looked at rarely: each look copies what the console keeps.
        if (!taken && console.keptText().endsWith(QStringLiteral("#\n")))
            taken = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    return speed;
}

void measureConsole(int rounds, std::size_t megabytes) {
    std::printf("\nconsole: %zu MB of lines as seq writes them, MB/s (the best of %d rounds)\n", megabytes, rounds);
    double bare = 0;
    double hidden = 0;
    double shown = 0;
    for (int round = 0; round < rounds; ++round) {
        bare = std::max(bare, bareTerminal(megabytes));
        hidden = std::max(hidden, consoleTerminal(megabytes, false));
        shown = std::max(shown, consoleTerminal(megabytes, true));
    }
    std::printf("bare terminal %.0f, console hidden %.0f, console shown %.0f (target >= 50: %s)\n", bare, hidden, shown,
                std::min(hidden, shown) >= 50 ? "met" : "not met");
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (name == "--quick")
            quick = true;
        else if (name == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            rounds = 0;
    }
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: quorba_bench_window [--rounds R] [--quick] [--only NAME]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QSize wide(1400, 900);
    std::vector<scenario> scenarios = {
        {"level3", 3, 20000, "gzip -kf9 $@", {}, 1.5},
        {"true2000", 0, 2000, "true", {}, 1.1},
        {"true2000wide", 0, 2000, "true", wide, 1.1},
        {"true20000", 0, 20000, "true", {}, 1.1},
        {"true20000wide", 0, 20000, "true", wide, 1.1},
        {"seq", 0, 1, "seq 1 300000", {}, 1.2},
        // The same with the headless run's output through a terminal, as the window's goes.
        {"seqterminal", 0, 1, "seq 1 300000", {}, 1.2, true},
    };
    if (quick)
        for (scenario& run : scenarios)
            run.files = std::min(run.files, 100L);

    std::string pattern = (fs::temp_directory_path() / "quorba-bench-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    std::printf("platform %s, %d rounds\n", qPrintable(QGuiApplication::platformName()), rounds);
    int status = 0;
    for (const scenario& run : scenarios) {
        if (!only.empty() && run.name != only)
            continue;
        double ratio = 0;
        if (!measure(work, run, rounds, ratio))
            status = 1;
    }
    if (only.empty() || only == "console")
        measureConsole(quick ? 1 : rounds, quick ? 4 : 64);
    fs::remove_all(work);
    return status;
}
