/*
 * Checks applyColourValue() on palettes whose roles are first set to known colours, so that the
 * result does not depend on the desktop's theme. The table covers plain colours and system colours
 * applied to the Base role. Two more tests cover a system colour taken from another role and an
 * index that has no role.
 */
#include "window/logColours.h"

#include "window/windowTestSupport.h"

#include <QTest>

using quorba::window::applyColourValue;

class logColoursTest : public QObject {
    Q_OBJECT
private slots:
    void colourValue_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("expected"); // invalid: the palette's own colour for the role

        QTest::newRow("255 is pure red") << quint32(255) << QColor(255, 0, 0);
        // The low byte is red: 0x99 comes first in the QColor although it stands last in the
        // number.
        QTest::newRow("0x00BBGGRR order") << quint32(0x00336699) << QColor(0x99, 0x66, 0x33);
        QTest::newRow("zero is black") << quint32(0) << QColor(0, 0, 0);
        QTest::newRow("white") << quint32(0x00ffffff) << QColor(255, 255, 255);
        QTest::newRow("system colour 5 is the window background") << quint32(0x80000005) << QColor();
        QTest::newRow("system colour 8 is the window text") << quint32(0x80000008) << QColor();
    }

    void colourValue() {
        QFETCH(quint32, value);
        QFETCH(QColor, expected);
        QPalette palette;
        palette.setColor(QPalette::Base, QColor(1, 2, 3));
        palette.setColor(QPalette::Text, QColor(4, 5, 6));
        // The expected system colour is read from this copy, because the call may overwrite the
        // very role it reads from.
        const QPalette before = palette;
        applyColourValue(palette, QPalette::Base, value);
        if (!expected.isValid()) {
            const QPalette::ColorRole named = value == 0x80000005 ? QPalette::Base : QPalette::Text;
            expected = before.color(named);
        }
        QCOMPARE(palette.color(QPalette::Active, QPalette::Base), expected);
        // Both groups are compared, since a view without focus paints with the inactive one.
        QCOMPARE(palette.color(QPalette::Inactive, QPalette::Base), expected);
    }

    void systemTextColourAsBackground() {
        // The roles cross: the text colour may be asked for the background.
        QPalette palette;
        palette.setColor(QPalette::Text, QColor(10, 20, 30));
        applyColourValue(palette, QPalette::Base, 0x80000008);
        QCOMPARE(palette.color(QPalette::Base), QColor(10, 20, 30));
    }

    void unknownSystemColourLeavesThePalette() {
        QPalette palette;
        palette.setColor(QPalette::Base, QColor(7, 8, 9));
        // Index 0x63 is 99, which maps to no palette role, so Base must keep its colour.
        applyColourValue(palette, QPalette::Base, 0x80000063);
        QCOMPARE(palette.color(QPalette::Base), QColor(7, 8, 9));
    }
};

QUORBA_WINDOW_TEST(logColoursTest)

#include "logColours_test.moc"
