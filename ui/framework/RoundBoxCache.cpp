#include "ui/framework/RoundBoxCache.h"

#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

// Columns at each end that the corners and the upright edge reach into: the radius, the pen
// and a pixel of antialiasing. Between the ends every column is the same.
int endWidth(qreal rx, int penWidth) {
    return static_cast<int>(std::ceil(rx)) + penWidth + 1;
}

} // namespace

RoundBoxCache& RoundBoxCache::shared() {
    static RoundBoxCache cache;
    return cache;
}

bool RoundBoxCache::canDrawOn(const QPainter& painter) {
    if (painter.device() == nullptr || painter.device()->devicePixelRatioF() != 1.0) {
        return false;
    }
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

size_t RoundBoxCache::KeyHash::operator()(const Key& k) const {
    size_t h = static_cast<size_t>(k.width) * 0x9E3779B97F4A7C15ULL;
    for (const size_t v : {static_cast<size_t>(k.height), static_cast<size_t>(k.rx2),
                           static_cast<size_t>(k.ry2), static_cast<size_t>(k.fill),
                           static_cast<size_t>(k.pen), static_cast<size_t>(k.penWidth)}) {
        h = (h ^ v) * 0x100000001B3ULL + (h >> 29);
    }
    return h;
}

void RoundBoxCache::drawDirect(QPainter& painter, const QRect& rect, qreal rx, qreal ry,
                               QColor fill, QColor pen, int penWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(pen, penWidth));
    painter.setBrush(fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(fill));
    // The outline lies inside the rectangle.
    const qreal half = penWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect.left() + half, rect.top() + half, rect.width() - penWidth,
                                   rect.height() - penWidth),
                            rx, ry);
    painter.restore();
}

const QImage& RoundBoxCache::picture(const Key& key, qreal rx, qreal ry) {
    const auto found = pictures.find(key);
    if (found != pictures.end()) {
        return found->second;
    }
    if (pictures.size() >= kMaxPictures) {
        pictures.clear();
    }
    // The ends are cut from a box one column wider than both of them.
    const int width = key.width != 0 ? key.width : 2 * endWidth(rx, key.penWidth) + 1;
    QImage image(width, key.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        drawDirect(p, QRect(0, 0, width, key.height), rx, ry, QColor::fromRgba(key.fill),
                   QColor::fromRgba(key.pen), key.penWidth);
    }
    return pictures.emplace(key, std::move(image)).first->second;
}

void RoundBoxCache::draw(QPainter& painter, const QRect& rect, qreal rx, qreal ry, QColor fill,
                         QColor pen, int penWidth) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const int end = endWidth(rx, penWidth);
    const bool whole = rect.width() <= 2 * end + 1;
    // A box reaching far outside what is painted is clipped anyway; its ends still come from
    // the pictures, its middle is plain rectangles.
    Key key{whole ? rect.width() : 0,
            rect.height(),
            static_cast<int>(std::lround(2 * rx)),
            static_cast<int>(std::lround(2 * ry)),
            fill.rgba(),
            pen.rgba(),
            penWidth};
    if (key.height > 4096 || (whole && key.width > 4096)) {
        drawDirect(painter, rect, rx, ry, fill, pen, penWidth);
        return;
    }
    const QImage& image = picture(key, rx, ry);
    if (whole) {
        painter.drawImage(rect.topLeft(), image);
        return;
    }
    const int h = rect.height();
    painter.drawImage(QPoint(rect.left(), rect.top()), image, QRect(0, 0, end, h));
    painter.drawImage(QPoint(rect.right() + 1 - end, rect.top()), image,
                      QRect(image.width() - end, 0, end, h));
    // The middle: the outline along the top and bottom, the fill between.
    const int middle = rect.width() - 2 * end;
    const int x = rect.left() + end;
    const int band = std::min(penWidth, h);
    painter.fillRect(QRect(x, rect.top(), middle, band), pen);
    painter.fillRect(QRect(x, rect.top() + h - band, middle, band), pen);
    if (fill.alpha() != 0 && h > 2 * penWidth) {
        painter.fillRect(QRect(x, rect.top() + penWidth, middle, h - 2 * penWidth), fill);
    }
}
