#include "window/windowEntry.h"

#include "platform/system.h"
#include "settings/applicationFolder.h"
#include "window/frmMain.h"
#include "window/windowIcon.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Qt aborts when it finds no display; say it in our words instead. Only the
// desktop platforms need one: offscreen and the like run anywhere.
bool displayMissing() {
#if defined(__linux__)
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return value && *value;
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    // Matches by prefix: "offscreen" needs no display, while "wayland-egl" goes on to the check.
    if (!chosen.empty() && chosen.rfind("xcb", 0) != 0 && chosen.rfind("wayland", 0) != 0)
        return false;
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

} // namespace

extern "C" int quorbaWindowMain(int argc, char** argv, const char* appPath) {
    using namespace quorba;
    if (displayMissing()) {
        std::fputs("quorba: cannot open the window: no display (DISPLAY is not set); use --sync to run without it\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorba"));
    QApplication::setWindowIcon(window::makeWindowIcon());

    settings::applicationFolder folder(platform::realSystem(), appPath ? appPath : "");
    window::sounds speaker;
    window::desktopNotifications notifier;
    window::frmMain frmMain(folder, speaker, notifier);
    QObject::connect(&frmMain, &window::frmMain::unloaded, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    window::startApplication(frmMain);
    return QApplication::exec();
}
