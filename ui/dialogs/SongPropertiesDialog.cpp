#include "ui/dialogs/SongPropertiesDialog.h"

#include "core/ParseLong.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/FingerColumns.h"
#include "ui/framework/MessageBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <memory>
#include <vector>

namespace {

// The list entries, in order; each entry's text is its value.
constexpr std::array<int32_t, 5> kBeatsPerMeasure = {2, 3, 4, 6, 8};
constexpr std::array<int32_t, 4> kBeatNoteTypes = {2, 4, 8, 16};

// The edit's text is read up to this many characters.
constexpr int kTextLength = 127;

template <size_t N>
std::unique_ptr<QComboBox> makeList(QWidget* parent, const std::array<int32_t, N>& values,
                                    int32_t selected, int x, int y, int width) {
    auto list = std::make_unique<QComboBox>(parent);
    for (const int32_t value : values) {
        list->addItem(QString::number(value));
    }
    int index = -1;
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == selected) {
            index = static_cast<int>(i);
        }
    }
    list->setCurrentIndex(index);
    // The closed list is as high as its style makes it; its entries drop down below it.
    list->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                      list->sizeHint().height());
    list->show();
    return list;
}

// The edit setting the selected value; none while the list selects nothing.
template <size_t N>
std::unique_ptr<SongEdit> selectedEdit(const QComboBox& list, const std::array<int32_t, N>& values,
                                       std::unique_ptr<SongEdit> (*make)(int32_t)) {
    const int index = list.currentIndex();
    if (index >= 0 && index < static_cast<int>(N)) {
        return make(values[static_cast<size_t>(index)]);
    }
    return nullptr;
}

} // namespace

SongPropertiesDialog::SongPropertiesDialog(Song* edited)
    : Dialog(QStringLiteral("Song properties"), DialogStyle::OkCancel), song(edited) {
    QWidget* area = client();

    // The labels belong to the client area and go with it.
    tempoLabel = makeLabel(area, QStringLiteral("Beats per minute:")).release();
    tempo = std::make_unique<QLineEdit>(QString::number(song->tempo()), area);
    acceptDigitsOnly(tempo.get());
    signatureLabel = makeLabel(area, QStringLiteral("Signature:")).release();
    layOut();
    beats = makeList(area, kBeatsPerMeasure, song->beatsPerMeasure(), 4, 48, 24);
    separator = makeLabel(area, QStringLiteral("/")).release();
    separator->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    placeInUnits(separator, 28, 50, 8, 8);
    note = makeList(area, kBeatNoteTypes, song->beatNoteType(), 36, 48, 24);
    if (FingerSizes::active()) {
        layOut(); // the lists too, now that they are made
    }
}

SongPropertiesDialog::~SongPropertiesDialog() = default;

void SongPropertiesDialog::layOut() {
    if (signatureLabel == nullptr) {
        return; // still being made
    }
    if (FingerSizes::active()) {
        if (note) {
            layOutForFingers();
        }
        return;
    }
    const int width = clientWidthUnits();
    placeInUnits(tempoLabel, 4, 4, width - 8, 8);
    placeInUnits(tempo.get(), 4, 16, width - 8, 12);
    placeInUnits(signatureLabel, 4, 36, width - 8, 8);
}

void SongPropertiesDialog::layOutForFingers() {
    FingerColumns rows(client()->rect());
    rows.addLabel(tempoLabel);
    rows.addLine(tempo.get());
    rows.addLabel(signatureLabel);
    separator->setAlignment(Qt::AlignCenter);
    rows.addRow({{beats.get(), true}, {separator, false}, {note.get(), true}});
    rows.place();
}

bool SongPropertiesDialog::canClose(int result) {
    if (result != 0) {
        return true;
    }
    // An empty box reads as 0, which is refused like any tempo out of range.
    const int32_t beatsPerMinute = parseLong(tempo->text().left(kTextLength).toStdString());
    if (beatsPerMinute < kMinTempo || beatsPerMinute > kMaxTempo) {
        showMessageBox(window(),
                       QString::asprintf("Please enter a tempo from %d to %d beats per minute.",
                                         kMinTempo, kMaxTempo),
                       title(), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
        return false;
    }
    // One step of the history: "Undo Song properties" takes back all three at once.
    std::vector<std::unique_ptr<SongEdit>> edits;
    edits.push_back(SongEdit::setTempo(beatsPerMinute));
    edits.push_back(selectedEdit(*beats, kBeatsPerMeasure, &SongEdit::setBeatsPerMeasure));
    edits.push_back(selectedEdit(*note, kBeatNoteTypes, &SongEdit::setBeatNoteType));
    song->history().apply(SongEdit::group(std::move(edits)));
    return true;
}

void SongPropertiesDialog::onNotify(const QObject*, int) {}

void SongPropertiesDialog::onCommand(int) {}
