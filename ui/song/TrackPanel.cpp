#include "ui/song/TrackPanel.h"

#include "core/ParseLong.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/DialogMessage.h"
#include "ui/framework/FingerSizes.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The panel's height in dialog units for `rows` rows of a finger's height with the gaps
// between and around them; kHeight without a touch screen.
int heightUnitsForRows(int rows) {
    if (!FingerSizes::active()) {
        return TrackPanel::kHeight;
    }
    return pixelsToUnitsY(rows * FingerSizes::kTarget + (rows + 1) * FingerSizes::kGap) + 1;
}

// The value of decimal text as a 32-bit wcstoul gives it: leading white space, an optional
// sign, then digits up to the first other character; 0 without digits; 4294967295 when the
// digits overflow; a '-' negates modulo 2^32.
uint32_t parseUnsigned(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i].unicode() - u'0');
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX;
        }
    }
    if (overflow) {
        return UINT32_MAX;
    }
    const auto result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

std::unique_ptr<QLineEdit> makeEdit(QWidget* parent) {
    auto edit = std::make_unique<QLineEdit>(parent);
    edit->setEnabled(false);
    return edit;
}

std::unique_ptr<QSlider> makeSlider(QWidget* parent, int lowest, int highest) {
    auto slider = std::make_unique<QSlider>(Qt::Horizontal, parent);
    slider->setRange(lowest, highest);
    slider->setEnabled(false);
    // Space stays the window's Play/Stop key.
    slider->setFocusPolicy(Qt::NoFocus);
    return slider;
}

} // namespace

// Ends the typing step whenever an edit box gets or loses the focus.
class TrackPanel::FocusWatcher : public QObject {
public:
    explicit FocusWatcher(TrackPanel* p) : panel(p) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            panel->typing = false;
        }
        return false;
    }

private:
    TrackPanel* panel;
};

TrackPanel::TrackPanel(Dialog* parent, int bottom)
    : Control(parent, 0, bottom - heightUnitsForRows(3), parent->clientWidthUnits(),
              heightUnitsForRows(3)) {
    nameLabel = makeLabel(window(), QStringLiteral("Name:"));
    name = makeEdit(window());
    volumeLabel = makeLabel(window(), QStringLiteral("Vol:"));
    volume = makeEdit(window());
    acceptDigitsOnly(volume.get());
    panLabel = makeLabel(window(), QStringLiteral("Pan:"));
    pan = makeEdit(window());
    decibels = makeLabel(window(), QString());
    volumeSlide = makeSlider(window(), 0, 255);
    panSlide = makeSlider(window(), -128, 127);
    name->setToolTip(QStringLiteral("The selected track's name"));
    volume->setToolTip(QStringLiteral("Volume of the selected track, 0 (silent) to 255 (as "
                                      "recorded); Return keeps it, Escape puts it back"));
    pan->setToolTip(QStringLiteral("Pan of the selected track, -128 (left) to 127 (right); "
                                   "Return keeps it, Escape puts it back"));
    volumeSlide->setToolTip(QStringLiteral("Volume of the selected track"));
    panSlide->setToolTip(QStringLiteral("Pan of the selected track, left to right"));
    decibels->setToolTip(QStringLiteral("The volume in decibels"));
    for (QSlider* slider : {volumeSlide.get(), panSlide.get()}) {
        // One drag, or one click beside the handle, is one step of the history.
        QObject::connect(slider, &QSlider::sliderPressed, slider, [this] { typing = false; });
        QObject::connect(slider, &QSlider::actionTriggered, slider, [this](int action) {
            if (action != QAbstractSlider::SliderMove) {
                typing = false;
            }
        });
        QLineEdit* edit = slider == volumeSlide.get() ? volume.get() : pan.get();
        QObject::connect(slider, &QSlider::valueChanged, slider, [this, edit](int value) {
            if (!filling && track != nullptr) {
                edit->setText(QString::number(value)); // goes to the track as typing does
            }
        });
    }
    mute = std::make_unique<QCheckBox>(QStringLiteral("Muted"), window());
    mute->setToolTip(QStringLiteral("Mute the selected track (M in its header)"));
    mute->setEnabled(false);
    // Space stays the window's Play/Stop key.
    mute->setFocusPolicy(Qt::NoFocus);
    QObject::connect(mute.get(), &QCheckBox::clicked, mute.get(), [this] {
        if (track != nullptr && !filling && mute->isChecked() != track->isMuted()) {
            track->toggleMuted();
        }
        if (Dialog* dialog = this->parent()) {
            dialog->dispatch({DialogMessage::Kind::Notify, mute.get(), 0, kCodeClicked});
        }
    });
    layOut();

    // Every change of an edit's text, typed or set, is reported as the edit's change.
    focusWatcher = std::make_unique<FocusWatcher>(this);
    for (QLineEdit* edit : {name.get(), volume.get(), pan.get()}) {
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [this, edit] { notifyCommand(edit, kEditChange); });
        edit->installEventFilter(focusWatcher.get());
        onEditKeys(
            edit, [this, edit] { endTyping(edit, true); },
            [this, edit] { endTyping(edit, false); });
    }
}

int TrackPanel::heightUnits() const {
    return heightUnitsForRows(fieldsInOneRow() ? 2 : 3);
}

int TrackPanel::numberFieldWidth() const {
    // Five digits and the box's frame.
    return volume->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16;
}

int TrackPanel::fieldsRowWidth() const {
    const int gap = FingerSizes::kGap;
    int width = 8 * gap + 2 * numberFieldWidth() + mute->sizeHint().width();
    for (const QLabel* label : {nameLabel.get(), volumeLabel.get(), panLabel.get()}) {
        width += label->fontMetrics().horizontalAdvance(label->text());
    }
    return width;
}

bool TrackPanel::fieldsInOneRow() const {
    if (!FingerSizes::active() || parent() == nullptr || !mute) {
        return false;
    }
    const QWidget* client = parent()->client();
    // The name field at least twice a number's, so that a short name still reads.
    return client->width() > client->height() &&
           client->width() >= fieldsRowWidth() + 2 * numberFieldWidth();
}

TrackPanel::~TrackPanel() {
    for (QLineEdit* edit : {name.get(), volume.get(), pan.get()}) {
        edit->removeEventFilter(focusWatcher.get());
    }
}

void TrackPanel::layOut() {
    if (!mute) {
        return; // still being made
    }
    if (FingerSizes::active()) {
        layOutForFingers();
        return;
    }
    const int width = clientWidthUnits();
    const int half = width / 2;
    placeInUnits(nameLabel.get(), 4, 4, 20, 8);
    widenToText(nameLabel.get(), 28);
    placeInUnits(name.get(), 28, 2, width - 32, 12);
    placeInUnits(volumeLabel.get(), 4, 18, 20, 8);
    widenToText(volumeLabel.get(), 28);
    placeInUnits(volume.get(), 28, 16, 24, 12);
    placeInUnits(decibels.get(), 54, 18, std::max(0, half - 56), 8);
    placeInUnits(volumeSlide.get(), 4, 30, std::max(0, half - 8), 12);
    placeInUnits(panSlide.get(), half, 30, std::max(0, width - half - 4), 12);
    placeInUnits(panLabel.get(), half, 18, 20, 8);
    widenToText(panLabel.get(), half + 28);
    placeInUnits(pan.get(), half + 28, 16, 24, 12);
    placeInUnits(mute.get(), half + 56, 16, std::max(0, std::min(56, width - half - 60)), 12);
}

void TrackPanel::layOutForFingers() {
    // Pixels: a finger's height per row, the gap between every two targets.
    const int row = FingerSizes::kTarget;
    const int gap = FingerSizes::kGap;
    const int width = window()->width();
    const auto textWidth = [](const QWidget* w, const QString& text) {
        return w->fontMetrics().horizontalAdvance(text);
    };
    // A number field holds five digits; the mute box its text beside its indicator.
    const int field = numberFieldWidth();
    const int volumeText = textWidth(volumeLabel.get(), volumeLabel->text());
    const int panText = textWidth(panLabel.get(), panLabel->text());
    const int muteWidth = mute->sizeHint().width();
    int y = gap;
    int x = gap;
    if (fieldsInOneRow()) {
        // Wider than tall: the name, volume, pan and mute in one row, leaving the lanes the
        // height of a row. The name takes what the others leave.
        const int nameText = textWidth(nameLabel.get(), nameLabel->text());
        nameLabel->setGeometry(x, y, nameText, row);
        x += nameText + gap;
        const int nameWidth = width - fieldsRowWidth();
        name->setGeometry(x, y, nameWidth, row);
        x += nameWidth + gap;
        volumeLabel->setGeometry(x, y, volumeText, row);
        x += volumeText + gap;
    } else {
        const int labels = std::max(textWidth(nameLabel.get(), nameLabel->text()), volumeText);
        nameLabel->setGeometry(gap, gap, labels, row);
        name->setGeometry(2 * gap + labels, gap, std::max(0, width - 3 * gap - labels), row);
        y += row + gap;
        volumeLabel->setGeometry(gap, y, labels, row);
        x = 2 * gap + labels;
    }
    volume->setGeometry(x, y, field, row);
    x += field + gap;
    panLabel->setGeometry(x, y, panText, row);
    x += panText + gap;
    pan->setGeometry(x, y, field, row);
    x += field + gap;
    mute->setGeometry(x, y, std::max(muteWidth, width - gap - x), row);
    // The sliders below, a finger high: the volume's with its decibels, the pan's beside it.
    const int below = y + row + gap;
    const int half = width / 2;
    // The widest decibels shown, with the minus sign decibelText writes.
    const int dbText = std::max(textWidth(decibels.get(), decibelText(1)),
                                textWidth(decibels.get(), decibelText(0)));
    decibels->setGeometry(gap, below, dbText, row);
    volumeSlide->setGeometry(2 * gap + dbText, below, std::max(0, half - 3 * gap - dbText), row);
    panSlide->setGeometry(half + gap, below, std::max(0, width - half - 2 * gap), row);
}

void TrackPanel::showTrack(Track* shown) {
    track = shown;
    typing = false;
    // Filling the edits is not the user's edit: it must not mark the song as changed.
    filling = true;
    for (QLineEdit* edit : {name.get(), volume.get(), pan.get()}) {
        edit->setEnabled(track != nullptr);
    }
    mute->setEnabled(track != nullptr);
    mute->setChecked(track != nullptr && track->isMuted());
    volumeSlide->setEnabled(track != nullptr);
    panSlide->setEnabled(track != nullptr);
    showNumbers();
    if (track != nullptr) {
        name->setText(QString::fromStdU16String(track->name()));
        volume->setText(QString::number(track->volume()));
        pan->setText(QString::number(track->pan()));
    } else {
        for (QLineEdit* edit : {name.get(), volume.get(), pan.get()}) {
            edit->clear();
        }
    }
    filling = false;
}

QString TrackPanel::decibelText(uint8_t volume) {
    if (volume == 0) {
        return QStringLiteral("\u2212\u221E dB");
    }
    const double db = 20.0 * std::log10(static_cast<double>(volume) / 255.0);
    const QString number = QString::number(std::abs(db), 'f', 1);
    // No "−0.0": only a value that shows as below zero gets the minus sign.
    return (number != QStringLiteral("0.0") && db < 0 ? QStringLiteral("\u2212") : QString()) +
           number + QStringLiteral(" dB");
}

TrackPanel::NumberText TrackPanel::readNumber(const QString& text, int32_t lowest, int32_t highest,
                                              bool unsignedText) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    if (i == text.size()) {
        return {}; // nothing yet, or only a sign: the rest may follow
    }
    if (text[i] < u'0' || text[i] > u'9') {
        return {std::nullopt, true};
    }
    const QString read = text.left(kNumberLength);
    int64_t value = 0;
    if (unsignedText) {
        value = parseUnsigned(read);
    } else {
        value = parseLong(read.toStdString());
    }
    return {static_cast<int32_t>(std::clamp<int64_t>(value, lowest, highest)), false};
}

void TrackPanel::onCommand(const QObject* child, int code) {
    if (code != kEditChange || track == nullptr || filling) {
        return;
    }
    if (!typing) {
        nameBefore = track->name();
        volumeBefore = track->volume();
        panBefore = track->pan();
    }
    // The first change since the box got the focus is a new step, which Escape withdraws; the
    // ones after it join it.
    const EditHistory::Step step =
        typing ? EditHistory::Step::JoinNewest : EditHistory::Step::Withdrawable;
    if (child == name.get()) {
        track->setName(name->text().left(kNameLength).toStdU16String(), step);
    } else if (child == volume.get() || child == pan.get()) {
        QLineEdit* edit = child == volume.get() ? volume.get() : pan.get();
        const bool isVolume = edit == volume.get();
        const NumberText read =
            readNumber(edit->text(), isVolume ? 0 : -128, isVolume ? 255 : 127, isVolume);
        if (!read.value) {
            if (read.notANumber) {
                // Never a silent 0: the box shows the track's value again, selected, so that
                // what is typed next replaces it.
                filling = true;
                edit->setText(QString::number(isVolume ? track->volume() : track->pan()));
                edit->selectAll();
                filling = false;
            }
            return;
        }
        if (isVolume) {
            track->setVolume(static_cast<uint8_t>(*read.value), step);
        } else {
            track->setPan(static_cast<int8_t>(*read.value), step);
        }
        if (edit->text() != QString::number(*read.value)) {
            // Out of range, or more than the number: the box shows what the track got.
            filling = true;
            edit->setText(QString::number(*read.value));
            filling = false;
        }
        showNumbers();
    } else {
        return;
    }
    typing = true;
}

void TrackPanel::showNumbers() {
    const bool wasFilling = filling;
    filling = true;
    volumeSlide->setValue(track != nullptr ? track->volume() : 255);
    panSlide->setValue(track != nullptr ? track->pan() : 0);
    decibels->setText(track != nullptr ? decibelText(track->volume()) : QString());
    filling = wasFilling;
}

void TrackPanel::endTyping(const QLineEdit* edit, bool keep) {
    if (track != nullptr && !keep && typing && !track->history().withdrawNewest()) {
        // Something came after the typing's step (a save, another edit): back to what the
        // track held before this typing began, in the same step or a new one.
        if (edit == name.get()) {
            track->setName(nameBefore, EditHistory::Step::JoinNewest);
        } else if (edit == volume.get()) {
            track->setVolume(volumeBefore, EditHistory::Step::JoinNewest);
        } else if (edit == pan.get()) {
            track->setPan(panBefore, EditHistory::Step::JoinNewest);
        }
    }
    showTrack(track); // the boxes show the track's values; typing ends
    if (keysBack) {
        keysBack();
    }
}

void TrackPanel::paint(platform::Canvas&) {}

void TrackPanel::onTap(int, int) {}
