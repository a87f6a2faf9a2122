// Paints the track view: the measure strip, the lanes with their segments and waveforms, the
// box of the take being recorded, over them the editing marks (the selection's outline and
// handles, the ghosts of a move or trim, the scissors' cut line), then the track headers at
// the lanes' left (name, "M" and "S" buttons), which cover whatever reaches left of the time,
// and the play line. Paints only what the canvas needs painted. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "platform/core/Colour.h"
#include "platform/core/Rect.h"

#include <QPoint>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {
class Canvas;
}
class Segment;
class SegmentSelection;
class Song;
class TakePeaks;
class Track;
class TrackLayout;
class WaveformPainter;

// What one paint of the view shows. Not owned.
struct TrackScene {
    const Song& song;
    const TrackLayout& layout;
    const Track* selected;
    const SegmentSelection& selection;
    TimeTicks line; // the play line
    // While recording: the take's box from recordingStart to the line on the selected track.
    bool recording;
    TimeTicks recordingStart;
    TakePeaks* peaks; // none: boxes without waveforms
    // While a fade handle is dragged: the segment is drawn with these fades instead of its own.
    const Segment* fading = nullptr;
    uint32_t fadingIn = 0;
    uint32_t fadingOut = 0;
    // The song's loop range shows as a band in the measure strip and a shade over the lanes,
    // stronger while looping is on.
    bool looping = false;
    // While a drag along the measure strip sets a loop range: the range it would set.
    bool draggingLoop = false;
    TimeTicks dragFrom = {};
    TimeTicks dragTo = {};
};

class TrackPainter {
public:
    static constexpr platform::Colour kRecordingColour{220, 40, 40};
    static constexpr platform::Colour kSelectionColour{230, 120, 0};
    static constexpr platform::Colour kGhostColour{40, 40, 40};
    static constexpr platform::Colour kScissorsColour{200, 0, 120};
    static constexpr platform::Colour kLoopColour{40, 150, 90};
    // Shown where the lanes would be while the song has no track.
    static constexpr std::u16string_view kEmptySongHint =
        u"No tracks yet: \"Add track\" in the menu (Ctrl+T) adds one";
    // The fills of a pressed "M" and "S" button.
    static constexpr platform::Colour kMutePressedColour{240, 170, 60};
    static constexpr platform::Colour kSoloPressedColour{120, 200, 90};
    // The waveform's colour inside a box of the colour: a darker shade of it.
    static platform::Colour waveformColour(platform::Colour c);
    // How the lane and segments of a track not heard (muted, or another track soloed) are
    // coloured: washed out toward grey.
    static platform::Colour mutedColour(platform::Colour c);

    TrackPainter();
    ~TrackPainter();
    // Waveforms from the peaks alone (WaveformPainter::setPeaksOnly) while a pinch zooms.
    void setPeaksOnly(bool on);

    void paintMeasureStrip(platform::Canvas& canvas, const TrackScene& scene);
    // The song's markers in the measure strip (part of paintMeasureStrip).
    void paintMarkers(platform::Canvas& canvas, const TrackScene& scene);
    static constexpr platform::Colour kMarkerColour{230, 120, 0};
    void paintLanes(platform::Canvas& canvas, const TrackScene& scene);
    void paintSelection(platform::Canvas& canvas, const TrackScene& scene);
    // After the lanes, the selection and the ghosts, before the play line.
    void paintTrackHeaders(platform::Canvas& canvas, const TrackScene& scene);
    // The outlines where a move or trim lands, in pixels.
    void paintGhost(platform::Canvas& canvas, const TrackScene& scene,
                    const std::vector<platform::Rect>& boxes);
    // The cut line of the scissors at the pointer, on the lane under it.
    void paintScissors(platform::Canvas& canvas, const TrackScene& scene, QPoint hover);
    void paintPlayLine(platform::Canvas& canvas, const TrackScene& scene);

private:
    // The loop range's part of [x1, x2) in pixels; false when it has none in view.
    static bool loopColumns(const TrackScene& scene, int& x1, int& x2);
    static void paintHeaderButton(platform::Canvas& canvas, const platform::Rect& box,
                                  std::u16string_view label, bool pressed,
                                  platform::Colour pressedFill);
    // `heard`: false dims the segments (Track::isHeard).
    // True when the track's strip of alternatives is opened into lanes of their own.
    static bool isStripOpen(const TrackScene& scene, const Track& track);
    void paintSegments(platform::Canvas& canvas, const TrackScene& scene, const Track& track,
                       const platform::Rect& lane, bool isSelected, bool heard);

    // The lanes of the opened strips of alternatives (TrackLayout::stripLanes): each take's
    // segments pale, with their waveforms; and their headers, each with its take's name.
    void paintStripLanes(platform::Canvas& canvas, const TrackScene& scene);
    void paintStripHeaders(platform::Canvas& canvas, const TrackScene& scene, const Track& track,
                           int shown);

    std::unique_ptr<WaveformPainter> waveforms;
};
