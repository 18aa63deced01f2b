#include "window/windowIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quorba::window {

namespace {

void drawArrowHead(QPainter& painter, QPointF tip, QPointF direction) {
    const QPointF side(-direction.y(), direction.x());
    QPolygonF head;
    head << tip + direction * 5 << tip - side * 4 << tip + side * 4;
    painter.drawPolygon(head);
}

} // namespace

QIcon makeWindowIcon() {
    constexpr int size = 32;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // The page
    painter.setPen(QPen(QColor(40, 40, 90), 1.2));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawRect(QRectF(9.5, 7.5, 13, 17));
    painter.setPen(QPen(QColor(120, 120, 150), 1));
    for (int y = 11; y <= 21; y += 3)
        painter.drawLine(QPointF(12, y), QPointF(20, y));

    // Two arcs round it, each ending in a head
    const QColor green(20, 140, 60);
    painter.setPen(QPen(green, 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(3, 3, 26, 26);
    painter.drawArc(ring, 100 * 16, 140 * 16);
    painter.drawArc(ring, 280 * 16, 140 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    drawArrowHead(painter, QPointF(6.6, 22.5), QPointF(0.55, 0.83));
    drawArrowHead(painter, QPointF(25.4, 9.5), QPointF(-0.55, -0.83));
    painter.end();
    return QIcon(picture);
}

} // namespace quorba::window
