// A level meter as the info bar and the settings dialog show it: a bar per channel (one above
// the other for stereo) from kFloorDecibels at the left to full scale at the right, green up
// to kWarnDecibels and amber above, the held peak as a line across it, and a clip box at the
// right end that turns red while the meter's clip mark is set. A tap clears the mark. Painted
// through platform::Canvas, as the controls are. Shows a LevelMeter that it does not own.
#pragma once

#include "engine/transport/LevelMeter.h"
#include "platform/core/Colour.h"

#include <QWidget>

namespace platform {
class Canvas;
}

class LevelMeterView : public QWidget {
public:
    static constexpr double kFloorDecibels = -60.0;
    static constexpr double kWarnDecibels = -6.0;
    static constexpr platform::Colour kSafeColour{46, 160, 67};
    static constexpr platform::Colour kWarnColour{230, 160, 0};
    static constexpr platform::Colour kClipColour{210, 30, 30};

    explicit LevelMeterView(QWidget* parent);

    // The meter shown from now on; null shows an empty meter. Not owned: it must outlive the
    // showing (or be replaced first).
    void setMeter(LevelMeter* meter);
    LevelMeter* meter() const { return shown; }
    // Repaints soon when the meter reads otherwise than when it was last painted.
    void refresh();

    // Draws the meter into width × height pixels from (0, 0), with the reading given; the pen
    // is the controls' (static text).
    static void paint(platform::Canvas& canvas, int width, int height,
                      const LevelMeter::Reading& reading);
    // The clip box of a meter of that size: the tap that clears the mark may land anywhere.
    static int clipBoxWidth(int height);
    // Where a level ends on a bar from `left` to `right` (pixels).
    static int levelX(int32_t level, int left, int right);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    LevelMeter* shown = nullptr;
    LevelMeter::Reading painted; // what the last paint showed
};
