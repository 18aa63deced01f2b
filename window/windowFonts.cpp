#include "window/windowFonts.h"

#include <QFontDatabase>
#include <QPainterPath>
#include <QStringList>

namespace quorba::window {

namespace {

constexpr int windowFontPixels = 12;

// Fixed-pitch families known to draw a backslash; the system's fixed font
// comes last, checked before it is taken.
const QStringList& westernFixedFamilies() {
    static const QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                         QStringLiteral("Noto Sans Mono"), QStringLiteral("FreeMono")};
    return families;
}

QString fixedFamilyWithBackslash() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : westernFixedFamilies())
        if (installed.contains(family))
            return family;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return drawsBackslash(system) ? system.family() : QStringLiteral("monospace");
}

} // namespace

QFont windowDefaultFont() {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(windowFontPixels);
    return font;
}

QFont parameterFont() {
    QFont font;
    // A Japanese font found by the name asked for is what the user has
    // chosen; any other stand-in is a western fixed-pitch one, since a
    // Japanese stand-in draws the backslashes of paths as yen signs.
    font.setFamilies({QString::fromUtf8(parameterFontFamily), fixedFamilyWithBackslash()});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(parameterFontPoints);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

namespace {

/// Which sides of a row across the glyph are inked: bit 1 the left two
/// fifths, bit 2 the right two fifths.
int inkedSides(const QPainterPath& glyph, qreal fromTop) {
    const QRectF box = glyph.boundingRect();
    const qreal y = box.top() + box.height() * fromTop;
    constexpr int samples = 64;
    int sides = 0;
    for (int i = 0; i <= samples; ++i) {
        const qreal across = qreal(i) / samples;
        if (!glyph.contains(QPointF(box.left() + box.width() * across, y)))
            continue;
        if (across < 0.4)
            sides |= 1;
        else if (across > 0.6)
            sides |= 2;
    }
    return sides;
}

} // namespace

bool drawsBackslash(const QFont& font) {
    QFont big = font;
    big.setPixelSize(96);
    QPainterPath glyph;
    glyph.addText(0, 0, big, QStringLiteral("\\"));
    const QRectF box = glyph.boundingRect();
    if (box.width() < 4 || box.height() < 4)
        return false;
    // A backslash is inked on the left only near its top and on the right
    // only near its bottom; a yen sign has two arms at the top.
    return inkedSides(glyph, 0.1) == 1 && inkedSides(glyph, 0.9) == 2;
}

} // namespace quorba::window
