#include "window/windowTestSupport.h"

#include "platform/system.h"
#include "window/logView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QThread>

namespace quorba::window::testing {

std::vector<std::pair<std::string, testFactory>>& registeredTestClasses() {
    static std::vector<std::pair<std::string, testFactory>> classes;
    return classes;
}

void registerTestClass(const char* name, testFactory make) {
    registeredTestClasses().emplace_back(name, std::move(make));
}

appFolder::appFolder() {
    appFolderObject = std::make_unique<settings::applicationFolder>(platform::realSystem(), dir.path().toStdString());
}

void appFolder::write(const QString& name, const QString& text) const {
    QFile file(dir.filePath(name));
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString appFolder::read(const QString& name) const {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool appFolder::exists(const QString& name) const { return QFile::exists(dir.filePath(name)); }

QString appFolder::makeFolder(const QString& name) const {
    QDir().mkpath(dir.filePath(name));
    return dir.filePath(name);
}

void writeGzipDefinition(const appFolder& app, int count) {
    const QString tree = app.makeFolder(QStringLiteral("tree"));
    for (int i = 1; i <= count; ++i)
        app.write(QStringLiteral("tree/f%1.txt").arg(i), QStringLiteral("page"));
    app.write(QStringLiteral("fail.sh"), QStringLiteral("case $1 in */f2.txt) exit 1;; esac\n"));
    app.write(QStringLiteral("gzip.quorba.ini"),
              QStringLiteral("[instructions]\n%1{ *.txt : none ( %2/missing/$@ : %2/$@ ) sh %2/fail.sh $@ ; }\n")
                  .arg(tree, app.path()));
}

boxAnswerer::boxAnswerer() { QCoreApplication::instance()->installEventFilter(this); }

boxAnswerer::~boxAnswerer() { QCoreApplication::instance()->removeEventFilter(this); }

bool boxAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show)
        return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (!box)
        return false;
    messages.emplace_back(box->icon(), box->text());
    if (answering) {
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, box, [shown] {
            if (shown)
                shown->done(QMessageBox::Ok);
        });
    }
    return false;
}

recordedWindow::recordedWindow(appFolder& app) : window(std::make_unique<frmMain>(app.folder(), speaker, notifications)) {}

recordedWindow::~recordedWindow() = default;

void windowTest::makeWindow() {
    recorded = std::make_unique<recordedWindow>(*app);
    w = recorded->window.get();
}

void windowTest::endTest() {
    w = nullptr;
    recorded.reset();
    app.reset();
}

void windowTest::load(bool shown) {
    makeWindow();
    w->Form_Load();
    if (shown) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
}

QString shownLog(frmMain& window) {
    window.txtLog->flush();
    return window.txtLog->toPlainText();
}

lineInk inkOfLine(frmMain& window, const QString& text) {
    const QString log = shownLog(window);
    const QImage shown = window.txtLog->viewport()->grab().toImage();
    const QRect row = window.txtLog->characterRect(log.indexOf(text));
    if (log.indexOf(text) < 0 || !shown.rect().contains(row.center()))
        return {};
    lineInk ink{0, 0};
    const qreal scale = shown.devicePixelRatio();
    for (int y = int(row.top() * scale); y <= int(row.bottom() * scale); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (pixel.red() > pixel.green() + 80 && pixel.green() == pixel.blue())
                ++ink.red;
            else if (pixel.red() == pixel.green() && pixel.green() == pixel.blue() && pixel.red() < 128)
                ++ink.black;
        }
    return ink;
}

int liveChildren() {
    int live = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
                ++live;
        }
    }
    return live;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace quorba::window::testing
