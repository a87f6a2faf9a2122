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
#include <algorithm>
#include <cstdint>

namespace {

constexpr int kHeight = 30; // dialog units

// The panel's height in dialog units: on a touch screen two rows of a finger's height with
// the gaps between and around them.
int panelHeightUnits() {
    if (!FingerSizes::active()) {
        return kHeight;
    }
    return pixelsToUnitsY(2 * FingerSizes::kTarget + 3 * FingerSizes::kGap) + 1;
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
    : Control(parent, 0, bottom - panelHeightUnits(), parent->clientWidthUnits(),
              panelHeightUnits()) {
    nameLabel = makeLabel(window(), QStringLiteral("Name:"));
    name = makeEdit(window());
    volumeLabel = makeLabel(window(), QStringLiteral("Vol:"));
    volume = makeEdit(window());
    acceptDigitsOnly(volume.get());
    panLabel = makeLabel(window(), QStringLiteral("Pan:"));
    pan = makeEdit(window());
    mute = std::make_unique<QCheckBox>(QStringLiteral("Muted"), window());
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
    }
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
    const int labels = std::max({textWidth(nameLabel.get(), nameLabel->text()),
                                 textWidth(volumeLabel.get(), volumeLabel->text())});
    nameLabel->setGeometry(gap, gap, labels, row);
    name->setGeometry(2 * gap + labels, gap, std::max(0, width - 3 * gap - labels), row);
    const int y = 2 * gap + row;
    volumeLabel->setGeometry(gap, y, labels, row);
    // A number field holds five digits; the mute box its text beside its indicator.
    const int field = textWidth(volume.get(), QStringLiteral("000000")) + 16;
    int x = 2 * gap + labels;
    volume->setGeometry(x, y, field, row);
    x += field + gap;
    const int panText = textWidth(panLabel.get(), panLabel->text());
    panLabel->setGeometry(x, y, panText, row);
    x += panText + gap;
    pan->setGeometry(x, y, field, row);
    x += field + gap;
    mute->setGeometry(x, y, std::max(mute->sizeHint().width(), width - gap - x), row);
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

void TrackPanel::onCommand(const QObject* child, int code) {
    if (code != kEditChange || track == nullptr || filling) {
        return;
    }
    // The first change since the box got the focus is a new step; the ones after it join it.
    const EditHistory::Step step = typing ? EditHistory::Step::JoinNewest : EditHistory::Step::New;
    if (child == name.get()) {
        track->setName(name->text().left(kNameLength).toStdU16String(), step);
    } else if (child == volume.get()) {
        const uint32_t value = parseUnsigned(volume->text().left(kNumberLength));
        track->setVolume(static_cast<uint8_t>(value > 255 ? 255 : value), step);
    } else if (child == pan.get()) {
        const int32_t value = parseLong(pan->text().left(kNumberLength).toStdString());
        track->setPan(static_cast<int8_t>(value < -128 ? -128 : value > 127 ? 127 : value), step);
    } else {
        return;
    }
    typing = true;
}

void TrackPanel::paint(platform::Canvas&) {}

void TrackPanel::onTap(int, int) {}
