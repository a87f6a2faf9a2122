/*
 * Collects the settings of a mixdown, checks them, runs the export on a worker and reports how it
 * went. Button presses arrive in canClose, which refuses unusable input, asks before replacing a
 * file and passes the chosen options to start; the worker's callbacks then move the bar and end in
 * finished. Whether an export is running decides what a button means: OK starts one or hides the
 * dialog, Cancel closes it or stops the run and waits. The choices of a successful export go into
 * a process-wide copy and the settings store, and seed the next dialog.
 */
#include "ui/dialogs/ExportDialog.h"

#include "engine/export/ExportWorker.h"
#include "model/Song.h"
#include "platform/core/DialogUnits.h"
#include "platform/host/SettingsKey.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/FingerColumns.h"
#include "ui/framework/FolderShower.h"
#include "ui/framework/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Parallel to ExportDialog::kFormats and kStoredFormats: one list index is used for all three, so
// an entry added or moved here must be added or moved there too.
constexpr const char* kFormatNames[] = {"WAV 16-bit", "WAV 24-bit", "FLAC 16-bit", "FLAC 24-bit",
                                        "Ogg Vorbis (quality 6)"};
// In the order of the sample rate list's texts, which the constructor spells out separately.
constexpr uint32_t kRates[] = {44100, 48000};

// The progress bar counts in thousandths of the whole.
constexpr int kProgressSteps = 1000;

// What the last export chose, for the next dialog (the name and folder follow the song): the
// lists' indexes.
struct Choices {
    // The fields are filled by position in rememberChoices, so their order matters. The initial
    // values are the defaults that an unusable stored value falls back to: first format, stereo,
    // 44100 Hz, whole song, no click, no stems.
    int format = 0;
    int channels = 0;
    int rate = 0;
    int range = 0;
    bool metronome = false;
    bool stems = false;
};

// One copy for the whole process, made at the first call. It carries the choices from one dialog
// to the next even when there is no settings key to store them in.
Choices& lastChoices() {
    static Choices choices;
    return choices;
}

// The stored choices: values beside the settings under the program's key. Each is stored as
// what it means (a format's name, channels, Hz), not as a list index, so that a list that
// changes order keeps them; a value that names no entry any more is the default.
constexpr const char* kKeyPath = "Software/Korvalt";
// Reading and writing share these names. Renaming one leaves the value stored under the old name
// unread, so that choice comes from the remembered one instead.
constexpr const char* kFormatValue = "ExportFormat";
constexpr const char* kChannelsValue = "ExportChannels";
constexpr const char* kRateValue = "ExportRate";
constexpr const char* kRangeValue = "ExportRange";
constexpr const char* kMetronomeValue = "ExportMetronome";
constexpr const char* kStemsValue = "ExportStems";
// The stored names of ExportDialog::kFormats, in its order.
constexpr const char16_t* kStoredFormats[] = {u"wav16", u"wav24", u"flac16", u"flac24", u"ogg"};
// The channels list's entries: stereo, mono.
constexpr uint32_t kChannelCounts[] = {2, 1};

// The index of the first equal entry, or -1. For kRates, 48000 gives 1 and 96000 gives -1, which
// the callers turn into the default.
template <typename T, size_t N> int indexIn(const T (&entries)[N], const T& value) {
    for (size_t i = 0; i < N; ++i) {
        if (entries[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The stored choices over the remembered ones; one that is stored but names no entry is the
// default. The key is only opened, never made: its existence tells that the settings were
// accepted once.
Choices storedChoices(const fs::path& configFolder) {
    // Starts from the remembered choices, so a value the store lacks keeps what the last export in
    // this process used.
    Choices choices = lastChoices();
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        return choices;
    }
    // Freshly made rather than taken from the remembered choices: a stored value that is unusable
    // resets its choice to the default, whatever was used last.
    const Choices defaults;
    std::u16string formatName;
    if (key->queryText(kFormatValue, formatName)) {
        const std::u16string_view name = formatName;
        int found = -1;
        // Compares the text of the names. indexIn does not fit, as it wants entries and value of
        // one type, and here the entries are pointers and the value is a string view.
        for (size_t i = 0; i < std::size(kStoredFormats); ++i) {
            if (name == kStoredFormats[i]) {
                found = static_cast<int>(i);
            }
        }
        choices.format = found >= 0 ? found : defaults.format;
    }
    uint32_t value = 0;
    if (key->query(kChannelsValue, value)) {
        const int found = indexIn(kChannelCounts, value);
        choices.channels = found >= 0 ? found : defaults.channels;
    }
    if (key->query(kRateValue, value)) {
        const int found = indexIn(kRates, value);
        choices.rate = found >= 0 ? found : defaults.rate;
    }
    // The range is stored as its list index, 0 or 1, unlike the channels and the rate. A 2 would
    // name no entry and gives the default.
    if (key->query(kRangeValue, value)) {
        choices.range = value <= 1 ? static_cast<int>(value) : defaults.range;
    }
    if (key->query(kMetronomeValue, value)) {
        choices.metronome = value <= 1 ? value == 1 : defaults.metronome;
    }
    if (key->query(kStemsValue, value)) {
        choices.stems = value <= 1 ? value == 1 : defaults.stems;
    }
    return choices;
}

// Into an existing key only (see storedChoices); silent when nothing can be written.
void storeChoices(const fs::path& configFolder, const Choices& choices) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        return;
    }
    // The indexes go straight into the arrays, so they must be in range; rememberChoices raises a
    // list's -1 (nothing selected) to 0 before they get here.
    key->setText(kFormatValue, kStoredFormats[choices.format]);
    key->set(kChannelsValue, kChannelCounts[choices.channels]);
    key->set(kRateValue, kRates[choices.rate]);
    key->set(kRangeValue, static_cast<uint32_t>(choices.range));
    key->set(kMetronomeValue, choices.metronome ? 1u : 0u);
    key->set(kStemsValue, choices.stems ? 1u : 0u);
}

QComboBox* makeList(QWidget* parent, const QStringList& entries) {
    auto* list = new QComboBox(parent);
    list->addItems(entries);
    list->setCurrentIndex(0);
    return list;
}

// Qt reads the bytes as UTF-8, and toPath writes UTF-8 again, so a path with a valid UTF-8 name
// comes back unchanged after being shown in a field.
QString fromPath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

fs::path toPath(const QString& text) {
    return fs::path(text.toStdString());
}

} // namespace

// Inside the constructor `exported` is the song passed in, not the member of that name, which
// holds the last result. Widgets are made first, then the choices restored, then the layout done,
// since each step uses what the one before made.
ExportDialog::ExportDialog(Song& exported, TimeTicks playPosition, fs::path converted,
                           std::optional<fs::path> config)
    : Dialog(QStringLiteral("Export mixdown"), DialogStyle::OkCancel), song(exported),
      position(playPosition), convertedFolder(std::move(converted)),
      configFolder(config ? std::move(*config) : platform::SettingsKey::userConfigFolder()) {
    QWidget* area = client();
    // makeLabel returns an owning pointer; release() leaves the label to its parent, the client
    // area, so that it is not deleted twice.
    nameLabel = makeLabel(area, QStringLiteral("File name:")).release();
    name = new QLineEdit(fromPath(song.path().stem()), area);
    extension = makeLabel(area, QString()).release();
    folderLabel = makeLabel(area, QStringLiteral("Folder:")).release();
    fs::path songFolder = song.path().parent_path();
    // A song path without a folder has an empty parent, which canClose would refuse as a folder
    // that does not exist. "." stands for the current folder instead.
    if (songFolder.empty()) {
        songFolder = ".";
    }
    folder = new QLineEdit(fromPath(songFolder), area);
    chooseFolder = new QPushButton(QStringLiteral("..."), area);
    QObject::connect(chooseFolder, &QPushButton::clicked, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(window(), QStringLiteral("Folder"), folder->text());
        // The chooser returns an empty string when it is cancelled; the folder typed before then
        // stays.
        if (!chosen.isEmpty()) {
            folder->setText(chosen);
        }
    });
    QStringList formats;
    for (const char* text : kFormatNames) {
        formats << QString::fromLatin1(text);
    }
    formatLabel = makeLabel(area, QStringLiteral("Format:")).release();
    format = makeList(area, formats);
    channelsLabel = makeLabel(area, QStringLiteral("Channels:")).release();
    channels = makeList(area, {QStringLiteral("Stereo"), QStringLiteral("Mono")});
    rateLabel = makeLabel(area, QStringLiteral("Sample rate:")).release();
    rate = makeList(area, {QStringLiteral("44100 Hz"), QStringLiteral("48000 Hz")});
    rangeLabel = makeLabel(area, QStringLiteral("Range:")).release();
    range = makeList(
        area, {QStringLiteral("Whole song"), QStringLiteral("From the play position to the end")});
    metronome = new QCheckBox(QStringLiteral("Metronome click"), area);
    stemsBox = new QCheckBox(QStringLiteral("Stems"), area);
    stemsBox->setToolTip(QStringLiteral(
        "Also one file per track, each with only that track heard, in a folder beside the mix"));
    // Set before the extension label is first filled, so that the label starts with the restored
    // format's extension.
    const Choices last = storedChoices(configFolder);
    format->setCurrentIndex(last.format);
    channels->setCurrentIndex(last.channels);
    rate->setCurrentIndex(last.rate);
    range->setCurrentIndex(last.range);
    metronome->setChecked(last.metronome);
    stemsBox->setChecked(last.stems);
    progress = new QProgressBar(area);
    progress->setRange(0, kProgressSteps);
    progress->setValue(0);
    progress->setTextVisible(true);
    status = makeLabel(area, QString()).release();
    status->setWordWrap(true);
    // Called once by hand for the first text, then on each change of the format. The max guards
    // the array against the index -1 of a list without a selection.
    auto showExtension = [this] {
        const std::string_view text = extensionOf(kFormats[std::max(0, format->currentIndex())]);
        extension->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    };
    showExtension();
    QObject::connect(format, &QComboBox::currentIndexChanged, showExtension);
    layOut();
    // After layOut, so that the bar stays hidden until showRunning shows it for a run.
    progress->hide();
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::layOut() {
    // The status label is the last of the controls to be made, so once it exists the others that
    // are placed below exist too.
    if (status == nullptr) {
        return; // still being made
    }
    if (FingerSizes::active()) {
        layOutForFingers();
        return;
    }
    const int width = clientWidthUnits();
    const int listX = 52;
    placeInUnits(nameLabel, 4, 4, width - 8, 8);
    placeInUnits(name, 4, 14, width - 28, 12);
    placeInUnits(extension, width - 22, 16, 18, 8);
    placeInUnits(folderLabel, 4, 30, width - 8, 8);
    placeInUnits(folder, 4, 40, width - 28, 12);
    placeInUnits(chooseFolder, width - 22, 40, 18, 12);
    int y = 58;
    // Four rows of 18 units from y = 58: the lists stand at 58, 76, 94 and 112, which leaves y =
    // 130 for the check boxes, 150 for the bar and 166 for the status.
    for (const auto& [label, list] :
         {std::pair{formatLabel, format}, std::pair{channelsLabel, channels},
          std::pair{rateLabel, rate}, std::pair{rangeLabel, range}}) {
        placeInUnits(label, 4, y + 2, listX - 6, 8);
        widenToText(label, listX);
        list->setGeometry(unitsToPixelsX(listX), unitsToPixelsY(y),
                          unitsToPixelsX(width - listX - 4), list->sizeHint().height());
        list->show();
        y += 18;
    }
    placeInUnits(metronome, 4, y, width / 2 - 4, 12);
    placeInUnits(stemsBox, width / 2, y, width / 2 - 4, 12);
    // The bar's visibility is put back after placing it, so that a new layout, such as after a
    // resize, neither reveals it when idle nor hides it during a run.
    const bool progressShown = progress->isVisible();
    placeInUnits(progress, 4, y + 20, width - 8, 12);
    progress->setVisible(progressShown);
    placeInUnits(status, 4, y + 36, width - 8, 24);
}

void ExportDialog::layOutForFingers() {
    FingerColumns rows(client()->rect());
    rows.addLabel(nameLabel);
    rows.addRow({{name, true}, {extension, false, unitsToPixelsX(18)}});
    rows.addLabel(folderLabel);
    rows.addRow({{folder, true}, {chooseFolder, false}});
    const auto lists = {std::pair{formatLabel, format}, std::pair{channelsLabel, channels},
                        std::pair{rateLabel, rate}, std::pair{rangeLabel, range}};
    int labelWidth = 0; // the lists one below the other start at one x
    for (const auto& [label, list] : lists) {
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (const auto& [label, list] : lists) {
        rows.addRow({{label, false, labelWidth}, {list, true}});
        list->show();
    }
    rows.addLine(metronome);
    rows.addLine(stemsBox);
    rows.addLine(progress, unitsToPixelsY(12), true);
    // Two lines of text high, since the status wraps and its message may hold a long file name.
    rows.addLine(status, 2 * status->fontMetrics().lineSpacing());
    rows.place();
}

fs::path ExportDialog::outputPath() const {
    const ExportFormat chosen = kFormats[std::max(0, format->currentIndex())];
    // This local hides the label member of the same name. The comparison below ignores case, so a
    // name typed with the extension in capitals is kept as typed and does not get a second one.
    const QString extension = QString::fromLatin1(
        extensionOf(chosen).data(), static_cast<qsizetype>(extensionOf(chosen).size()));
    QString file = name->text().trimmed();
    if (!file.endsWith(extension, Qt::CaseInsensitive)) {
        file += extension;
    }
    return toPath(folder->text().trimmed()) / toPath(file);
}

ExportOptions ExportDialog::chosenOptions() const {
    ExportOptions options;
    options.format = kFormats[std::max(0, format->currentIndex())];
    options.mixdown.bytesPerSample = 2;
    // Index 1 is tested for, rather than used as an index, so a list without a selection (-1)
    // gives stereo; the rate and the range below fall back to their first entry in the same way.
    options.mixdown.channels = channels->currentIndex() == 1 ? 1 : 2;
    options.mixdown.sampleRate = kRates[rate->currentIndex() == 1 ? 1 : 0];
    options.mixdown.click = metronome->isChecked();
    // A default TimeTicks is the song's start. The play position is the one passed to the
    // constructor and does not follow playback while the dialog is open.
    options.mixdown.start = range->currentIndex() == 1 ? position : TimeTicks();
    options.output = outputPath();
    return options;
}

fs::path ExportDialog::stemsFolder() const {
    const fs::path mix = outputPath();
    // Only the last extension is dropped: a mix named "demo.v2" plus the format's extension has
    // its stems in "demo.v2 stems".
    return mix.parent_path() / (mix.stem().native() + " stems");
}

void ExportDialog::forgetChoices() {
    lastChoices() = Choices();
}

void ExportDialog::rememberChoices() const {
    // Kept at 0 or above because storeChoices uses the indexes on its arrays unchecked.
    const auto index = [](const QComboBox* list) { return std::max(0, list->currentIndex()); };
    lastChoices() = {index(format), index(channels),        index(rate),
                     index(range),  metronome->isChecked(), stemsBox->isChecked()};
    storeChoices(configFolder, lastChoices());
}

bool ExportDialog::isExporting() const {
    // The worker object stays after its run has ended, so having one does not yet mean that an
    // export is running.
    return worker && worker->isRunning();
}

// Returning false keeps the dialog open. Starting an export also returns false, because the dialog
// then waits for finished to end it.
bool ExportDialog::canClose(int asked) {
    // finished sets this before it calls end, so closing after a completed or cancelled export is
    // neither refused nor taken for a new OK.
    if (done) {
        return true;
    }
    if (asked != 0) {
        if (!isExporting()) {
            return true;
        }
        // Tells finished that the stop was asked for here, so that it ends the dialog without an
        // error message. The dialog stays open until the worker reports back.
        cancelAsked = true;
        worker->cancel();
        status->setText(QStringLiteral("Cancelling..."));
        return false;
    }
    if (isExporting()) {
        return true; // hidden: the export goes on
    }
    auto refuse = [this](const QString& text) {
        showMessageBox(window(), text, title(), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
        return false;
    };
    const QString typed = name->text().trimmed();
    if (typed.isEmpty() || typed == "." || typed == "..") {
        return refuse(QStringLiteral("Please enter a file name."));
    }
    // Besides naming a subfolder, a name starting with "/" would be an absolute path, and joining
    // it to the folder would drop the folder.
    if (typed.contains('/')) {
        return refuse(QStringLiteral("A file name cannot contain \"/\"."));
    }
    const fs::path where = toPath(folder->text().trimmed());
    std::error_code error;
    // An empty field is refused here as well, since an empty path is no directory. The error_code
    // form keeps a file system error from throwing; it counts as no folder.
    if (!fs::is_directory(where, error)) {
        return refuse("The folder " + fromPath(where) + " does not exist.");
    }
    const ExportOptions options = chosenOptions();
    const fs::path stems = stemsBox->isChecked() ? stemsFolder() : fs::path();
    if (!stems.empty()) {
        // A folder already there is accepted and used again; only something else of that name is
        // in the way.
        if (fs::exists(stems, error) && !fs::is_directory(stems, error)) {
            return refuse("The stems cannot go into " + fromPath(stems) +
                          ": it is a file, not a folder.");
        }
    }
    // Written here means that nothing speaks against this output. Any other outcome is wrapped in
    // a result so that failureText words it like a failed run, and it comes before the question
    // about replacing, which would be pointless for an output that is refused anyway.
    const ExportResult::Outcome clash = checkOutput(song, options.output);
    if (clash != ExportResult::Outcome::Written) {
        ExportResult refused;
        refused.outcome = clash;
        return refuse(failureText(refused, options.output));
    }
    if (fs::exists(options.output, error)) {
        const MessageBoxAnswer answer =
            showMessageBox(window(),
                           fromPath(options.output.filename()) + " already exists in " +
                               fromPath(where) + ".\n\nReplace it?",
                           title(), MessageBoxIcon::Question, MessageBoxButtons::YesNo);
        if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    // Made only after the last question, so that answering No leaves no empty folder behind.
    // create_directory returns true only when it made the folder; for one already there it returns
    // false without an error, and finished then leaves that folder alone.
    madeStemsFolder = false;
    if (!stems.empty()) {
        madeStemsFolder = fs::create_directory(stems, error);
        if (error) {
            return refuse("The folder " + fromPath(stems) +
                          " cannot be made: " + QString::fromStdString(error.message()) + ".");
        }
    }
    start(options, stems);
    return false;
}

std::unique_ptr<ExportWorker> ExportDialog::takeRunningExport() {
    if (!isExporting()) {
        return nullptr;
    }
    // Leaves the dialog without a worker, so isExporting is false from here on and a second call
    // returns null. The worker's callbacks still point to this dialog, hence the caller has to set
    // its own.
    return std::move(worker);
}

void ExportDialog::start(const ExportOptions& options, const fs::path& stems) {
    cancelAsked = false;
    running = options.output;
    // Replaces the worker of an earlier, failed attempt.
    worker = std::make_unique<ExportWorker>(
        [this](uint64_t framesDone, uint64_t total) {
            // Multiplied before dividing, as whole numbers: 1 of 3 frames gives 333 of 1000 steps.
            // A total of 0 shows a full bar instead of dividing by zero.
            progress->setValue(total == 0 ? kProgressSteps
                                          : static_cast<int>(framesDone * kProgressSteps / total));
        },
        [this](const ExportResult& r) { finished(r); });
    progress->setValue(0);
    showRunning(true);
    status->setText("Exporting to " + fromPath(options.output.filename()) + "...");
    // Last, so that the output, the bar and the locked controls are ready before a callback can
    // arrive.
    worker->start(song.snapshot(), options, convertedFolder, stems);
}

// Locking the controls also keeps outputPath and stemsFolder naming the files of the run, as
// finished works out the stems folder from them again.
void ExportDialog::showRunning(bool running) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             name, folder, chooseFolder, format, channels, rate, range, metronome, stemsBox}) {
        control->setEnabled(!running);
    }
    progress->setVisible(running);
    titleButton()->setText(running ? QStringLiteral("Hide") : QStringLiteral("OK"));
    titleButton()->setToolTip(running ? QStringLiteral("Go on exporting behind the song")
                                      : QStringLiteral("OK"));
}

void ExportDialog::finished(const ExportResult& r) {
    exported = r;
    showRunning(false);
    const fs::path output = running;
    // Tested before the cancel: an export that was complete before Cancel took effect is reported
    // as written, and its choices are remembered.
    if (r.ok()) {
        if (!r.unconverted.empty()) {
            QString why;
            for (const std::string& reason : r.unconverted) {
                why += "\n" + QString::fromStdString(reason);
            }
            showMessageBox(window(),
                           "Some takes could not be converted to the sample rate, so they are "
                           "silent in the mixdown:" +
                               why,
                           title(), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
        }
        rememberChoices(); // those of a file made
        status->setText("The mixdown is written: " + fromPath(output.filename()) + ".");
        QString where = "The mixdown is written: " + fromPath(output) + ".";
        if (stemsBox->isChecked()) {
            where += "\n\nThe stems are in " + fromPath(stemsFolder()) + ".";
        }
        if (showMessageBox(window(), where, title(), MessageBoxIcon::Information,
                           MessageBoxButtons::ShowFolderOk) == MessageBoxAnswer::ShowFolder) {
            // The desktop's file manager, through its URL handler.
            showFolder(fromPath(stemsBox->isChecked() ? stemsFolder() : output.parent_path()));
        }
        done = true;
        end(0);
        return;
    }
    // Needed only for a folder this run made; one that was there before stays even if it is empty.
    if (madeStemsFolder) {
        std::error_code ignored;
        fs::remove(stemsFolder(), ignored); // only while empty
        madeStemsFolder = false;
    }
    if (r.outcome == ExportResult::Outcome::Cancelled && cancelAsked) {
        done = true;
        end(1);
        return;
    }
    // The dialog stays open with its controls enabled again by showRunning, so the choices can be
    // changed and OK pressed once more.
    status->setText(QString());
    showMessageBox(window(), failureText(r, output), title(), MessageBoxIcon::Error,
                   MessageBoxButtons::Ok);
}

QString ExportDialog::failureText(const ExportResult& r, const fs::path& output) {
    const QString file = fromPath(output);
    switch (r.outcome) {
    case ExportResult::Outcome::NothingToExport:
        return QStringLiteral("There is nothing to export: no track has a take to hear from "
                              "there on, and the metronome is off.");
    case ExportResult::Outcome::TooLong:
        return "The mixdown is too long for a WAV file (" + QString::number(r.frames) +
               " frames). Choose FLAC or Ogg Vorbis.";
    case ExportResult::Outcome::Failed:
        // The error codes with words of their own; any other code leaves both switches and gets
        // the general sentence at the end, with the reason the result gives.
        switch (r.error.code) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "The mixdown could not be written to " + file +
                   ": the disk is full (or the file is larger than it allows).";
        case EACCES:
        case EPERM:
            return "The mixdown could not be written to " + file +
                   ": there is no permission to write in that folder.";
        case EROFS:
            return "The mixdown could not be written to " + file +
                   ": that folder is on a disk that can only be read.";
        case ENOENT:
            return "The mixdown could not be written to " + file + ": the folder is gone.";
        case ENOMEM:
            return QStringLiteral("There is not enough memory to mix the song down.");
        default:
            break;
        }
        break;
    case ExportResult::Outcome::TakeUnreadable:
        return "A take cannot be read, so the mixdown would lack it: " +
               QString::fromLocal8Bit(r.reason().c_str()) + ".";
    default:
        break;
    }
    return "The mixdown could not be written to " + file + ": " +
           QString::fromLocal8Bit(r.reason().c_str()) + ".";
}
