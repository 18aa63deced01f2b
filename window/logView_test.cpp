/*
 * Drives a real logView through its public calls, key and mouse events and the accessibility
 * interface, and checks the text, selection, scroll ranges and paints that result. The text lives
 * outside the view: a test appends to the string in shownLog, the view is told, and the piece
 * shows only once a flush has cut it into lines. Tests that look at painting or geometry show the
 * view first, since a requested update paints only when events are processed. Positions and
 * expected texts are in the form of toPlainText(), where CR LF has become one character.
 */
#include "window/logView.h"

#include "window/windowTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using quorba::window::logView;
using quorba::window::testing::paintCounter;
using quorba::window::testing::waitUntil;

namespace {

/// A log text and the view that shows it, as the run and the window keep them.
struct shownLog {
    // Declared before the view and so destroyed after it: the view keeps a pointer to this string.
    std::string text;
    logView view;

    shownLog() { view.setSource(&text); }
    // The string grows first and the view is told second, because what waits is found by comparing
    // the bytes shown with the string's present size.
    void append(std::string_view piece) {
        text.append(piece);
        view.textAppended();
    }
    void clear() {
        text.clear();
        view.textCleared();
    }
    void showAt(QSize size) {
        view.resize(size);
        view.show();
        // Paint events reach a window only once it is exposed, so the tests that count paints
        // depend on this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
};

/// The rectangles of the paint events of the widget it is installed on.
struct paintedRects : QObject {
    // Each entry is the bounding rectangle of one event: a region of several parts adds a single
    // rectangle that spans them all.
    QList<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent*>(event)->rect());
        // The event goes on to the widget, which still paints as it would without the filter.
        return false;
    }
};

} // namespace

class logViewTest : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");

        // The number of lines is one more than the number of LFs: here lines start at bytes 0, 3
        // and 6, and the last one is empty.
        QTest::newRow("CR LF is a line break") << QByteArrayList{"a\r\nb\r\n"} << "a\nb\n" << 3;
        QTest::newRow("a pair split between pieces") << QByteArrayList{"a\r", "\nb"} << "a\nb" << 2;
        QTest::newRow("a CR alone shows nothing") << QByteArrayList{"a\rb"} << "ab" << 1;
        QTest::newRow("tabs stay") << QByteArrayList{"  0001 old \tcc\t\tmain.c"} << "  0001 old \tcc\t\tmain.c" << 1;
        QTest::newRow("UTF-8 split inside a character")
            << QByteArrayList{"\xe3\x83", "\x86st"} << QString::fromUtf8("\xe3\x83\x86st") << 1;
        QTest::newRow("empty lines count") << QByteArrayList{"\r\n\r\n", "", "x"} << "\n\nx" << 3;
    }

    void lineBreaks() {
        QFETCH(QByteArrayList, pieces);
        shownLog log;
        // The only flush comes after the last piece, so each row expects the text and line count
        // of its pieces joined together.
        for (const QByteArray& piece : pieces)
            log.append(std::string_view(piece.constData(), std::size_t(piece.size())));
        log.view.flush();
        QTEST(log.view.toPlainText(), "shown");
        QTEST(int(log.view.lineCount()), "lines");
    }

    void appendsAreGatheredUntilTheFlush() {
        shownLog log;
        QSignalSpy changes(&log.view, &logView::textChanged);
        for (int i = 0; i < 1000; ++i)
            log.append("line\r\n");
        // No events are processed inside the loop, so the view's timer cannot flush in between and
        // the signal count must still be 0.
        QCOMPARE(changes.count(), 0);
        QVERIFY(log.view.hasPending());
        QVERIFY(log.view.toPlainText().isEmpty());
        log.view.flush();
        QCOMPARE(changes.count(), 1);
        // 1000 line breaks make 1001 lines, as the empty line after the last break counts too.
        QCOMPARE(log.view.lineCount(), 1001);
        QVERIFY(!log.view.hasPending());
    }

    void appendingKeepsTheSelection() {
        shownLog log;
        log.showAt({300, 200});
        log.append("first line\r\n");
        log.view.flush();
        // The user selects the first line with the keyboard ...
        log.view.setFocus();
        // Ctrl+Home leaves caret and anchor together at position 0, so that Shift+End selects the
        // first line from its start.
        QTest::keyClick(&log.view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&log.view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(log.view.selectedText(), QStringLiteral("first line"));
        // ... and the run goes on appending.
        log.append("second\r\n");
        log.view.flush();
        QCOMPARE(log.view.selectedText(), QStringLiteral("first line"));
        QTest::keyClick(&log.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line"));
    }

    void mouseSelectsAcrossLines() {
        shownLog log;
        log.showAt({300, 200});
        log.append("alpha\r\nbeta\r\ngamma");
        log.view.flush();
        const int line = log.view.fontMetrics().lineSpacing();
        QWidget* surface = log.view.viewport();
        // Half a line spacing down is the middle of the first line, one and a half the middle of
        // the second. x = 250 lies past the end of "beta", so the selection stops at the end of
        // that line.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(1, line / 2));
        QTest::mouseMove(surface, QPoint(250, line + line / 2));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(250, line + line / 2));
        QCOMPARE(log.view.selectedText(), QStringLiteral("alpha\nbeta"));
    }

    void theUserCannotChangeTheText() {
        shownLog log;
        log.showAt({300, 200});
        log.append("fixed");
        log.view.flush();
        log.view.setFocus();
        QTest::keyClicks(&log.view, "typed");
        for (auto key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return})
            QTest::keyClick(&log.view, key);
        QTest::keyClick(&log.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log.view.toPlainText(), QStringLiteral("fixed"));
        // The owner's string is compared as well as the view's text, so a key that changed either
        // one would be noticed.
        QCOMPARE(log.text, std::string("fixed"));
    }

    void somethingAppendedOutsideARunShowsSoon() {
        shownLog log;
        log.append("late");
        // No flush is called here: the text can only show through the view's own timer, which
        // fires while events are processed.
        QVERIFY(waitUntil([&] { return log.view.toPlainText() == QStringLiteral("late"); }, 2000));
    }

    void clearingForgetsWhatWasShown() {
        shownLog log;
        log.append("old\r\nlines\r\n");
        log.view.flush();
        log.append("pending");
        log.clear();
        log.view.flush();
        QCOMPARE(log.view.toPlainText(), QString());
        QCOMPARE(log.view.lineCount(), 1);
        // The count of shown bytes must have gone back to 0. Were it still 12, the length of the
        // old text, the 3 bytes of "new" would not count as pending and the flush would show
        // nothing.
        log.append("new");
        log.view.flush();
        QCOMPARE(log.view.toPlainText(), QStringLiteral("new"));
    }

    void scrollRangesFollowTheText() {
        shownLog log;
        log.showAt({200, 100});
        for (int i = 0; i < 200; ++i)
            log.append("line\r\n");
        log.append(std::string(300, 'w') + "\r\n");
        log.view.flush();
        // The 201 line breaks make 202 lines, so the maximum passes 150 as long as fewer than 52
        // lines fit into the view.
        QVERIFY(log.view.verticalScrollBar()->maximum() > 150);
        // The widest line sets how far the view scrolls sideways.
        const int wide = log.view.fontMetrics().horizontalAdvance(QString(300, u'w'));
        QVERIFY(log.view.horizontalScrollBar()->maximum() >= wide - log.view.viewport()->width());
    }

    void theBarsRepaintOnlyWhenTheyLookDifferent() {
        // A run appends at every flush and the view follows its end; past a
        // few screens the handle is at its least length and stays put.
        // The window paints every widget it was asked to in one pass, so a
        // bar asked to repaint by a flush has painted once the text has.
        shownLog log;
        log.showAt({300, 200});
        paintCounter textPaints;
        log.view.viewport()->installEventFilter(&textPaints);
        auto appendAndFollow = [&](int lines) {
            const int before = textPaints.count;
            for (int i = 0; i < lines; ++i)
                log.append("line\r\n");
            log.view.flush();
            log.view.scrollToBottom();
            QVERIFY(waitUntil([&] { return textPaints.count > before; }, 5000));
        };
        appendAndFollow(20000);
        QScrollBar* bar = log.view.verticalScrollBar();
        // Counting starts only now, after the first 20000 lines have brought the handle to its
        // least length; the paints up to then are expected.
        paintCounter barPaints;
        bar->installEventFilter(&barPaints);

        for (int flush = 0; flush < 5; ++flush)
            appendAndFollow(100);
        // The bar counts in lines, and only lines that fit whole are taken off. With 20501 lines,
        // a viewport 185 pixels high and a spacing of 16, 11 lines fit and the maximum is 20490.
        QCOMPARE(bar->maximum(),
                 int(log.view.lineCount()) - log.view.viewport()->height() / log.view.fontMetrics().lineSpacing());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(barPaints.count, 0);

        bar->setValue(0); // the handle moves: the bar shows it
        QVERIFY(waitUntil([&] { return barPaints.count > 0; }, 5000));
    }

    void aFlushRepaintsOnlyWhereTextIsOrWas() {
        // A run's lines are short and the view may be wide: the background is
        // filled where text is or was, and nothing of a line that scrolled
        // away is left behind.
        shownLog log;
        log.showAt({800, 200});
        QWidget* view = log.view.viewport();
        paintedRects paints;
        view->installEventFilter(&paints);
        // Waits for at least one paint and then forgets the rectangles, so that the next wait
        // cannot be satisfied by an earlier paint.
        auto painted = [&paints] {
            const bool some = waitUntil([&] { return !paints.rects.isEmpty(); }, 5000);
            paints.rects.clear();
            return some;
        };
        const int visible = view->height() / log.view.fontMetrics().lineSpacing();
        log.append(std::string(80, 'W') + "\r\n");
        log.view.flush();
        QVERIFY(painted());
        for (int i = 0; i < visible + 2; ++i)
            log.append("short\r\n");
        log.view.flush();
        QVERIFY(painted());
        log.view.scrollToBottom(); // the wide line goes out of view
        QVERIFY(painted());

        // What the screen shows: only the short lines, on the background.
        const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
        // Taken from the screen and not with QWidget::grab(), which would render the widget afresh
        // and so hide pixels left over from an earlier paint.
        const QImage shown = view->screen()
                                 ->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height())
                                 .toImage();
        // The scan begins 8 pixels past the measured width of "short", so that the glyphs
        // themselves are not counted as leftovers.
        const int shortRight = log.view.fontMetrics().horizontalAdvance(QStringLiteral("short")) + 8;
        const QRgb background = log.view.palette().color(QPalette::Base).rgb();
        int stale = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = shortRight; x < shown.width(); ++x)
                stale += shown.pixel(x, y) != background;
        QCOMPARE(stale, 0);

        // The next flush of short lines fills only their part of the view.
        log.append("short\r\nshort\r\n");
        log.view.flush();
        log.view.scrollToBottom();
        QVERIFY(waitUntil([&] { return !paints.rects.isEmpty(); }, 5000));
        // The list was emptied by the last painted(), so these rectangles come from later paints.
        // In a viewport 780 pixels wide each must stay under 390.
        for (const QRect& rect : paints.rects)
            QVERIFY2(rect.width() < view->width() / 2, qPrintable(QString::number(rect.width())));
    }

    void caretToStartShowsTheFirstLine() {
        shownLog log;
        log.showAt({200, 100});
        for (int i = 0; i < 200; ++i)
            log.append("line\r\n");
        log.view.flush();
        log.view.scrollToBottom();
        QVERIFY(log.view.verticalScrollBar()->value() > 0);
        log.append("summary");
        // "summary" has not been flushed at this point. That toPlainText() ends with it afterwards
        // shows that moving the caret to the start also shows what waits, without scrolling down
        // to it.
        log.view.moveCaretToStart();
        QCOMPARE(log.view.caretPosition(), 0);
        QCOMPARE(log.view.verticalScrollBar()->value(), 0);
        QVERIFY(log.view.toPlainText().endsWith(QStringLiteral("summary")));
    }

    void bothScrollBarsAlwaysShown() {
        logView view;
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void aLongListingShowsWhole() {
        // A level-3 listing of tens of thousands of files, shown as it grows.
        // (What it costs is measured by the window benchmark.)
        shownLog log;
        log.showAt({425, 176});
        const std::string fileEntry = "$@\td1/page1.html\r\n$@/\td1/\r\ntarget\t/out/d1/page1.html.gz\r\n"
                                      "  0002 none \tgzip\t\tpage1.html\r\n";
        for (int i = 0; i < 50000; ++i) {
            log.append(fileEntry);
            // Flushes at entries 0, 1000, 2000 and so on, 50 times in all; processing events after
            // each lets the view paint while the text is still growing.
            if (i % 1000 == 0) {
                log.view.flush();
                log.view.scrollToBottom();
                QCoreApplication::processEvents();
            }
        }
        log.append("processing:50000files");
        log.view.flush();
        log.view.scrollToBottom();
        // Each entry has four line breaks, so 50000 entries make 200000 lines, and the closing
        // text without a break is one more.
        QCOMPARE(log.view.lineCount(), 200001);
        QCOMPARE(log.view.verticalScrollBar()->maximum(),
                 200001 - log.view.viewport()->height() / log.view.fontMetrics().lineSpacing());
        QVERIFY(log.view.toPlainText().endsWith(QStringLiteral("page1.html\nprocessing:50000files")));
    }

    void screenReadersGetTheTextCaretAndSelection() {
        shownLog log;
        log.append("[ /w ]\r\n  0001 none\tgzip\t\tindex.html\r\nprocessing:1files");
        log.showAt(QSize(400, 200));
        log.view.flush();
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&log.view);
        QVERIFY(shown);
        QCOMPARE(shown->role(), QAccessible::EditableText);
        QVERIFY(shown->state().readOnly && shown->state().multiLine && shown->state().selectableText);
        QAccessibleTextInterface* text = shown->textInterface();
        QVERIFY(text);
        const QString plain = log.view.toPlainText();
        QCOMPARE(text->characterCount(), int(plain.size()));
        QCOMPARE(text->text(0, text->characterCount()), plain);
        QCOMPARE(shown->text(QAccessible::Value), plain);
        QCOMPARE(text->selectionCount(), 0);

        // The selection both ways: the view's own, and one a reader sets.
        log.view.selectAll();
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, int(plain.size())));
        // Offsets count characters of toPlainText(), not bytes of the log: "index.html" starts at
        // 25 here, but at byte 26 of the source, because the CR before it is not shown.
        const int index = int(plain.indexOf(QStringLiteral("index.html")));
        text->setSelection(0, index, index + 10);
        QCOMPARE(log.view.selectedText(), QStringLiteral("index.html"));
        // Setting the cursor must also drop the selection made just above, hence the count of 0
        // that follows.
        text->setCursorPosition(index);
        QCOMPARE(text->cursorPosition(), index);
        QCOMPARE(text->selectionCount(), 0);

        // A character's place and the place's character agree.
        const QRect place = text->characterRect(index);
        QVERIFY(place.isValid());
        // Both calls use screen coordinates, so the round trip checks the mapping in each
        // direction. The centre is used because a point on the edge could belong to the
        // neighbouring character.
        QCOMPARE(text->offsetAtPoint(place.center()), index);
    }
};

QUORBA_WINDOW_TEST(logViewTest)

#include "logView_test.moc"
