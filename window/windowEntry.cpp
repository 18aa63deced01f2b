#include "window/windowEntry.h"

#include "platform/system.h"
#include "settings/applicationFolder.h"
#include "window/frmMain.h"
#include "window/windowIcon.h"

#include <QApplication>

extern "C" int quorbaWindowMain(int argc, char** argv, const char* appPath) {
    using namespace quorba;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorba"));
    QApplication::setWindowIcon(window::makeWindowIcon());

    settings::applicationFolder folder(platform::realSystem(), appPath ? appPath : "");
    window::frmMain frmMain(folder);
    QObject::connect(&frmMain, &window::frmMain::unloaded, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    window::startApplication(frmMain);
    return QApplication::exec();
}
