#pragma once

#include "settings/applicationFolder.h"
#include "window/frmMain.h"

#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace quorba::window::testing {

/// Test classes register themselves here; the test main runs them by name.
using testFactory = std::function<std::unique_ptr<QObject>()>;
void registerTestClass(const char* name, testFactory make);
std::vector<std::pair<std::string, testFactory>>& registeredTestClasses();

#define QUORBA_WINDOW_TEST(className)                                                                                  \
    namespace {                                                                                                        \
    const bool className##Registered = [] {                                                                            \
        ::quorba::window::testing::registerTestClass(#className, [] { return std::make_unique<className>(); });        \
        return true;                                                                                                   \
    }();                                                                                                               \
    }

/// A real application folder in a temporary place, with its files.
class appFolder {
public:
    appFolder();

    QString path() const { return dir.path(); }
    /// Writes a file of the folder (name relative to it) with the given text.
    void write(const QString& name, const QString& text) const;
    QString read(const QString& name) const;
    bool exists(const QString& name) const;
    /// A folder below the application folder, created with its parents.
    QString makeFolder(const QString& name) const;

    settings::applicationFolder& folder() { return *appFolderObject; }

private:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quorba-XXXXXX")};
    std::unique_ptr<settings::applicationFolder> appFolderObject;
};

/// A frmMain over an application folder whose modal messages and sounds are
/// recorded instead of shown or played.
struct recordedWindow {
    explicit recordedWindow(appFolder& app);
    ~recordedWindow();

    std::unique_ptr<frmMain> window;
    std::vector<std::pair<QMessageBox::Icon, QString>> messages;
    std::vector<run::sound> sounds;
};

/// The log box's text as shown (line breaks as "\n").
QString shownLog(frmMain& window);

/// Counts the paint events of the widget it is installed on.
struct paintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

/// Waits, letting events run, until done() or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace quorba::window::testing
