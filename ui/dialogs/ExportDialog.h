// "Export mixdown": where the song's mixdown goes (file name and folder, by default the song's
// name beside the song) and how (format, channels, sample rate, range, metronome). OK writes it
// on a worker (ExportWorker) over a snapshot of the song, with a progress bar; the Cancel
// softkey then stops it, leaving no file, and the title-bar button, "Hide" meanwhile, ends the
// dialog with the export still running, for the song window to take over (takeRunningExport)
// while the song is edited and played. A file that exists is replaced only when the user
// agrees. A failure says why in words and leaves the dialog open to choose again.
#pragma once

#include "core/TimeTicks.h"
#include "engine/export/ExportMixdown.h"
#include "ui/framework/Dialog.h"

#include <filesystem>
#include <memory>
#include <optional>

class ExportWorker;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Song;

class ExportDialog : public Dialog {
public:
    // The format list's entries, in order.
    static constexpr ExportFormat kFormats[] = {ExportFormat::Wav, ExportFormat::Wav24,
                                                ExportFormat::Flac16, ExportFormat::Flac24,
                                                ExportFormat::OggVorbis};

    // For the song, whose play position is `playPosition`. `convertedFolder`: where takes at
    // another rate are converted; empty, the user's cache folder. The choices of the last
    // export made are kept beside the settings in the store of `configFolder` (none: the
    // user's), and the dialog starts from them.
    ExportDialog(Song& song, TimeTicks playPosition, std::filesystem::path convertedFolder = {},
                 std::optional<std::filesystem::path> configFolder = std::nullopt);
    ~ExportDialog() override;

    // OK (0) starts the export when the choices are usable (each refusal says why) and keeps
    // the dialog open while it runs; it ends once the file is written. While it runs, 0
    // ("Hide") ends the dialog and leaves the export running. Cancel (1) stops a running export
    // (the dialog ends when it has stopped), else ends at once.
    bool canClose(int result) override;
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
    void layOut() override;

    // The file the choices name: the folder, the name and the format's extension (a name that
    // ends in it already keeps it once).
    std::filesystem::path outputPath() const;
    // What the controls choose, for the output path.
    ExportOptions chosenOptions() const;
    bool isExporting() const;
    // The last export's result, once one has finished.
    const ExportResult& lastResult() const { return exported; }
    // The export left running when the dialog was hidden, with its output; none otherwise. The
    // caller sets its listeners (ExportWorker::setListeners).
    std::unique_ptr<ExportWorker> takeRunningExport();
    const std::filesystem::path& runningOutput() const { return running; }
    // Why an export did not write its output, in words, as the message box says it.
    static QString failureText(const ExportResult& result, const std::filesystem::path& output);

    QLineEdit* nameEdit() const { return name; }
    QLineEdit* folderEdit() const { return folder; }
    QPushButton* folderButton() const { return chooseFolder; }
    QComboBox* formatList() const { return format; }
    QComboBox* channelsList() const { return channels; }
    QComboBox* rateList() const { return rate; }
    QComboBox* rangeList() const { return range; }
    QCheckBox* metronomeCheck() const { return metronome; }
    QCheckBox* stemsCheck() const { return stemsBox; }
    // Where the stems go: a folder beside the mix, named after it ("demo stems").
    std::filesystem::path stemsFolder() const;
    // The choices the next dialog starts from where the store has none (all but the name and
    // the folder) are the defaults again, for tests.
    static void forgetChoices();
    QProgressBar* progressBar() const { return progress; }
    QLabel* statusLabel() const { return status; }
    // The format's extension, right of the name.
    QLabel* extensionLabel() const { return extension; }

private:
    // On a touch screen: the controls in rows a finger high, in columns where they need them.
    void layOutForFingers();
    void start(const ExportOptions& options, const std::filesystem::path& stems);
    void finished(const ExportResult& result);
    void showRunning(bool running);
    void rememberChoices() const;

    Song& song;
    TimeTicks position;
    std::filesystem::path convertedFolder;
    std::filesystem::path configFolder;
    std::unique_ptr<ExportWorker> worker;
    std::filesystem::path running; // the output of the export running
    bool cancelAsked = false;
    bool done = false;
    ExportResult exported;
    // Children of the client area, which deletes them.
    QLabel* nameLabel = nullptr;
    QLineEdit* name = nullptr;
    QLabel* extension = nullptr;
    QLabel* folderLabel = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* chooseFolder = nullptr;
    QLabel* formatLabel = nullptr;
    QComboBox* format = nullptr;
    QLabel* channelsLabel = nullptr;
    QComboBox* channels = nullptr;
    QLabel* rateLabel = nullptr;
    QComboBox* rate = nullptr;
    QLabel* rangeLabel = nullptr;
    QComboBox* range = nullptr;
    QCheckBox* metronome = nullptr;
    QCheckBox* stemsBox = nullptr;
    bool madeStemsFolder = false; // by the running export, taken away again when it fails
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
};
