#include "window/consoleWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QSocketNotifier>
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
constexpr int keptLines = 10000;
} // namespace

consoleWindow::consoleWindow() {
    setWindowTitle(QString::fromUtf8(consoleTitle));
    setObjectName(QStringLiteral("console"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(keptLines);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setUndoRedoEnabled(false);
    resize(640, 300);
}

consoleWindow::~consoleWindow() {
    notifier.reset();
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}

bool consoleWindow::open() {
    if (master >= 0)
        return true;
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0)
        return false;
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
        ::close(m);
        return false;
    }
    char name[128];
    if (::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return false;
    }
    // Programs that ask get a terminal of a usual size; nobody types here.
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(s, TIOCSWINSZ, &size);
    termios modes{};
    if (::tcgetattr(s, &modes) == 0) {
        modes.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(s, TCSANOW, &modes);
    }
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    master = m;
    slave = s; // kept open, so the terminal stays when the commands end
    notifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &consoleWindow::readTerminal);
    return true;
}

void consoleWindow::readTerminal() {
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            display(QString(decoder.decode(QByteArrayView(buffer, got))));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            notifier->setEnabled(false); // the terminal is gone
        return;
    }
}

void consoleWindow::write(std::string_view bytes) {
    display(QString(decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())))));
}

void consoleWindow::display(QStringView text) {
    screen.feed(text);
    QStringList lines = screen.takeFinishedLines();
    lines.append(screen.currentLine());
    // The last block is the line the cursor is on: write it again with
    // whatever lines ended since.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(lines.join(u'\n'));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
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
