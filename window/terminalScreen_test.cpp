/*
 * Checks terminalScreen by feeding it raw terminal output and comparing both the ended lines and
 * the line still open. A data table covers line breaks, overwriting, erasing and the kinds of
 * escape sequence, and a separate test splits its input between feeds.
 */
#include "window/terminalScreen.h"

#include "window/windowTestSupport.h"

#include <QTest>

using quorba::window::terminalScreen;

namespace {

// An empty text splits into one empty string, so removeLast has an entry to remove even when no
// line has ended.
QStringList takeFinishedLines(terminalScreen& screen) {
    QStringList lines = screen.takeFinishedText().split(u'\n');
    lines.removeLast(); // after the last line's "\n"
    return lines;
}

} // namespace

class terminalScreenTest : public QObject {
    Q_OBJECT
private slots:
    void lines_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<QString>("current");

        // The CR sets the column to 0 before each line feed, yet the whole line must be kept.
        QTest::newRow("plain lines") << "one\r\ntwo\r\nthr" << QStringList{"one", "two"} << "thr";
        QTest::newRow("a line feed alone ends a line") << "a\nb" << QStringList{"a"} << "b";
        QTest::newRow("CR returns and overwrites") << "50%\r75%\r100%\n" << QStringList{"100%"} << "";
        QTest::newRow("CR then shorter text keeps the rest") << "abcdef\rXY\n" << QStringList{"XYcdef"} << "";
        QTest::newRow("backspace steps back") << "ab\bc\n" << QStringList{"ac"} << "";
        QTest::newRow("backspace at the start stays") << "\b\bx" << QStringList{} << "x";
        QTest::newRow("colour sequences are removed") << "\x1b[1;31mred\x1b[0m text\n" << QStringList{"red text"} << "";
        QTest::newRow("cursor and private modes are removed")
            << "\x1b[?25lhidden\x1b[?25h" << QStringList{} << "hidden";
        // Without the erase, "done" would overwrite only four characters and leave "doneress 10%".
        QTest::newRow("erase to the end of the line") << "progress 10%\r\x1b[Kdone\n" << QStringList{"done"} << "";
        // The literal is split because the "a" of "after" would otherwise be read as a further hex
        // digit of the escape.
        QTest::newRow("window title sequence ended by BEL") << "\x1b]0;title\x07"
                                                               "after"
                                                            << QStringList{} << "after";
        QTest::newRow("window title sequence ended by ESC backslash") << "\x1b]2;t\x1b\\x" << QStringList{} << "x";
        QTest::newRow("charset selection is removed") << "\x1b(Bok" << QStringList{} << "ok";
        QTest::newRow("two-character escape is removed") << "a\x1b"
                                                            "7b\x1b"
                                                            "8c"
                                                         << QStringList{} << "abc";
        QTest::newRow("the bell shows nothing") << "ding\x07!" << QStringList{} << "ding!";
        // The tab takes the column from 1 to 8, hence seven spaces.
        QTest::newRow("tab moves to the next stop") << "a\tb" << QStringList{} << "a       b";
        QTest::newRow("non-ASCII text passes")
            << QString::fromUtf8("ｺﾝｿｰﾙ é\n") << QStringList{QString::fromUtf8("ｺﾝｿｰﾙ é")} << "";
    }

    void lines() {
        QFETCH(QString, written);
        // A new screen for each row keeps the state of one from reaching the next.
        terminalScreen screen;
        screen.feed(written);
        QTEST(takeFinishedLines(screen), "finished");
        QTEST(screen.currentLine(), "current");
    }

    void sequenceSplitAcrossWrites() {
        terminalScreen screen;
        // The first feed stops inside the parameters and the second completes them as "31". The CR
        // and its line feed are split too.
        screen.feed(u"x\x1b[3");
        screen.feed(u"1my\r");
        screen.feed(u"\n");
        QCOMPARE(takeFinishedLines(screen), QStringList{"xy"});
        // Taking the lines must also have emptied the store.
        QVERIFY(takeFinishedLines(screen).isEmpty());
    }
};

QUORBA_WINDOW_TEST(terminalScreenTest)

#include "terminalScreen_test.moc"
