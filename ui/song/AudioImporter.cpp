/*
 * Imports audio files in turn, each through a worker of its own. importFiles() carries the track
 * and position from one file to the next; importOne() gets a take path from the session, waits for
 * the worker in a nested event loop or the modal progress page, then has the session place the
 * take. Refusals are collected and told together after the loop, while a cancel just ends it. The
 * progress delay and observer are shared by all importers.
 */
#include "ui/song/AudioImporter.h"

#include "engine/import/ImportWorker.h"
#include "engine/session/SongSession.h"
#include "model/Song.h"
#include "ui/dialogs/ImportProgressDialog.h"
#include "ui/framework/MessageBox.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

int& progressDelay() {
    static int delay = AudioImporter::kDefaultProgressDelayMs;
    return delay;
}

AudioImporter::ProgressObserver& progressObserver() {
    static AudioImporter::ProgressObserver observer;
    return observer;
}

} // namespace

void AudioImporter::setProgressDelay(int milliseconds) {
    progressDelay() = milliseconds;
}

void AudioImporter::setProgressObserver(ProgressObserver observer) {
    progressObserver() = std::move(observer);
}

AudioImporter::AudioImporter(QWidget* w, SongSession& s) : owner(w), session(s) {}

Track* AudioImporter::importFiles(const QStringList& paths, Track* track, TimeTicks position,
                                  Placement placement) {
    Track* placed = nullptr;
    QStringList imported;
    QList<std::pair<QString, QString>> refused;
    for (const QString& path : paths) {
        // Null asks for a new track. With OneAfterAnother and no track given, the first file
        // placed fills this in, and the later files follow on that track.
        Track* onto = placement == Placement::EachOnANewTrack ? nullptr : track;
        TimeTicks at = position;
        QString why;
        const bool carryOn = importOne(path, onto, at, why);
        // With EachOnANewTrack the position stays put, so every file starts at the same place.
        if (placement == Placement::OneAfterAnother) {
            position = at;
        }
        if (onto != nullptr) {
            track = onto;
            placed = onto;
        }
        // A cancelled file goes into neither list, but refusals gathered before it are still told
        // below.
        if (!carryOn) {
            break;
        }
        if (why.isEmpty()) {
            imported << QFileInfo(path).fileName();
        } else {
            refused.append({QFileInfo(path).fileName(), why});
        }
    }
    if (!refused.isEmpty()) {
        tell(imported, refused);
    }
    return placed;
}

bool AudioImporter::importOne(const QString& path, Track*& track, TimeTicks& position,
                              QString& why) {
    const QString fileName = QFileInfo(path).fileName();
    const std::filesystem::path source(QFile::encodeName(path).toStdString());
    const std::filesystem::path take = session.newImportTake();
    if (take.empty()) {
        why = "no take file can be created in the song's audio folder " +
              QString::fromStdString(session.song().audioFolder().string());
        return true;
    }

    AudioImport::Result result;
    bool finished = false;
    // Declared before the page, whose cancel callback refers to it, and filled only after, since
    // the worker's own callbacks need the page and the loop.
    std::unique_ptr<ImportWorker> worker;
    ImportProgressDialog page(fileName, [&worker] { worker->cancel(); });
    QEventLoop waiting;
    worker = std::make_unique<ImportWorker>(
        source, take, session.importFormat(),
        [&page](uint64_t done, uint64_t total) {
            page.showProgress(done, total);
            if (progressObserver()) {
                progressObserver()(page);
            }
        },
        [&](const AudioImport::Result& r) {
            result = r;
            finished = true;
            // Either wait may be the one running when the result comes, so both the loop and the
            // page are told.
            waiting.quit();
            page.finish();
        });
    // A short file is in before the delay is over; a long one shows its progress.
    if (progressDelay() > 0) {
        QTimer::singleShot(progressDelay(), &waiting, &QEventLoop::quit);
        // The user's input waits meanwhile: the song must stay as the import found it.
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop above ends either because the import is done or because the delay ran out. With a
    // delay of 0 it is skipped and the page runs at once.
    if (!finished) {
        page.runModal();
    }
    // Ends the worker while the page and the loop its callbacks capture still exist. Left to the
    // end of the scope it would outlive both, being declared first.
    worker.reset();

    if (result.failure == AudioImport::Failure::Cancelled) {
        return false;
    }
    if (!result.ok()) {
        why = QString::fromStdString(result.reason);
        return true;
    }
    // completeBaseName() drops only the last suffix, so "riff.2.wav" gives the name "riff.2".
    if (!session.placeImport(take, QFileInfo(path).completeBaseName().toStdU16String(), track,
                             position)) {
        why = QStringLiteral("the take made of it cannot be read back");
    }
    return true;
}

void AudioImporter::tell(const QStringList& imported,
                         const QList<std::pair<QString, QString>>& refused) const {
    QString text;
    if (imported.isEmpty() && refused.size() == 1) {
        text = "The file " + refused[0].first + " cannot be imported: " + refused[0].second +
               ".\n\nThe song is not changed.";
    } else {
        QString list;
        for (const auto& [name, why] : refused) {
            list += "\n" + name + ": " + why + ".";
        }
        text = imported.isEmpty()
                   ? "None of the files can be imported:" + list + "\n\nThe song is not changed."
                   : "Imported: " + imported.join(", ") + ".\n\nNot imported:" + list;
    }
    showMessageBox(owner, text, "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}
