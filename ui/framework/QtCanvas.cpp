/*
 * Carries out platform::Canvas drawing calls on a QPainter, converting colours and UTF-16 text to
 * Qt's types. The pen's colour and width are kept here as well as in the painter, because boxes
 * are drawn with a pen passed explicitly while lines and text use the painter's own. Boxes go
 * through the shared RoundBoxCache if the painter allowed it at construction, else they are drawn
 * directly. The painted area given at construction answers needsPainting and limits how wide a box
 * is drawn.
 */
#include "ui/framework/QtCanvas.h"

#include "ui/framework/RoundBoxCache.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <climits>

namespace {

QColor qtColour(platform::Colour c) {
    return QColor(c.r, c.g, c.b);
}

QString qtText(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtCanvas::QtCanvas(QPainter& p, const QRect& area)
    : painter(p), paintArea(area), keptBoxes(RoundBoxCache::canDrawOn(p)) {
    // Boxes have a colour even before selectPen is called; the width starts at 1 whatever the
    // painter's pen has.
    penColour = painter.pen().color();
}

void QtCanvas::selectPen(platform::Colour colour, int width) {
    penWidth = width < 1 ? 1 : width;
    penColour = qtColour(colour);
    painter.setPen(QPen(penColour, penWidth));
}

void QtCanvas::setPenColour(platform::Colour colour) {
    penColour = qtColour(colour);
    painter.setPen(QPen(penColour, penWidth));
}

// Errs towards painting: a rectangle that ends at 0 counts as touching an area that starts at 0,
// though its right edge is excluded.
bool QtCanvas::needsPainting(const platform::Rect& rect) const {
    if (paintArea.isEmpty()) {
        return true;
    }
    // Right and bottom are excluded; an empty rectangle (a line) still counts by its edge.
    return rect.left <= paintArea.right() && rect.right >= paintArea.left() &&
           rect.top <= paintArea.bottom() && rect.bottom >= paintArea.top();
}

void QtCanvas::columns(int32_t x, std::span<const Column> strokes, platform::Colour colour) {
    // The rows that all strokes together cover. Empty strokes are passed over; if there are no
    // others, top stays above bottom and nothing is drawn.
    int32_t top = INT32_MAX;
    int32_t bottom = INT32_MIN;
    for (const Column& c : strokes) {
        if (c.bottom > c.top) {
            top = std::min(top, c.top);
            bottom = std::max(bottom, c.bottom);
        }
    }
    if (top >= bottom) {
        return;
    }
    // The columns are set pixel by pixel into an image, drawn in one go: a rectangle or a line
    // each costs the painter many times more than its few pixels. The image is kept for the
    // next strokes (UI thread only); what it holds outside the columns is transparent.
    static QImage strip;
    // Empty strokes still count in the width, since a stroke's index is its distance from x.
    const int width = static_cast<int>(strokes.size());
    const int height = bottom - top;
    // Each dimension only grows: a 100 × 20 strip asked for 10 × 50 becomes 100 × 50.
    if (strip.width() < width || strip.height() < height) {
        strip = QImage(std::max(width, strip.width()), std::max(height, strip.height()),
                       QImage::Format_ARGB32_Premultiplied);
    }
    // The colour is opaque, so its value is the same in the premultiplied format.
    const QRgb pixel = qtColour(colour).rgba();
    // Only the part about to be used is cleared; older pixels beyond it are kept out by the source
    // rectangle in drawImage.
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(row));
        std::fill(line, line + width, QRgb{0});
    }
    auto* const first = reinterpret_cast<QRgb*>(strip.bits());
    const auto stride = static_cast<ptrdiff_t>(strip.bytesPerLine() / sizeof(QRgb));
    for (int i = 0; i < width; ++i) {
        const Column& c = strokes[static_cast<size_t>(i)];
        // With top 40, a stroke from 42 to 45 at index 3 fills rows 2, 3 and 4 of image column 3.
        for (int32_t y = c.top; y < c.bottom; ++y) {
            first[(y - top) * stride + i] = pixel;
        }
    }
    painter.drawImage(QPoint(x, top), strip, QRect(0, 0, width, height));
}

void QtCanvas::fillRect(const platform::Rect& rect, platform::Colour fill) {
    painter.fillRect(QRect(rect.left, rect.top, rect.width(), rect.height()), qtColour(fill));
}

void QtCanvas::box(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                   QColor fill) {
    // The corner sizes are whole diameters, the cache takes radii: 5 becomes 2.5.
    const qreal rx = cornerWidth / 2.0;
    const qreal ry = cornerHeight / 2.0;
    if (!keptBoxes) {
        RoundBoxCache::drawDirect(painter, QRect(rect.left, rect.top, rect.width(), rect.height()),
                                  rx, ry, fill, penColour, penWidth);
        return;
    }
    // A box reaching far past what is painted (a long take, zoomed in) is cut a little outside
    // it: what shows is the same, and the sizes stay small.
    const int64_t margin = cornerWidth + 2 * penWidth + 4;
    // Without an area these limits still bound the width; 64 bits keep the sums from overflowing.
    int64_t shownLeft = -(int64_t{1} << 24);
    int64_t shownRight = int64_t{1} << 24;
    if (!paintArea.isEmpty()) {
        shownLeft = paintArea.left() - margin;
        shownRight = paintArea.right() + 1 + margin;
    }
    const int64_t left = std::max<int64_t>(rect.left, shownLeft);
    const int64_t right = std::min<int64_t>(rect.right, shownRight);
    if (right <= left) {
        return;
    }
    RoundBoxCache::shared().draw(
        painter,
        QRect(static_cast<int>(left), rect.top, static_cast<int>(right - left), rect.height()), rx,
        ry, fill, penColour, penWidth);
}

void QtCanvas::roundRect(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                         platform::Colour fill) {
    box(rect, cornerWidth, cornerHeight, qtColour(fill));
}

void QtCanvas::hollowRoundRect(const platform::Rect& rect, int32_t cornerWidth,
                               int32_t cornerHeight) {
    // Alpha 0 makes the cache leave out the fill and draw just the outline.
    box(rect, cornerWidth, cornerHeight, Qt::transparent);
}

void QtCanvas::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter.drawLine(x1, y1, x2, y2);
}

void QtCanvas::textAt(int32_t x, int32_t y, std::u16string_view text) {
    // The point is the top left of the text, not its baseline; the large rectangle only gives it
    // room.
    painter.drawText(QRect(x, y, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     qtText(text));
}

void QtCanvas::textIn(const platform::Rect& rect, std::u16string_view text) {
    // Text too wide for the rectangle ends in an ellipsis. Only the width limits it: the
    // rectangle's bottom is not used.
    const QString shown =
        painter.fontMetrics().elidedText(qtText(text), Qt::ElideRight, std::max(0, rect.width()));
    painter.drawText(QRect(rect.left, rect.top, std::max(0, rect.width()), 10000),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void QtCanvas::textCentred(const platform::Rect& rect, std::u16string_view text) {
    // Centred both ways and, unlike textIn, not shortened.
    painter.drawText(QRect(rect.left, rect.top, rect.width(), rect.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, qtText(text));
}
