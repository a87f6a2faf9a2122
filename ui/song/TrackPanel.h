// The strip of the song window between the track view and the info bar: the name, volume and
// pan of the selected track in three edit boxes, the volume also in dB, and a slider beside
// each number. Every change typed or slid there goes straight into the track, which marks the
// song modified; the changes typed into one box (or one drag of a slider) make one step of the
// song's history until the box loses the focus. A number box never silently makes a 0: text
// that is not a number shows the track's value again, a number out of range its clamped value,
// at once (an empty box or a lone sign waits for the rest until Return). Return keeps what is
// shown and Escape puts back what the box held before typing; both give the keys back to the
// window. With no track the edits are empty and disabled.
#pragma once

#include "ui/framework/Control.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class Track;

class TrackPanel : public Control {
public:
    // The kHeight dialog units of the parent above `bottom` (dialog units), full width; no
    // track.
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
    QSlider* volumeSlider() const { return volumeSlide.get(); }
    QSlider* panSlider() const { return panSlide.get(); }
    QLabel* decibelsLabel() const { return decibels.get(); }
    // Called when Return or Escape ends typing in a box: the window gives the keys back to
    // the track view.
    void setKeysBack(std::function<void()> giveBack) { keysBack = std::move(giveBack); }

    // The volume in decibels, 20·log10(v/255), one decimal: "0.0 dB", "−6.0 dB", "−∞ dB" at 0.
    static QString decibelText(uint8_t volume);
    // What a number box's text comes to: none while it holds no number yet (empty, or white
    // space and a sign); else the value read as the box always read it (leading digits), kept
    // within [lowest, highest], and whether the text should be shown anew (junk after the
    // digits, a value out of range, a sign or zeros in front) — `notANumber` for letters.
    struct NumberText {
        std::optional<int32_t> value;
        bool notANumber = false;
    };
    static NumberText readNumber(const QString& text, int32_t lowest, int32_t highest,
                                 bool unsignedText);

    void paint(platform::Canvas& canvas) override;
    // An edit's change (kEditChange) while a track is shown: its text goes to the track.
    void onCommand(const QObject* child, int code) override;
    void onTap(int x, int y) override;
    // The name across the width; volume with its dB, pan and the mute box in the second row;
    // the two sliders in the third. On a touch screen in a window wider than tall (and wide
    // enough), the name, volume, pan and mute box share the first row, the sliders the second.
    void layOut() override;

    // The height the panel wants in the dialog as the dialog is now (dialog units): kHeight,
    // or on a touch screen its rows of a finger's height, two instead of three when the
    // fields share a row. The dialog places the panel this high.
    int heightUnits() const;

    static constexpr int kHeight = 44; // dialog units

    // What the edits' texts are read into: the name at most this many UTF-16 units, the
    // numbers at most kNumberLength characters.
    static constexpr int kNameLength = 1023;
    static constexpr int kNumberLength = 127;

private:
    // On a touch screen, with the dialog's client area wider than tall and wide enough: the
    // name, volume, pan and mute box in one row.
    bool fieldsInOneRow() const;
    // Pixels: a number field's width; the row of fields' width without the name field.
    int numberFieldWidth() const;
    int fieldsRowWidth() const;
    // On a touch screen: rows of a finger's height, targets a gap apart.
    void layOutForFingers();
    class FocusWatcher;

    // Return (keep = true) or Escape in a box: the box shows the track's value, the typing
    // step ends, the keys go back.
    void endTyping(const QLineEdit* edit, bool keep);
    // The sliders and the dB text follow the track.
    void showNumbers();

    // Declared in creation order, so they are destroyed the pan edit first.
    std::unique_ptr<QLabel> nameLabel;
    std::unique_ptr<QLineEdit> name;
    std::unique_ptr<QLabel> volumeLabel;
    std::unique_ptr<QLineEdit> volume;
    std::unique_ptr<QLabel> panLabel;
    std::unique_ptr<QLineEdit> pan;
    std::unique_ptr<QCheckBox> mute;
    std::unique_ptr<QLabel> decibels;
    std::unique_ptr<QSlider> volumeSlide;
    std::unique_ptr<QSlider> panSlide;
    std::function<void()> keysBack;
    // The track's values before the typing step began, for Escape.
    std::u16string nameBefore;
    uint8_t volumeBefore = 255;
    int8_t panBefore = 0;
    Track* track = nullptr; // not owned
    bool filling = false;   // showTrack is writing the edits
    bool typing = false;    // a change was typed since the box got the focus: later ones join it
    std::unique_ptr<FocusWatcher> focusWatcher;
};
