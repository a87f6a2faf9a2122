#include "ui/song/InfoBar.h"

#include "model/Song.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/LevelMeterView.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <algorithm>

namespace {

constexpr int kHeight = 24; // dialog units
// The level meter: beside the position's text, the widest it gets, or under it where the
// right half leaves too little room (dialog units).
constexpr int kMeterGap = 4;
constexpr int kMeterMinWidth = 24;
constexpr int kMeterHeight = 8;
constexpr int kMarginRight = 8; // as the labels leave

// Each text as the bar shows it; the song's values are read at every call.
QString bpmText(const Song& song) {
    return QString::asprintf("BPM: %d", song.tempo());
}

QString signatureText(const Song& song) {
    return QString::asprintf("Signature: %d/%d", song.beatsPerMeasure(), song.beatNoteType());
}

QString positionText(const Song& song, const TimeTicks& at) {
    char16_t measureBeat[24] = {};
    at.formatMeasureBeat(measureBeat, static_cast<uint32_t>(song.tempo()),
                         static_cast<uint32_t>(song.beatsPerMeasure()));
    return QStringLiteral("Position: ") + QString::fromUtf16(measureBeat);
}

// Minutes, seconds and milliseconds of the position, truncated: "Position: 1:02.345".
QString clockText(const TimeTicks& at) {
    const int64_t ms = std::max<int64_t>(0, at.count()) / (TimeTicks::kTicksPerSecond / 1000);
    return QString::asprintf("Position: %lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                             static_cast<long long>(ms / 1000 % 60),
                             static_cast<long long>(ms % 1000));
}

QString snapText(Snap snap) {
    return QStringLiteral("Snap: ") + QString::fromLatin1(snapping::nameOf(snap));
}

} // namespace

InfoBar::InfoBar(Dialog* parent, Song* shownSong)
    : Control(parent, 0, parent->clientHeightUnits() - kHeight, parent->clientWidthUnits(),
              kHeight),
      song(shownSong) {
    bpm = makeLabel(window(), bpmText(*song));
    signature = makeLabel(window(), signatureText(*song));
    position = makeLabel(window(), positionText(*song, TimeTicks(0)));
    meter = std::make_unique<LevelMeterView>(window());
    meter->hide();
    cue = makeLabel(window(), QString());
    cue->setObjectName("BeatCue");
    cue->setAlignment(Qt::AlignCenter);
    cue->setAutoFillBackground(true);
    cue->hide();
    snapText = makeLabel(window(), ::snapText(Snap::Beat));
    snapText->setToolTip(QStringLiteral("Where taps and drags land: the menu's Snap"));
    position->setToolTip(QStringLiteral("Tap for minutes and seconds, or measure and beat"));
    layOut();
}

void InfoBar::showBeatCue(bool shown, int countIn, bool onBeat) {
    bpm->setVisible(!shown);
    signature->setVisible(!shown);
    cue->setVisible(shown);
    if (!shown) {
        return;
    }
    QPalette colours = cue->palette();
    const bool flash = countIn == 0 && onBeat;
    const QPalette bar = window()->palette();
    colours.setColor(QPalette::Window,
                     flash ? QColor(0xd0, 0x20, 0x20) : bar.color(QPalette::Window));
    colours.setColor(QPalette::WindowText, bar.color(QPalette::WindowText));
    cue->setPalette(colours);
    cue->setText(countIn > 0 ? QString::number(countIn) : QString());
}

void InfoBar::layOut() {
    if (!position) {
        return; // still being made
    }
    const int half = clientWidthUnits() / 2;
    placeInUnits(bpm.get(), 4, 2, half - 8, 8);
    placeInUnits(signature.get(), 4, 12, half - 8, 8);
    placeInUnits(position.get(), half, 2, half - 8, 8);
    const bool cueVisible = cue->isVisibleTo(window());
    placeInUnits(cue.get(), 4, 1, half - 8, kHeight - 2);
    cue->setVisible(cueVisible);
    // Figures as large as the bar's height leaves room for, with their line's leading.
    QFont large = cue->font();
    large.setBold(true);
    large.setPixelSize(std::max(8, cue->height() * 2 / 3));
    cue->setFont(large);
    placeInUnits(snapText.get(), half, 12, half - 8, 8);
    // Right of the longest position text, as the label's font draws it.
    const int textWidth = pixelsToUnitsX(
        position->fontMetrics().horizontalAdvance(QStringLiteral("Position: 9999:99")));
    const int meterX = half + textWidth + kMeterGap;
    const int right = clientWidthUnits() - kMarginRight;
    const bool visible = meter->isVisibleTo(window());
    if (right - meterX >= kMeterMinWidth) {
        placeInUnits(meter.get(), meterX, 2, right - meterX, kMeterHeight);
    } else {
        placeInUnits(meter.get(), half, 12, half - 8, kMeterHeight);
    }
    // The meter, while shown, takes the snap's row.
    snapText->setVisible(!(visible && right - meterX < kMeterMinWidth));
    meter->setVisible(visible); // placing shows it
}

InfoBar::~InfoBar() = default;

void InfoBar::showPosition(const TimeTicks& at) {
    shown = at;
    position->setText(clock ? clockText(at) : positionText(*song, at));
}

void InfoBar::showSnap(Snap snap) {
    snapText->setText(::snapText(snap));
}

void InfoBar::refresh() {
    bpm->setText(bpmText(*song));
    signature->setText(signatureText(*song));
}

void InfoBar::showLevel(LevelMeter* shown) {
    meter->setMeter(shown);
    meter->setVisible(shown != nullptr);
}

void InfoBar::refreshLevel() {
    meter->refresh();
}

void InfoBar::paint(platform::Canvas&) {}

void InfoBar::onCommand(const QObject*, int) {}

void InfoBar::onTap(int x, int y) {
    // The position's row in the right half.
    if (x >= clientWidthUnits() / 2 && y < 11) {
        clock = !clock;
        showPosition(shown);
    }
}
