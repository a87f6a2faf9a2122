#include "ui/QtCanvas.h"

#include <QPainter>
#include <QString>

namespace {

QColor qtColour(platform::Colour c) {
    return QColor(c.r, c.g, c.b);
}

QString qtText(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The outline lies inside the rectangle, whose right and bottom edges are excluded.
QRectF outlineRect(const platform::Rect& r, int penWidth) {
    const qreal half = penWidth / 2.0;
    return QRectF(r.left + half, r.top + half, r.width() - penWidth, r.height() - penWidth);
}

} // namespace

QtCanvas::QtCanvas(QPainter& p) : painter(p) {}

void QtCanvas::selectPen(platform::Colour colour, int width) {
    penWidth = width < 1 ? 1 : width;
    painter.setPen(QPen(qtColour(colour), penWidth));
}

void QtCanvas::setPenColour(platform::Colour colour) {
    painter.setPen(QPen(qtColour(colour), penWidth));
}

void QtCanvas::fillRect(const platform::Rect& rect, platform::Colour fill) {
    painter.fillRect(QRect(rect.left, rect.top, rect.width(), rect.height()), qtColour(fill));
}

void QtCanvas::roundRect(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                         platform::Colour fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(qtColour(fill));
    painter.drawRoundedRect(outlineRect(rect, penWidth), cornerWidth / 2.0, cornerHeight / 2.0);
    painter.restore();
}

void QtCanvas::hollowRoundRect(const platform::Rect& rect, int32_t cornerWidth,
                               int32_t cornerHeight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outlineRect(rect, penWidth), cornerWidth / 2.0, cornerHeight / 2.0);
    painter.restore();
}

void QtCanvas::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter.drawLine(x1, y1, x2, y2);
}

void QtCanvas::textAt(int32_t x, int32_t y, std::u16string_view text) {
    painter.drawText(QRect(x, y, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     qtText(text));
}

void QtCanvas::textCentred(const platform::Rect& rect, std::u16string_view text) {
    painter.drawText(QRect(rect.left, rect.top, rect.width(), rect.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, qtText(text));
}
