#include "window/logView.h"

#include "window/windowTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using quorba::window::logView;
using quorba::window::testing::waitUntil;

namespace {

void append(logView& view, const QByteArray& piece) {
    view.appendPiece(std::string_view(piece.constData(), std::size_t(piece.size())));
}

} // namespace

class logViewTest : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");

        QTest::newRow("CR LF is a line break") << QByteArrayList{"a\r\nb\r\n"} << "a\nb\n" << 3;
        QTest::newRow("a pair split between pieces") << QByteArrayList{"a\r", "\nb"} << "a\nb" << 2;
        QTest::newRow("a CR alone shows nothing") << QByteArrayList{"a\rb"} << "ab" << 1;
        QTest::newRow("tabs stay") << QByteArrayList{"  0001 old \tcc\t\tmain.c"} << "  0001 old \tcc\t\tmain.c"
                                   << 1;
        QTest::newRow("UTF-8 split inside a character")
            << QByteArrayList{"\xe3\x83", "\x86st"} << QString::fromUtf8("\xe3\x83\x86st") << 1;
        QTest::newRow("empty lines count") << QByteArrayList{"\r\n\r\n", "", "x"} << "\n\nx" << 3;
    }

    void lineBreaks() {
        QFETCH(QByteArrayList, pieces);
        logView view;
        for (const QByteArray& piece : pieces)
            append(view, piece);
        view.flush();
        QTEST(view.toPlainText(), "shown");
        QTEST(int(view.lineCount()), "lines");
    }

    void appendsAreGatheredUntilTheFlush() {
        logView view;
        QSignalSpy changes(&view, &logView::textChanged);
        for (int i = 0; i < 1000; ++i)
            view.appendPiece("line\r\n");
        QCOMPARE(changes.count(), 0);
        QVERIFY(view.hasPending());
        QVERIFY(view.toPlainText().isEmpty());
        view.flush();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(view.lineCount(), 1001);
        QVERIFY(!view.hasPending());
    }

    void appendingKeepsTheSelection() {
        logView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendPiece("first line\r\n");
        view.flush();
        // The user selects the first line with the keyboard ...
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), QStringLiteral("first line"));
        // ... and the run goes on appending.
        view.appendPiece("second\r\n");
        view.flush();
        QCOMPARE(view.selectedText(), QStringLiteral("first line"));
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line"));
    }

    void mouseSelectsAcrossLines() {
        logView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendPiece("alpha\r\nbeta\r\ngamma");
        view.flush();
        const int line = view.fontMetrics().lineSpacing();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, line / 2));
        QTest::mouseMove(view.viewport(), QPoint(250, line + line / 2));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(250, line + line / 2));
        QCOMPARE(view.selectedText(), QStringLiteral("alpha\nbeta"));
    }

    void theUserCannotChangeTheText() {
        logView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendPiece("fixed");
        view.flush();
        view.setFocus();
        QTest::keyClicks(&view, "typed");
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Delete);
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(view.toPlainText(), QStringLiteral("fixed"));
    }

    void somethingAppendedOutsideARunShowsSoon() {
        logView view;
        view.appendPiece("late");
        QVERIFY(waitUntil([&] { return view.toPlainText() == QStringLiteral("late"); }, 2000));
    }

    void clearDropsWhatWasGathered() {
        logView view;
        view.appendPiece("old");
        view.flush();
        view.appendPiece("pending");
        view.clearLog();
        view.flush();
        QCOMPARE(view.toPlainText(), QString());
        QCOMPARE(view.lineCount(), 1);
    }

    void noticeLinesStandApart() {
        logView view;
        view.appendPiece("half a li");
        view.appendNoticeLine("notice");
        view.appendPiece("ne\r\n");
        view.flush();
        QCOMPARE(view.toPlainText(), QStringLiteral("half a li\nnotice\nne\n"));
    }

    void scrollRangesFollowTheText() {
        logView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 200; ++i)
            view.appendPiece("line\r\n");
        view.appendPiece(QByteArray(300, 'w').append("\r\n").constData());
        view.flush();
        QVERIFY(view.verticalScrollBar()->maximum() > 150);
        // The widest line sets how far the view scrolls sideways.
        QVERIFY(view.horizontalScrollBar()->maximum() >= view.fontMetrics().horizontalAdvance(QString(300, u'w')) -
                                                             view.viewport()->width());
    }

    void caretToStartShowsTheFirstLine() {
        logView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 200; ++i)
            view.appendPiece("line\r\n");
        view.flush();
        view.scrollToBottom();
        QVERIFY(view.verticalScrollBar()->value() > 0);
        view.appendPiece("summary");
        view.moveCaretToStart();
        QCOMPARE(view.caretPosition(), 0);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QVERIFY(view.toPlainText().endsWith(QStringLiteral("summary")));
    }

    void bothScrollBarsAlwaysShown() {
        logView view;
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void manyLinesStayCheap() {
        // Tens of thousands of listed files: appending and showing must not
        // grow with the size of what is already there.
        logView view;
        view.resize(425, 176);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QByteArray fileEntry = "$@\td1/page1.html\r\n$@/\td1/\r\ntarget\t/out/d1/page1.html.gz\r\n"
                                     "  0002 none \tgzip\t\tpage1.html\r\n";
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50000; ++i) {
            append(view, fileEntry);
            if (i % 100 == 0) {
                view.flush();
                view.scrollToBottom();
                QCoreApplication::processEvents();
            }
        }
        view.flush();
        QCOMPARE(view.lineCount(), 200001);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }
};

QUORBA_WINDOW_TEST(logViewTest)

#include "logView_test.moc"
