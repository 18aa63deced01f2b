#include "window/windowFonts.h"

#include "window/windowTestSupport.h"

#include <QFontDatabase>
#include <QTest>

using quorba::window::drawsBackslash;

class windowFontsTest : public QObject {
    Q_OBJECT
private slots:
    void backslashOrYen_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("backslash");
        QTest::newRow("western fixed pitch") << QStringLiteral("DejaVu Sans Mono") << true;
        QTest::newRow("western proportional") << QStringLiteral("DejaVu Sans") << true;
        QTest::newRow("Japanese fixed pitch draws a yen sign") << QStringLiteral("IPAGothic") << false;
    }
    void backslashOrYen() {
        QFETCH(QString, family);
        QFETCH(bool, backslash);
        if (!QFontDatabase::families().contains(family))
            QSKIP("font not installed (scripts/setup installs it)");
        QFont font(family);
        font.setPointSize(9);
        QCOMPARE(drawsBackslash(font), backslash);
    }
};

QUORBA_WINDOW_TEST(windowFontsTest)

#include "windowFonts_test.moc"
