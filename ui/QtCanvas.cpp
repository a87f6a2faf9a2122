/*
 * Carries out the platform's drawing calls on a QPainter that the caller owns. Pen colour and
 * width are held here as well as in the painter, because box() passes them on explicitly while
 * lines and text use the painter's own pen. Whether the painter suits the box cache is settled
 * once, at construction, and decides which way box() draws.
 */
#include "ui/QtCanvas.h"

#include "ui/RoundBoxCache.h"

#include <QPainter>
#include <QVarLengthArray>
#include <QString>
#include <algorithm>

namespace {

QColor qtColour(platform::Colour c) {
    return QColor(c.r, c.g, c.b);
}

QString qtText(std::u16string_view text) {
    // The length is passed because a view need not end in a zero.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtCanvas::QtCanvas(QPainter& p, const QRect& area)
    : painter(p), paintArea(area), keptBoxes(RoundBoxCache::canDrawOn(p)) {
    penColour = painter.pen().color();
}

void QtCanvas::selectPen(platform::Colour colour, int width) {
    // Zero and negative widths become 1; to Qt, a width of 0 would mean a cosmetic pen that
    // ignores scaling.
    penWidth = width < 1 ? 1 : width;
    penColour = qtColour(colour);
    painter.setPen(QPen(penColour, penWidth));
}

void QtCanvas::setPenColour(platform::Colour colour) {
    penColour = qtColour(colour);
    painter.setPen(QPen(penColour, penWidth));
}

// An empty paint area sets no limit, so everything counts as needing paint. QRect's right() and
// bottom() are the last pixels inside: for an area over columns 100 to 199, a rectangle starting
// at 200 is skipped.
bool QtCanvas::needsPainting(const platform::Rect& rect) const {
    if (paintArea.isEmpty()) {
        return true;
    }
    // Right and bottom are excluded; an empty rectangle (a line) still counts by its edge.
    return rect.left <= paintArea.right() && rect.right >= paintArea.left() &&
           rect.top <= paintArea.bottom() && rect.bottom >= paintArea.top();
}

void QtCanvas::columns(int32_t x, std::span<const Column> strokes, platform::Colour colour) {
    // One batch of one-pixel lines: far fewer calls into the painter than a rectangle each.
    QVarLengthArray<QLine, 2048> lines;
    for (const Column& c : strokes) {
        // QLine includes both end points while bottom is excluded: top 5 and bottom 8 paint rows 5
        // to 7. Empty strokes draw nothing.
        if (c.bottom > c.top) {
            lines.append(QLine(x, c.top, x, c.bottom - 1));
        }
        // Skipped strokes advance x too, so each stroke keeps its own pixel column.
        ++x;
    }
    if (lines.isEmpty()) {
        return;
    }
    // Put back afterwards, so that later lines and text keep the selected pen.
    const QPen kept = painter.pen();
    painter.setPen(QPen(qtColour(colour), 1));
    painter.drawLines(lines.constData(), static_cast<int>(lines.size()));
    painter.setPen(kept);
}

void QtCanvas::fillRect(const platform::Rect& rect, platform::Colour fill) {
    painter.fillRect(QRect(rect.left, rect.top, rect.width(), rect.height()), qtColour(fill));
}

void QtCanvas::box(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                   QColor fill) {
    // Corner sizes are full widths and heights, while radii are wanted here; dividing by 2.0 keeps
    // the half of odd sizes.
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
    int64_t shownLeft = -(int64_t{1} << 24);
    int64_t shownRight = int64_t{1} << 24;
    if (!paintArea.isEmpty()) {
        // With corner width 8, pen width 1 and an area over columns 100 to 299, the margin is 14,
        // so a box from 0 to 5000 is drawn from 86 to 314. The cut ends' corners and outline fall
        // outside the area.
        shownLeft = paintArea.left() - margin;
        shownRight = paintArea.right() + 1 + margin;
    }
    const int64_t left = std::max<int64_t>(rect.left, shownLeft);
    const int64_t right = std::min<int64_t>(rect.right, shownRight);
    // Also true for a box wholly beyond the margin on either side.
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
    // The transparent fill leaves just the outline in the current pen.
    box(rect, cornerWidth, cornerHeight, Qt::transparent);
}

void QtCanvas::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter.drawLine(x1, y1, x2, y2);
}

void QtCanvas::textAt(int32_t x, int32_t y, std::u16string_view text) {
    // The large rectangle serves to anchor the text at its top left corner, with ample room before
    // clipping.
    painter.drawText(QRect(x, y, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     qtText(text));
}

void QtCanvas::textCentred(const platform::Rect& rect, std::u16string_view text) {
    painter.drawText(QRect(rect.left, rect.top, rect.width(), rect.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, qtText(text));
}
