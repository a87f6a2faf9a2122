/*
 * Words the troubles of a song, its takes and its audio devices and shows them in message boxes
 * over one parent window. Most go through warn(); the rest call showMessageBox() for another icon
 * or other buttons. Two remembered values, toldTakeFailure and toldNoOutput, keep the same news
 * from being shown again. The notices on takes fit together: tellMissingTakes() leaves out a take
 * that the song's take failure already names.
 */
#include "ui/song/SongNotices.h"

#include "device/AudioDevice.h"
#include "model/FileIo.h"
#include "model/ProjectLoad.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"

#include <QFile>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Decodes in the system's 8-bit encoding, where fromStdString() elsewhere reads UTF-8. Where the
// two differ, swapping them would garble letters outside ASCII.
QString systemReason(const fileio::Error& error) {
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

SongNotices::SongNotices(QWidget* parentWindow, const Song& shownSong)
    : parent(parentWindow), song(shownSong) {}

void SongNotices::warn(const QString& text) {
    showMessageBox(parent, text, "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}

// Up to three boxes in a row: how far the file was read, the values that could not be used, and a
// take that failed. The checks are independent, so a file read whole can still bring the second
// and third. The result comes from the load alone, not from the take.
bool SongNotices::tellLoadProblems() {
    const ProjectLoad& loaded = song.loadResult();
    const QString name = QString::fromStdString(song.path().filename().string());
    if (loaded.outcome == ProjectLoad::Outcome::Incomplete) {
        warn("The song file " + name +
             " could not be read completely: " + QString::fromStdString(loaded.reason()) +
             ".\n\nThe song shows what could be read. Saving it would replace the "
             "file and lose the rest, so Save song asks first.");
    } else if (loaded.outcome == ProjectLoad::Outcome::Unreadable) {
        warn("The song file " + name +
             " could not be read: " + QString::fromStdString(loaded.reason()) +
             ".\n\nThe song opens empty. Saving it would replace the file, so Save "
             "song asks first.");
    }
    if (!loaded.warnings.empty()) {
        QString text = "Some values in the song file " + name + " could not be used as written:";
        for (const std::string& warning : loaded.warnings) {
            text += "\n\n" + QString::fromStdString(warning);
        }
        warn(text);
    }
    tellTakeFailure();
    return loaded.lostSomething();
}

void SongNotices::tellTakeFailure() {
    const fileio::Error failure = song.takes().takeFailure();
    // Compared by message, so the same failure is told once and a different one is told again.
    if (!failure.failed() || failure.message() == toldTakeFailure) {
        return;
    }
    // Noted before the box opens, so a call arriving while it is open finds this failure already
    // told.
    toldTakeFailure = failure.message();
    warn("A take of the song cannot be read: " + systemReason(failure) + ".\n\nIt stays silent.");
}

void SongNotices::tellMissingTakes() {
    // Each take once, in the order of the tracks and their segments. A take whose file could
    // not be read at all has been told of with its reason already.
    const fileio::Error failure = song.takes().takeFailure();
    // Looks for the take's path within the text of the failure's action; with no failure, no take
    // counts as told.
    auto toldAlready = [&failure](const std::filesystem::path& take) {
        return failure.failed() && failure.action.find(take.native()) != std::string::npos;
    };
    std::vector<std::filesystem::path> missing;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::shared_ptr<Take>& take = segment->take();
            // A take used by three segments is listed once. The linear search keeps the order in
            // which the takes were found, which a sorted set would lose.
            if (take != nullptr && !take->hasAudio() && !toldAlready(take->path()) &&
                std::find(missing.begin(), missing.end(), take->path()) == missing.end()) {
                missing.push_back(take->path());
            }
        }
    }
    if (missing.empty()) {
        return;
    }
    // Limits the names, not the count: with 7 missing, the box says 7 and lists five names
    // followed by ", ...". With exactly 5 the list ends in a full stop.
    constexpr size_t kNamed = 5;
    QStringList names;
    for (size_t i = 0; i < missing.size() && i < kNamed; ++i) {
        names << QFile::decodeName(QByteArray::fromStdString(missing[i].filename().native()));
    }
    const QString listed = names.join(", ") + (missing.size() > kNamed ? ", ..." : ".");
    // Each arg() fills the lowest marker left, so with several missing the count takes %1 and the
    // names %2. The names go in last, so a percent sign in a file name is not taken for a marker.
    warn((missing.size() == 1
              ? QString("1 take of this song is missing: %1")
              : QString("%1 takes of this song are missing: %2").arg(missing.size()))
             .arg(listed) +
         "\n\nTheir segments stay on their tracks, silent and marked. The song file is not "
         "changed unless you save it.");
}

void SongNotices::tellRecovered(size_t takes) {
    if (takes == 0) {
        return;
    }
    const QString text =
        takes == 1
            ? QString("A take recorded before Korvalt last stopped unexpectedly was not yet "
                      "saved with the song. It is back on its track.\n\nSave the song to "
                      "keep it.")
            : QString("%1 takes recorded before Korvalt last stopped unexpectedly were not yet "
                      "saved with the song. They are back on their tracks.\n\nSave the song "
                      "to keep them.")
                  .arg(takes);
    showMessageBox(parent, text, "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok);
}

void SongNotices::tellDiskFull() {
    warn("The disk is full, so the recording was stopped. The take keeps what was "
         "recorded until now.");
}

void SongNotices::tellConversionFailed(const std::string& reason) {
    warn(QString::fromStdString("A take could not be converted for playback: " + reason + "."));
}

void SongNotices::tellCacheUnusable(const std::string& reason) {
    warn(QString::fromStdString("The cache folder cannot be used, so takes at another "
                                "rate are converted in memory while the song is open: " +
                                reason + "."));
}

void SongNotices::tellDeviceFailed(TransportDevice device, const std::string& message) {
    // Trimmed first, since a line break at the end would hide the full stops from the loop.
    // "Device lost.\n" becomes "Device lost", and the sentence below adds its own stop.
    QString reason = QString::fromStdString(message).trimmed();
    while (reason.endsWith('.')) {
        reason.chop(1);
    }
    const QString which = device == TransportDevice::Input ? "input" : "output";
    warn("The " + which + " device stopped: " + reason + ". Press Play to try again.");
}

void SongNotices::tellIfNoOutput(const AudioDevice& output) {
    // Nothing here clears the flag, so this is told once at most, even if an output opens and goes
    // away later. An open output leaves the flag as it is.
    if (output.isOpen() || toldNoOutput) {
        return;
    }
    toldNoOutput = true;
    warn("There is no audio output device, so the song cannot be heard. Choose a "
         "device in Settings... once one is connected.");
}

void SongNotices::tellNoInput() {
    warn("There is no audio input device, so nothing can be recorded. Choose a "
         "device in Settings... once one is connected.");
}

void SongNotices::tellNoTakeFile() {
    showMessageBox(parent,
                   "The recording cannot start: no take file can be created in the song's "
                   "audio folder " +
                       QString::fromStdString(song.audioFolder().string()) +
                       ". Check that the folder exists and can be written.",
                   "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
}

void SongNotices::tellSaveFailed() {
    // The reason is read from the song, not handed in, so this belongs right after the failed
    // save.
    showMessageBox(parent,
                   "The song could not be saved: " + systemReason(song.lastSaveError()) +
                       ".\n\nThe song still has its unsaved changes.",
                   "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
}

void SongNotices::tellSaveAsFailed(const QString& name, const QString& current) {
    showMessageBox(parent,
                   "The song could not be saved as " + name + ": " +
                       systemReason(song.lastSaveError()) +
                       ".\n\nNothing was left behind; this is still the song " + current + ".",
                   "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
}

// Asks the question that tellLoadProblems() announces for a file read in part. Nothing is saved
// here: the caller has to act on the answer, one of which is to save under another name.
MessageBoxAnswer SongNotices::askSaveOverPartialFile() {
    const QString name = QString::fromStdString(song.path().filename().string());
    return showMessageBox(
        parent,
        "The song file " + name +
            " could not be read completely when it was opened. Saving now replaces it with "
            "what is shown here, and what could not be read is lost.\n\nSave anyway? "
            "\"Save song as...\" leaves the file as it is and saves the song under another "
            "name.",
        "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::SaveAsYesNo);
}
