/*
 * Shows a song's tempo, time signature and play position in three labels. The text helpers build
 * each string from the song at the moment of the call, so nothing is cached here. The constructor
 * fills the labels; after that showPosition() rewrites the position and refresh() the other two.
 */
#include "ui/InfoBar.h"

#include "model/Song.h"
#include "ui/ChildWidgets.h"
#include "ui/Dialog.h"

#include <QLabel>

namespace {

constexpr int kHeight = 24; // dialog units

// Each text as the bar shows it; the song's values are read at every call.
QString bpmText(const Song& song) {
    return QString::asprintf("BPM: %d", song.tempo());
}

QString signatureText(const Song& song) {
    return QString::asprintf("Signature: %d/%d", song.beatsPerMeasure(), song.beatNoteType());
}

QString positionText(const Song& song, const TimeTicks& at) {
    // fromUtf16() below gets no length and reads up to the first zero, so the text and its
    // terminator must fit these 24 units.
    char16_t measureBeat[24] = {};
    at.formatMeasureBeat(measureBeat, static_cast<uint32_t>(song.tempo()),
                         static_cast<uint32_t>(song.beatsPerMeasure()));
    return QStringLiteral("Position: ") + QString::fromUtf16(measureBeat);
}

} // namespace

InfoBar::InfoBar(Dialog* parent, Song* shownSong)
    : Control(parent, 0, parent->clientHeightUnits() - kHeight, parent->clientWidthUnits(),
              kHeight),
      song(shownSong) {
    bpm = makeLabel(window(), bpmText(*song));
    signature = makeLabel(window(), signatureText(*song));
    position = makeLabel(window(), positionText(*song, TimeTicks(0)));
    layOut();
}

void InfoBar::layOut() {
    // The position label is made last, so once it exists the other two do too.
    if (!position) {
        return; // still being made
    }
    // With a width of 200, half is 100 and each label is 92 wide.
    const int half = clientWidthUnits() / 2;
    placeInUnits(bpm.get(), 4, 2, half - 8, 8);
    placeInUnits(signature.get(), 4, 12, half - 8, 8);
    placeInUnits(position.get(), half, 2, half - 8, 8);
}

InfoBar::~InfoBar() = default;

void InfoBar::showPosition(const TimeTicks& at) {
    position->setText(positionText(*song, at));
}

void InfoBar::refresh() {
    bpm->setText(bpmText(*song));
    signature->setText(signatureText(*song));
}

void InfoBar::paint(platform::Canvas&) {}

void InfoBar::onCommand(const QObject*, int) {}

void InfoBar::onTap(int, int) {}
