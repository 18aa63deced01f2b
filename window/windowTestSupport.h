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
#include <QTimer>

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

/// gzip.quorba.ini over a tree of count stale files of app, f2.txt's command failing.
void writeGzipDefinition(const appFolder& app, int count);

/// The sounds a window would play, in their order.
struct recordedSounds final : soundOutput {
    void play(run::sound which) override { played.push_back(which); }
    std::vector<run::sound> played;
};

/// The desktop notifications a window would show, in their order.
struct recordedNotifications final : notificationOutput {
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

/// Every message box the application shows, recorded (icon and text) and,
/// while answering is on, answered with OK as soon as it is shown.
class boxAnswerer : public QObject {
public:
    boxAnswerer();
    ~boxAnswerer() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::vector<std::pair<QMessageBox::Icon, QString>> messages;
    bool answering = true;
};

/// A frmMain over an application folder whose message boxes are recorded
/// and answered at once, and whose sounds are recorded instead of played.
struct recordedWindow {
    explicit recordedWindow(appFolder& app);
    ~recordedWindow();

    recordedSounds speaker;
    recordedNotifications notifications;
    boxAnswerer boxes;
    std::vector<std::pair<QMessageBox::Icon, QString>>& messages = boxes.messages;
    std::vector<run::sound>& sounds = speaker.played;
    std::unique_ptr<frmMain> window;
};

/// The log box's text as shown (line breaks as "\n").
QString shownLog(frmMain& window);

/// Pixels of the ink along the row of the log's first line holding text:
/// red (anti-aliased edges included) and black (or dark grey). Both -1 when
/// that row is not in view.
struct lineInk {
    int red = -1;
    int black = -1;
};
lineInk inkOfLine(frmMain& window, const QString& text);

/// The start of the window's test classes that run the window over files:
/// a fresh application folder for each test function, and the window over
/// it once the test has written what it needs and loads it.
class windowTest : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<appFolder> app;
    std::unique_ptr<recordedWindow> recorded;
    frmMain* w = nullptr;

    /// A path below the application folder.
    QString at(const QString& name) const { return app->path() + u'/' + name; }
    /// The window over the folder, neither loaded nor shown.
    void makeWindow();
    /// Makes the window and loads it; shown, it also waits until it is exposed.
    void load(bool shown = true);
    void startTest() { app = std::make_unique<appFolder>(); }
    void endTest();

private slots:
    void init() { startTest(); }
    void cleanup() { endTest(); }
};

/// Does something once, at the first moment the run lets events through
/// and the condition holds.
class duringRun : public QObject {
public:
    duringRun(std::function<bool()> when, std::function<void()> what)
        : condition(std::move(when)), action(std::move(what)) {
        connect(&poll, &QTimer::timeout, this, [this] {
            if (!done && condition()) {
                done = true;
                poll.stop();
                action();
            }
        });
        poll.start(10);
    }
    bool happened() const { return done; }

private:
    std::function<bool()> condition;
    std::function<void()> action;
    QTimer poll;
    bool done = false;
};

/// Counts the paint events of the widget it is installed on.
struct paintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

/// Live processes this test started (children of the test process).
int liveChildren();

/// Waits, letting events run, until done() or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace quorba::window::testing
