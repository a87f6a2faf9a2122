// Rounded boxes drawn from pictures kept between paints: the same pixels as an antialiased
// QPainter::drawRoundedRect of the outline, at a fraction of its cost. A box is its left and
// right ends (the corners and the upright edges), kept once per height, corners, colours and
// pen, with plain rectangles between them; a box too narrow for that is kept whole. UI thread
// only; it grows to a bounded number of pictures and then starts anew.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class QPainter;

class RoundBoxCache {
public:
    // How many pictures are kept before the cache starts anew.
    static constexpr size_t kMaxPictures = 512;

    // The cache the canvases of the process share.
    static RoundBoxCache& shared();

    // Whether the painter's device and transformation let kept pictures land on the same pixels
    // as drawing would: whole-pixel translations only, one device pixel per pixel.
    static bool canDrawOn(const QPainter& painter);

    // The box `rect` as drawRoundedRect would draw it with antialiasing: the outline of the
    // pen's width inside the rectangle, corner radii rx × ry, filled with `fill` (a fill with
    // alpha 0: hollow). The painter's pen, brush and hints are left as they were.
    void draw(QPainter& painter, const QRect& rect, qreal rx, qreal ry, QColor fill, QColor pen,
              int penWidth);

    size_t pictureCount() const { return pictures.size(); }

    // The drawing the pictures are made from, straight onto the painter.
    static void drawDirect(QPainter& painter, const QRect& rect, qreal rx, qreal ry, QColor fill,
                           QColor pen, int penWidth);

private:
    struct Key {
        int width; // 0: the two ends of boxes of every width
        int height;
        int rx2; // radii in half pixels
        int ry2;
        QRgb fill;
        QRgb pen;
        int penWidth;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    const QImage& picture(const Key& key, qreal rx, qreal ry);

    std::unordered_map<Key, QImage, KeyHash> pictures;
};
