/*
 * Draws the reading of a LevelMeter and watches for changes to it. refresh compares the meter's
 * reading with the one last painted and requests a repaint if they differ; paintEvent then takes a
 * new reading, keeps it for the next comparison and hands it to paint. That function is static and
 * works from its arguments and the shared colour table, so it can draw without a widget.
 */
#include "ui/framework/LevelMeterView.h"

#include "platform/core/Canvas.h"
#include "platform/core/ColourTable.h"
#include "ui/framework/QtCanvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using platform::ColourTable;
using platform::Rect;
using platform::SystemColour;

LevelMeterView::LevelMeterView(QWidget* parent) : QWidget(parent) {
    setObjectName("LevelMeter");
}

void LevelMeterView::setMeter(LevelMeter* meter) {
    shown = meter;
    update();
}

void LevelMeterView::refresh() {
    const LevelMeter::Reading now = shown != nullptr ? shown->reading() : LevelMeter::Reading{};
    if (!(now == painted)) {
        update();
    }
}

int LevelMeterView::clipBoxWidth(int height) {
    return std::max(height, 6);
}

int LevelMeterView::levelX(int32_t level, int left, int right) {
    const double db = LevelMeter::decibels(level, kFloorDecibels);
    // The floor maps to `left` and 0 dB to `right`, evenly in decibels: -30 dB on a bar from 1 to
    // 101 gives share 0.5 and x = 51.
    const double share = (db - kFloorDecibels) / -kFloorDecibels;
    return left + static_cast<int>(std::lround(share * (right - left)));
}

void LevelMeterView::paint(platform::Canvas& canvas, int width, int height,
                           const LevelMeter::Reading& reading) {
    const platform::Colour window = ColourTable::colour(SystemColour::Window);
    const platform::Colour face = ColourTable::colour(SystemColour::ButtonFace);
    const int clipWidth = clipBoxWidth(height);
    // Two pixels separate the bars from the clip box: at 100 × 12 the bars end at 86 and the box
    // starts at 88.
    const int barRight = std::max(0, width - clipWidth - 2);
    // The bars' frame, then the clip box beside it.
    canvas.roundRect({0, 0, barRight, height}, 0, 0, face);
    canvas.roundRect({width - clipWidth, 0, width, height}, 0, 0,
                     reading.clipped ? kClipColour : window);
    // At least one row, so that the sizes below can be worked out before the test for no channels.
    const int channels = std::clamp(reading.channels, 1, LevelMeter::kMaxChannels);
    // Inside the frame's one-pixel outline; stereo rows split the height with a pixel between.
    const int left = 1;
    const int right = barRight - 1;
    const int top = 1;
    const int inner = height - 2;
    // With height 12, inner is 10: one row of 10, or two of 4 at 1 to 5 and 6 to 10.
    const int rowHeight = channels == 1 ? inner : (inner - 1) / 2;
    if (reading.channels == 0 || right <= left || rowHeight <= 0) {
        return; // nothing measured: the empty frame
    }
    const int warnX = left + static_cast<int>(std::lround((kWarnDecibels - kFloorDecibels) /
                                                          -kFloorDecibels * (right - left)));
    for (int c = 0; c < channels; ++c) {
        const int rowTop = top + c * (rowHeight + 1);
        const int rowBottom = rowTop + rowHeight;
        const int x = levelX(reading.level[c], left, right);
        if (x > left) {
            canvas.fillRect({left, rowTop, std::min(x, warnX), rowBottom}, kSafeColour);
        }
        if (x > warnX) {
            canvas.fillRect({warnX, rowTop, x, rowBottom}, kWarnColour);
        }
        const int heldX = levelX(reading.held[c], left, right);
        if (heldX > left) {
            canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
            // `right` is exclusive, so the peak line goes one pixel to its left at most and stays
            // off the frame.
            const int at = std::min(heldX, right) - 1;
            canvas.line(at, rowTop, at, rowBottom);
        }
    }
}

void LevelMeterView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QtCanvas canvas(painter, event->rect());
    canvas.selectPen(ColourTable::colour(SystemColour::StaticText), 1);
    // Kept before drawing, so that refresh compares with what is shown. Without a meter both use
    // the default reading, which asks for no further repaint.
    painted = shown != nullptr ? shown->reading() : LevelMeter::Reading{};
    paint(canvas, width(), height(), painted);
}

void LevelMeterView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && shown != nullptr && shown->clipped()) {
        shown->clearClip();
        update();
    }
}
