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

Track* AudioImporter::importFiles(const QStringList& paths, Track* track, TimeTicks position) {
    Track* placed = nullptr;
    for (const QString& path : paths) {
        Track* onto = track;
        const bool carryOn = importOne(path, onto, position);
        if (onto != nullptr) {
            track = onto;
            placed = onto;
        }
        if (!carryOn) {
            break;
        }
    }
    return placed;
}

bool AudioImporter::importOne(const QString& path, Track*& track, TimeTicks& position) {
    const QString fileName = QFileInfo(path).fileName();
    const std::filesystem::path source(QFile::encodeName(path).toStdString());
    const std::filesystem::path take = session.newImportTake();
    if (take.empty()) {
        tell(fileName, "no take file can be created in the song's audio folder " +
                           QString::fromStdString(session.song().audioFolder().string()));
        return true;
    }

    AudioImport::Result result;
    bool finished = false;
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
            waiting.quit();
            page.finish();
        });
    // A short file is in before the delay is over; a long one shows its progress.
    if (progressDelay() > 0) {
        QTimer::singleShot(progressDelay(), &waiting, &QEventLoop::quit);
        // The user's input waits meanwhile: the song must stay as the import found it.
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        page.runModal();
    }
    worker.reset();

    if (result.failure == AudioImport::Failure::Cancelled) {
        return false;
    }
    if (!result.ok()) {
        tell(fileName, QString::fromStdString(result.reason));
        return true;
    }
    if (!session.placeImport(take, QFileInfo(path).completeBaseName().toStdU16String(), track,
                             position)) {
        tell(fileName, "the take made of it cannot be read back");
    }
    return true;
}

void AudioImporter::tell(const QString& fileName, const QString& why) const {
    showMessageBox(owner,
                   "The file " + fileName + " cannot be imported: " + why +
                       ".\n\nThe song is not changed.",
                   "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}
