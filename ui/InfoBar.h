// The strip along the bottom of the song window: the song's tempo, its time signature and the
// play position as measure and beat. Draws nothing itself and takes no input.
#pragma once

#include "core/TimeTicks.h"
#include "ui/Control.h"

#include <memory>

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
    // Shows the song's current tempo and signature.
    void refresh();

    QLabel* bpmLabel() const { return bpm.get(); }
    QLabel* signatureLabel() const { return signature.get(); }
    QLabel* positionLabel() const { return position.get(); }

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
    Song* song; // not owned
};
