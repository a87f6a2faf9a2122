// The strip along the bottom of the song window: the song's tempo, its time signature and the
// play position as measure and beat, and right of the position a level meter while one is
// shown (the input's while recording, the output's while playing). Draws nothing itself; the
// meter draws itself and takes the tap that clears its clip mark.
#pragma once

#include "core/TimeTicks.h"
#include "model/Snap.h"
#include "ui/framework/Control.h"

#include <memory>

class LevelMeter;
class LevelMeterView;
class QLabel;
class Song;

class InfoBar : public Control {
public:
    // The bottom 24 dialog units of the parent, full width; shows the song's tempo and
    // signature and position 0.
    InfoBar(Dialog* parent, Song* song);
    ~InfoBar() override;

    // Shows the position as measure and beat, with the song's tempo and beats per measure as
    // they are now.
    void showPosition(const TimeTicks& position);
    // Shows where taps and drags snap to ("Snap: Beat").
    void showSnap(Snap snap);
    // A tap on the position shows it as minutes, seconds and milliseconds ("Position:
    // 1:02.345"), the next as measure and beat again.
    bool showsClock() const { return clock; }
    // Shows the song's current tempo and signature.
    void refresh();
    // Shows the meter (not owned; it must outlive the showing) right of the position; null
    // shows none.
    void showLevel(LevelMeter* meter);
    // Repaints the meter if its reading changed.
    void refreshLevel();
    // While recording with the click off: in place of the tempo and signature, a count-in's
    // beats left in large figures, then a red flash on each beat. Not shown: the two again.
    void showBeatCue(bool shown, int countIn, bool onBeat);
    QLabel* beatCueLabel() const { return cue.get(); }

    QLabel* bpmLabel() const { return bpm.get(); }
    QLabel* signatureLabel() const { return signature.get(); }
    QLabel* positionLabel() const { return position.get(); }
    QLabel* snapLabel() const { return snapText.get(); }
    LevelMeterView* levelMeter() const { return meter.get(); }

    void paint(platform::Canvas& canvas) override;
    void onCommand(const QObject* child, int code) override;
    void onTap(int x, int y) override;
    // Tempo and signature in the left half, the position in the right one.
    void layOut() override;

private:
    // Declared in creation order, so they are destroyed position first.
    std::unique_ptr<QLabel> bpm;
    std::unique_ptr<QLabel> signature;
    std::unique_ptr<QLabel> position;
    std::unique_ptr<LevelMeterView> meter; // hidden while no meter is shown
    std::unique_ptr<QLabel> cue; // hidden while no beat cue is shown
    std::unique_ptr<QLabel> snapText;
    Song* song; // not owned
    TimeTicks shown;
    bool clock = false;
};
