// The strip of the song window between the track view and the info bar: the name, volume and
// pan of the selected track in three edit boxes. Every change typed there goes straight into
// the track, which marks the song modified; the changes typed into one box make one step of
// the song's history until the box loses the focus. With no track the edits are empty and
// disabled.
#pragma once

#include "ui/framework/Control.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class Track;

class TrackPanel : public Control {
public:
    // The 30 dialog units of the parent above `bottom` (dialog units), full width; no track.
    TrackPanel(Dialog* parent, int bottom);
    ~TrackPanel() override;

    // Shows the track (enabling the edits), or none (emptying and disabling them). The track
    // is stored before the edits are filled, so the filling reaches the track too.
    void showTrack(Track* track);
    Track* shownTrack() const { return track; }

    QLineEdit* nameEdit() const { return name.get(); }
    QLineEdit* volumeEdit() const { return volume.get(); }
    QLineEdit* panEdit() const { return pan.get(); }
    // Ticked while the shown track is muted; clicking it mutes or unmutes the track and
    // tells the dialog (a notification with kCodeClicked from the box).
    QCheckBox* muteBox() const { return mute.get(); }

    void paint(platform::Canvas& canvas) override;
    // An edit's change (kEditChange) while a track is shown: its text goes to the track.
    void onCommand(const QObject* child, int code) override;
    void onTap(int x, int y) override;
    // The name across the width; volume, pan and the mute box in the second row.
    void layOut() override;

    // What the edits' texts are read into: the name at most this many UTF-16 units, the
    // numbers at most kNumberLength characters.
    static constexpr int kNameLength = 1023;
    static constexpr int kNumberLength = 127;

private:
    // On a touch screen: rows of a finger's height, targets a gap apart.
    void layOutForFingers();
    class FocusWatcher;

    // Declared in creation order, so they are destroyed the pan edit first.
    std::unique_ptr<QLabel> nameLabel;
    std::unique_ptr<QLineEdit> name;
    std::unique_ptr<QLabel> volumeLabel;
    std::unique_ptr<QLineEdit> volume;
    std::unique_ptr<QLabel> panLabel;
    std::unique_ptr<QLineEdit> pan;
    std::unique_ptr<QCheckBox> mute;
    Track* track = nullptr; // not owned
    bool filling = false;   // showTrack is writing the edits
    bool typing = false;    // a change was typed since the box got the focus: later ones join it
    std::unique_ptr<FocusWatcher> focusWatcher;
};
