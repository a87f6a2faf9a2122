#include "ui/song/AudioImporter.h"

#include "device/InputDevice.h"
#include "engine/import/ImportWorker.h"
#include "engine/transport/Transport.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/Take.h"
#include "model/Track.h"
#include "ui/dialogs/ImportProgressDialog.h"
#include "ui/framework/MessageBox.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <unistd.h>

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

AudioImporter::AudioImporter(QWidget* w, Song& s, Transport& t) : owner(w), song(s), transport(t) {}

AudioImport::Format AudioImporter::takeFormat() const {
    const InputDevice& input = *transport.settings().input;
    AudioImport::Format format;
    if (input.isOpen()) {
        format.sampleRate = input.format().samplesPerSec;
        format.channels = input.format().channels;
        format.bytesPerSample = input.format().bitsPerSample / 8u;
    }
    return format;
}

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
    const std::filesystem::path take = song.takes().makeTakePath();
    if (take.empty()) {
        tell(fileName, "no take file can be created in the song's audio folder " +
                           QString::fromStdString(song.audioFolder().string()));
        return true;
    }

    AudioImport::Result result;
    bool finished = false;
    std::unique_ptr<ImportWorker> worker;
    ImportProgressDialog page(fileName, [&worker] { worker->cancel(); });
    QEventLoop waiting;
    worker = std::make_unique<ImportWorker>(
        source, take, takeFormat(),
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
    std::shared_ptr<Take> made = song.takes().takeFor(take);
    if (!made->hasAudio()) {
        ::unlink(take.c_str());
        tell(fileName, "the take made of it cannot be read back");
        return true;
    }
    auto segment = std::make_unique<Segment>(position, made);
    const TimeTicks length = segment->length();
    auto edit = SongEdit::importSegment(
        song, track, QFileInfo(path).completeBaseName().toStdU16String(), std::move(segment));
    Track* target = edit->track();
    song.history().apply(std::move(edit));
    // Journaled like a recorded take until a save puts it into the project file.
    transport.takeImported(take, position, target);
    track = target;
    position = position + length;
    return true;
}

void AudioImporter::tell(const QString& fileName, const QString& why) const {
    showMessageBox(owner,
                   "The file " + fileName + " cannot be imported: " + why +
                       ".\n\nThe song is not changed.",
                   "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}
