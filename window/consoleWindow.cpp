#include "window/consoleWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quorba::window {

namespace {
// A console keeps its recent past; an endless one would only eat memory.
constexpr qsizetype linesKept = 10000;
// A few times a second looks live and costs a chatty command nothing.
constexpr qint64 viewIntervalMs = 200;
} // namespace

consoleWindow::consoleWindow() : kept(linesKept), forView(linesKept) {
    setWindowTitle(QString::fromUtf8(consoleTitle));
    setObjectName(QStringLiteral("console"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(int(linesKept) + 1);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setUndoRedoEnabled(false);
    resize(640, 300);
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, this, &consoleWindow::showPending);
    sinceShown.start();
}

consoleWindow::~consoleWindow() {
    stopThreads();
    for (int descriptor : {wakeDrainer, slave, master})
        if (descriptor >= 0)
            ::close(descriptor);
}

bool consoleWindow::open() {
    if (master >= 0)
        return true;
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0)
        return false;
    char name[128];
    int s = -1;
    int wake = -1;
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0 ||
        (s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 ||
        (wake = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0) {
        if (s >= 0)
            ::close(s);
        ::close(m);
        return false;
    }
    // Programs that ask get a terminal of a usual size; nobody types here.
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(s, TIOCSWINSZ, &size);
    // No output processing: the screen takes a line feed alone as a new
    // line, and turning each into CR LF in the kernel slows a chatty command
    // tenfold.
    termios modes{};
    if (::tcgetattr(s, &modes) == 0) {
        modes.c_lflag &= ~tcflag_t(ECHO);
        modes.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(s, TCSANOW, &modes);
    }
    master = m;
    slave = s; // kept open, so the terminal stays when the commands end
    wakeDrainer = wake;
    drainer = std::thread([this] { drainTerminal(); });
    liner = std::thread([this] { readLines(); });
    return true;
}

void consoleWindow::stopThreads() {
    if (!drainer.joinable())
        return;
    {
        std::lock_guard held(bytesLock);
        stopping = true;
    }
    bytesCame.notify_all();
    bytesTaken.notify_all();
    // A byte of our own ends the draining thread's read; when the terminal
    // is full instead, that read is not waiting.
    const char stop = 0;
    while (::write(wakeDrainer, &stop, 1) < 0 && errno == EINTR) {
    }
    drainer.join();
    liner.join();
}

void consoleWindow::drainTerminal() {
    // Bytes not yet made into lines; beyond this the terminal waits, so a
    // command that writes without end costs no more memory than this.
    constexpr std::size_t mostWaiting = std::size_t(16) << 20;
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        // One blocking read a turn: the fewest calls, so the terminal is
        // emptied as fast as the kernel fills it.
        const ssize_t got = ::read(master, buffer.data(), buffer.size());
        if (stopping)
            return;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // the terminal is gone
        std::unique_lock held(bytesLock);
        bytesTaken.wait(held, [&] { return stopping || waitingBytes.size() < mostWaiting; });
        if (stopping)
            return;
        const bool wasEmpty = waitingBytes.empty(); // else the other thread is busy, not waiting
        waitingBytes.append(buffer.data(), std::size_t(got));
        held.unlock();
        if (wasEmpty)
            bytesCame.notify_one();
    }
}

void consoleWindow::readLines() {
    QStringDecoder fromTerminal(QStringDecoder::Utf8);
    std::string taken;
    for (;;) {
        {
            std::unique_lock held(bytesLock);
            bytesCame.wait(held, [&] { return stopping || !waitingBytes.empty(); });
            if (stopping)
                return;
            taken.swap(waitingBytes);
            waitingBytes.clear();
        }
        bytesTaken.notify_one();
        const QString text = fromTerminal.decode(QByteArrayView(taken.data(), qsizetype(taken.size())));
        bool tell = false;
        {
            std::lock_guard held(lock);
            tell = takeText(text);
        }
        if (tell)
            QMetaObject::invokeMethod(this, &consoleWindow::viewDue, Qt::QueuedConnection);
    }
}

bool consoleWindow::takeText(QStringView text) {
    screen.feed(text);
    qsizetype count = 0;
    const QString ended = screen.takeFinishedText(&count);
    if (count > 0) {
        kept.append(ended, count);
        forView.append(ended, count);
    }
    const bool tell = !viewToldOfNews;
    viewToldOfNews = true;
    return tell;
}

void consoleWindow::write(std::string_view bytes) {
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    {
        std::lock_guard held(lock);
        takeText(text);
    }
    viewDue();
}

QString consoleWindow::keptText() const {
    std::lock_guard held(lock);
    return kept.text() + screen.currentLine();
}

void consoleWindow::viewDue() {
    {
        std::lock_guard held(lock);
        viewToldOfNews = false;
    }
    if (!isVisible())
        return; // shown again, it catches up at once
    const qint64 waited = sinceShown.elapsed();
    if (waited >= viewIntervalMs)
        showPending();
    else if (!showLater.isActive())
        showLater.start(int(viewIntervalMs - waited));
}

void consoleWindow::showPending() {
    showLater.stop();
    sinceShown.restart();
    QString lines;
    bool whole = false;
    {
        std::lock_guard held(lock);
        // More lines than the console keeps ended since: they replace it all.
        whole = forView.dropped();
        lines = (whole ? kept.text() : forView.text()) + screen.currentLine();
        forView.clear();
    }
    if (whole) {
        setPlainText(lines);
    } else {
        // The last block is the line the cursor is on: write it again with
        // whatever lines ended since.
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(lines);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void consoleWindow::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    showPending();
}

void consoleWindow::showWithoutActivating() {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    QWidget::show();
}

void consoleWindow::closeEvent(QCloseEvent* event) {
    // Closing the console must not end the program: it is only hidden.
    event->ignore();
    hide();
    emit closedByUser();
}

QWidget* findTopLevelWindow(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->windowTitle() == title)
            return widget;
    return nullptr;
}

} // namespace quorba::window
