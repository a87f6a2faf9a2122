// The song on a time axis: a strip of measure numbers, one lane per track with its segments,
// an "M" box per lane that mutes the track, and the play position as a vertical line. Shows
// the play position it is given (the transport keeps it); a tap on the measure strip shows the
// tapped beat and asks the owner to move there. Holds the selected track and reports changes
// of it to its owner.
#pragma once

#include "core/TimeAxis.h"
#include "core/TimeTicks.h"
#include "ui/Control.h"
#include "ui/PositionDisplay.h"

#include <memory>

class Dialog;
class QMenu;
class QScrollBar;
class Song;
class Track;
class TrackViewOwner;

class TrackView : public Control, public PositionDisplay {
public:
    // Dialog units.
    static constexpr int kHeaderHeight = 12;
    static constexpr int kScrollBarHeight = 8;
    static constexpr int kMaxLaneHeight = 32;
    static constexpr int kVisibleMeasures = 8;

    // Popup menu command ids.
    enum MenuCommand { kAddTrack = 1, kRemoveTrack = 2, kMove = 3, kDelete = 4, kScissors = 5 };

    // Full width of the parent at the top, height in dialog units. The span shown is the first
    // eight measures at the song's tempo and signature now; it is not recomputed later.
    TrackView(Dialog* parent, TrackViewOwner* owner, int height, Song* song);
    ~TrackView() override;

    void paint(platform::Canvas& canvas) override;
    void onCommand(const QObject* child, int code) override;
    void onTap(int x, int y) override;

    // The position shown.
    TimeTicks playPosition() const { return position; }
    Track* selectedTrack() const { return selected; }
    TimeTicks viewStart() const { return spanStart; }
    TimeTicks viewEnd() const { return spanEnd; }
    // Shows the position and repaints; the owner is not told.
    void showPosition(const TimeTicks& position) override;
    // Shows position 0.
    void resetPosition();
    // Shows the position moved on by the duration and asks the owner to move there, as a tap
    // on the measure strip does.
    void advancePosition(TimeTicks duration);
    // Asks, then removes the selected track with its takes (the popup's "Remove track...").
    void removeSelectedTrack();
    // Appends a new track and selects it (the popup's "Add track").
    void addTrack();
    // Lane height in dialog units for the current number of tracks (at least 1).
    int laneHeight() const;
    QMenu* popupMenu() const { return menu.get(); }

private:
    // Song time across the view's width in dialog units.
    TimeAxis axis() const;
    int timeToX(TimeTicks t) const;

    TrackViewOwner* owner; // not owned
    QScrollBar* scrollBar = nullptr;
    std::unique_ptr<QMenu> menu;
    Song* song; // not owned
    Track* selected = nullptr;
    TimeTicks spanStart;
    TimeTicks spanEnd;
    TimeTicks position; // shown
};
