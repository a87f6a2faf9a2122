#include "ui/framework/QtCanvas.h"
#include "ui/framework/RoundBoxCache.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

const QColor kBackground(236, 233, 216);

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return most;
}

struct Box {
    int left, top, width, height;
    int corner; // both corner sizes, pixels
    int penWidth;
    bool hollow;
};

// Boxes drawn from kept pictures look as Qt's own antialiased rounded rectangles do: narrow
// ones kept whole, wide ones from their ends and plain rectangles, hollow and filled, drawn
// twice so that the second comes from the cache.
TEST(QtCanvasTest, KeptBoxesLookLikeQtsRoundedRectangles) {
    const Box boxes[] = {
        {10, 5, 1, 20, 8, 1, false},     {20, 5, 3, 20, 8, 1, false},
        {30, 5, 9, 20, 8, 1, false},     {50, 5, 17, 20, 8, 1, false},
        {80, 5, 18, 20, 8, 1, false},    {110, 5, 120, 20, 8, 1, false},
        {10, 40, 121, 33, 7, 1, false},  {140, 40, 600, 33, 7, 1, false},
        {10, 80, 16, 16, 4, 1, true},    {40, 80, 300, 16, 4, 1, true},
        {10, 110, 240, 30, 8, 2, false}, {300, 110, 5, 3, 8, 1, false},
    };
    const QColor fill(120, 160, 220);
    const QColor pen(20, 20, 20);
    QImage direct = blank(800, 150);
    {
        QPainter p(&direct);
        for (const Box& b : boxes) {
            RoundBoxCache::drawDirect(p, QRect(b.left, b.top, b.width, b.height), b.corner / 2.0,
                                      b.corner / 2.0, b.hollow ? QColor(Qt::transparent) : fill,
                                      pen, b.penWidth);
        }
    }
    for (int round = 0; round < 2; ++round) {
        QImage kept = blank(800, 150);
        {
            QPainter p(&kept);
            ASSERT_TRUE(RoundBoxCache::canDrawOn(p));
            for (const Box& b : boxes) {
                RoundBoxCache::shared().draw(
                    p, QRect(b.left, b.top, b.width, b.height), b.corner / 2.0, b.corner / 2.0,
                    b.hollow ? QColor(Qt::transparent) : fill, pen, b.penWidth);
            }
        }
        EXPECT_LE(largestDifference(direct, kept), 2) << "round " << round;
    }
}

// Through the canvas: a take far longer than the view, cut at the edges of what is painted,
// shows as the whole box would, and a box outside the painted part leaves it alone.
TEST(QtCanvasTest, ABoxFarWiderThanThePaintedPartShowsTheSame) {
    QImage direct = blank(400, 60);
    {
        QPainter p(&direct);
        RoundBoxCache::drawDirect(p, QRect(-5000, 10, 5350, 30), 4, 4, QColor(200, 90, 90),
                                  Qt::black, 1);
    }
    QImage canvasImage = blank(400, 60);
    {
        QPainter p(&canvasImage);
        QtCanvas canvas(p, QRect(0, 0, 400, 60));
        canvas.selectPen({0, 0, 0}, 1);
        canvas.roundRect({-5000, 10, 350, 40}, 8, 8, {200, 90, 90});
        canvas.roundRect({-2'000'000'000, 45, 2'000'000'000, 59}, 8, 8, {200, 90, 90});
        EXPECT_TRUE(canvas.needsPainting({390, 0, 500, 10}));
        EXPECT_FALSE(canvas.needsPainting({401, 0, 500, 10}));
    }
    EXPECT_LE(largestDifference(direct.copy(0, 0, 400, 44), canvasImage.copy(0, 0, 400, 44)), 2);
    EXPECT_EQ(canvasImage.pixelColor(200, 52), QColor(200, 90, 90)) << "the longest take shows";
    EXPECT_EQ(canvasImage.pixelColor(200, 45), QColor(Qt::black)) << "with its outline";
}

} // namespace
