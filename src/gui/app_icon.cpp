/*
 * Paints the program icon with QPainter on a 64-unit square scaled to the requested pixel size.
 * talvaneIcon gathers six renderings into one QIcon, so Qt can pick the nearest size.
 */
#include "gui/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace talvane {

QPixmap talvaneIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // The transparent fill lets the background show outside the disc.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit square whatever the size.
    p.scale(size / 64.0, size / 64.0);

    p.setPen(QPen(QColor(20, 30, 70), 2));
    p.setBrush(QColor(30, 50, 110));
    p.drawEllipse(QRectF(2, 2, 60, 60));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 170));
    for (const QPointF star : {QPointF(14, 16), QPointF(48, 12), QPointF(24, 8), QPointF(54, 30)})
        p.drawEllipse(star, 1.8, 1.8);

    // Mount: a pier with two legs.
    p.setPen(QPen(QColor(230, 230, 230), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 36), QPointF(22, 56));
    p.drawLine(QPointF(32, 36), QPointF(42, 56));
    p.drawLine(QPointF(32, 36), QPointF(32, 54));

    // Tube, pointing up to the right, wider at the objective end.
    p.save();
    // The tube is drawn about the top of the pier; a negative angle tilts it up to the right in
    // Qt's y-down coordinates.
    p.translate(32, 34);
    p.rotate(-35);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(245, 245, 245));
    QPainterPath tube;
    tube.moveTo(-18, -4);
    tube.lineTo(16, -6.5);
    tube.lineTo(16, 6.5);
    tube.lineTo(-18, 4);
    tube.closeSubpath();
    p.drawPath(tube);
    p.setBrush(QColor(200, 60, 50));
    // Red band at the wide end, then a small eyepiece block at the narrow end.
    p.drawRect(QRectF(14, -7.5, 6, 15));
    p.drawRect(QRectF(-22, -3, 5, 6));
    // Restores the unrotated state saved above.
    p.restore();
    return pixmap;
}

QIcon talvaneIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(talvaneIconPixmap(size));
    return icon;
}

}  // namespace talvane
