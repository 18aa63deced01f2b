#include "window/model/windowLayout.h"

#include "window/model/windowModel.h"

#include "window/windowTestSupport.h"

#include <QTest>

using quorba::window::applyResizeRule;
using quorba::window::initialLayout;
using quorba::window::twipRect;
using quorba::window::windowLayout;

Q_DECLARE_METATYPE(twipRect)

namespace {
char* describe(const twipRect& r) {
    return QTest::toString(QStringLiteral("(%1, %2, %3 x %4)").arg(r.left).arg(r.top).arg(r.width).arg(r.height));
}
} // namespace

namespace QTest {
template <>
char* toString(const twipRect& r) {
    return describe(r);
}
} // namespace QTest

class windowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void resizeRule_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<twipRect>("txtLog");
        QTest::addColumn<twipRect>("Frame1");
        QTest::addColumn<twipRect>("chkDebug");
        QTest::addColumn<twipRect>("txtParameter");

        const windowLayout start = initialLayout();
        QTest::newRow("size at creation gives the table back")
            << 6375 << 3735 << false << twipRect{0, 1095, 6375, 2640} << twipRect{0, 90, 6375, 975}
            << twipRect{4440, 780, 1815, 255} << twipRect{3000, 360, 3255, 300};
        QTest::newRow("height 1094 keeps every place")
            << 5000 << 1094 << false << start.txtLog << start.Frame1 << start.chkDebug << start.txtParameter;
        QTest::newRow("height 1095 gives the log no height")
            << 5000 << 1095 << false << twipRect{0, 1095, 5000, 0} << twipRect{0, 90, 5000, 975}
            << twipRect{3065, 780, 1815, 255} << twipRect{3000, 360, 1880, 300};
        QTest::newRow("width 3119 keeps the value box's width")
            << 3119 << 3735 << false << twipRect{0, 1095, 3119, 2640} << twipRect{0, 90, 3119, 975}
            << twipRect{1184, 780, 1815, 255} << start.txtParameter;
        QTest::newRow("width 3120 gives the value box no width")
            << 3120 << 3735 << false << twipRect{0, 1095, 3120, 2640} << twipRect{0, 90, 3120, 975}
            << twipRect{1185, 780, 1815, 255} << twipRect{3000, 360, 0, 300};
        QTest::newRow("very narrow: the check box slides out to the left")
            << 900 << 3735 << false << twipRect{0, 1095, 900, 2640} << twipRect{0, 90, 900, 975}
            << twipRect{-1035, 780, 1815, 255} << start.txtParameter;
        QTest::newRow("minimised changes nothing")
            << 0 << 0 << true << start.txtLog << start.Frame1 << start.chkDebug << start.txtParameter;
        QTest::newRow("minimised at a big size changes nothing either")
            << 9000 << 9000 << true << start.txtLog << start.Frame1 << start.chkDebug << start.txtParameter;
    }

    void resizeRule() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, minimised);
        windowLayout layout = initialLayout();
        applyResizeRule(layout, width, height, minimised);
        QTEST(layout.txtLog, "txtLog");
        QTEST(layout.Frame1, "Frame1");
        QTEST(layout.chkDebug, "chkDebug");
        QTEST(layout.txtParameter, "txtParameter");
    }

    void narrowWidthKeepsThePreviousWidthNotTheFirst() {
        windowLayout layout = initialLayout();
        applyResizeRule(layout, 4000, 3735, false);
        QCOMPARE(layout.txtParameter.width, 880);
        applyResizeRule(layout, 3000, 3735, false);
        QCOMPARE(layout.txtParameter.width, 880);
        applyResizeRule(layout, 3120, 3735, false);
        QCOMPARE(layout.txtParameter.width, 0);
    }

    void underscoresBelowTheWindowsSmallestWidth_data() {
        QTest::addColumn<double>("logWidth"); // twips
        QTest::addColumn<int>("expected");
        QTest::newRow("1500 / 90 = 16, minus 6") << 1500.0 << 10;
        QTest::newRow("540 / 90 = 6, minus 6") << 540.0 << 0;
        QTest::newRow("below zero gives none, never a huge count") << 300.0 << 0;
    }
    void underscoresBelowTheWindowsSmallestWidth() {
        QFETCH(double, logWidth);
        QFETCH(int, expected);
        QCOMPARE(quorba::window::underscoreCount(logWidth, 90.0), std::size_t(expected));
    }

    void elideMiddle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fitting"); // characters that fit
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits whole") << "d:\\www\\site\\" << 12 << "d:\\www\\site\\";
        QTest::newRow("start and end kept, the start's half the larger")
            << "/srv/www/site/htdocs/" << 10 << QString::fromUtf8("/srv/\u2026ocs/");
        QTest::newRow("never cut inside a character") << QString::fromUtf8("\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4") << 5
                                                      << QString::fromUtf8("\u00e4\u00e4\u2026\u00e4\u00e4");
        QTest::newRow("nothing fits: the ellipsis alone") << "abcdef" << 0 << QString::fromUtf8("\u2026");
    }
    void elideMiddle() {
        QFETCH(QString, text);
        QFETCH(int, fitting);
        QFETCH(QString, shown);
        // Each character, the ellipsis too, is one unit wide.
        const auto fits = [&](const std::string& candidate) {
            return QString::fromStdString(candidate).size() <= fitting;
        };
        QCOMPARE(QString::fromStdString(quorba::window::elideMiddle(text.toStdString(), fits)), shown);
    }
};

QUORBA_WINDOW_TEST(windowLayoutTest)

#include "windowLayout_test.moc"
