// A level-3 run over many selected files, in the window (offscreen) and
// headless (the run driver with a front end that shows nothing), side by
// side in rounds that alternate which side goes first.
//   quorba_bench_window [--files N] [--rounds R]
#include "platform/system.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "window/frmMain.h"
#include "window/logView.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quorba;
using std::chrono::steady_clock;

/// Shows nothing: what a run costs without any face.
class headlessFace : public run::frontEnd {
public:
    void logCleared() override {}
    void logAppended(std::string_view) override {}
    void yield() override {}
    void showFailure(std::string_view) override {}
    void notice(run::noticeKind, std::string_view) override {}
};

double seconds(steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double headlessRound(settings::applicationFolder& folder, std::size_t& selected) {
    headlessFace face;
    run::runDriver driver(folder, face);
    driver.debugLevel = 3;
    run::runRequest request;
    request.definition = {0, "bench.quorba.ini"};
    const auto begin = steady_clock::now();
    driver.cmdSync_Click(request);
    const double spent = seconds(steady_clock::now() - begin);
    selected = std::count(driver.log().begin(), driver.log().end(), '\t');
    return spent;
}

double windowRound(settings::applicationFolder& folder, std::size_t& selected) {
    window::frmMain frmMain(folder);
    frmMain.messageBoxHook = [](QMessageBox::Icon, const QString&) {};
    frmMain.soundHook = [](run::sound) {};
    frmMain.Form_Load();
    frmMain.show();
    QCoreApplication::processEvents();
    frmMain.mnuDebugLv_Click(3);
    const auto begin = steady_clock::now();
    frmMain.cmdSync_Click();
    QCoreApplication::processEvents(); // the last paint belongs to the run
    const double spent = seconds(steady_clock::now() - begin);
    selected = std::count(frmMain.driver().log().begin(), frmMain.driver().log().end(), '\t');
    frmMain.close();
    return spent;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    long files = 20000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--files")
            files = std::atol(argv[i + 1]);
        else if (name == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    if (files <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: quorba_bench_window [--files N] [--rounds R]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "quorba-bench-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path app = pattern;
    // 100 files a folder, every one stale: its target never exists.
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
        << "/$@.gz : " << (app / "tree").string() << "/$@ ) gzip -kf9 $@ ; }\n";

    settings::applicationFolder folder(platform::realSystem(), app.string());
    std::printf("level-3 run over %ld selected files, %d rounds\n", files, rounds);
    std::printf("round  headless s   window s   ratio\n");
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::size_t headlessSelected = 0;
        std::size_t windowSelected = 0;
        double headless = 0;
        double shown = 0;
        if (round % 2 == 0) {
            headless = headlessRound(folder, headlessSelected);
            shown = windowRound(folder, windowSelected);
        } else {
            shown = windowRound(folder, windowSelected);
            headless = headlessRound(folder, headlessSelected);
        }
        if (headlessSelected != windowSelected || headlessSelected < std::size_t(files)) {
            std::fprintf(stderr, "the two runs differ: %zu and %zu lines with tabs\n", headlessSelected,
                         windowSelected);
            fs::remove_all(app);
            return 1;
        }
        ratios.push_back(shown / headless);
        std::printf("%5d  %10.3f %10.3f   %5.3f\n", round + 1, headless, shown, ratios.back());
    }
    const double ratio = median(ratios);
    std::printf("ratio window/headless, median of the rounds: %.3f (target <= 1.50: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "not met");
    fs::remove_all(app);
    return 0;
}
