#include "engine/session/SongSession.h"

#include "device/InputDevice.h"
#include "engine/convert/TakeConverter.h"
#include "engine/peaks/TakePeaks.h"
#include "engine/session/SessionListener.h"
#include "engine/transport/Transport.h"
#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/Take.h"
#include "model/Track.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// The passes of a loop recording, each a segment of the one take at the take's position: pass
// k plays the take's frames from k × the range's length on (in the take's frames), for one
// range's length or what was recorded of it. The last whole pass plays, every other is an
// alternative; with no whole pass, the part recorded plays.
std::vector<std::unique_ptr<Segment>> loopPasses(const std::shared_ptr<Take>& take,
                                                 TimeTicks position, uint32_t firstFrame,
                                                 const Transport::LoopTake& loop) {
    std::vector<std::unique_ptr<Segment>> passes;
    const uint64_t total = take->frames();
    const uint64_t rate = take->sampleRate();
    // Counted from the first pass's start on, so that no rounding adds up over the passes.
    const auto passStart = [&](uint64_t k) {
        return k * loop.outputFrames * rate / loop.outputRate;
    };
    size_t playing = 0;
    for (uint64_t k = 0; passStart(k) < total && passStart(k + 1) > passStart(k); ++k) {
        const uint64_t first = passStart(k) + firstFrame;
        const uint64_t end = std::min(passStart(k + 1), total);
        if (end <= first || end > UINT32_MAX) {
            continue;
        }
        if (passStart(k + 1) <= total || passes.empty()) {
            playing = passes.size();
        }
        passes.push_back(std::make_unique<Segment>(position, take, static_cast<uint32_t>(first),
                                                   static_cast<uint32_t>(end - first)));
    }
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i]->setAlternative(i != playing);
    }
    return passes;
}

// The take holds at least one pass from the range's start to its end (a first pass cut short
// by the stop covers only what it recorded).
bool wholePassRecorded(const Take& take, const Transport::LoopTake& loop) {
    return take.frames() >= loop.outputFrames * take.sampleRate() / loop.outputRate;
}

// The song span a segment plays, to its take's frame.
TimeTicks endOf(const Segment& segment) {
    if (!segment.hasAudio()) {
        return segment.position();
    }
    const uint32_t rate = segment.take()->sampleRate();
    return TimeTicks::fromFrames(
        static_cast<uint64_t>(segment.position().toNearestFrames(rate) + segment.frameCount()),
        rate);
}

} // namespace

SongSession::SongSession(const std::filesystem::path& projectPath, Settings settings,
                         SessionListener* l, ConvertedTakes converted)
    : listener(l), document(std::make_unique<Song>(projectPath)), journal(document->path()),
      takePeaks(std::make_unique<TakePeaks>()) {
    converter = std::make_unique<TakeConverter>(
        [this](const std::string& reason) { onConversionFailed(reason); }, std::move(converted),
        [this] { onConversionsChanged(); });
    converter->setCacheListener([this](const std::string& reason) { onCacheUnusable(reason); });
    TransportListener* self = this;
    player = std::make_unique<Transport>(*document, journal, *converter, *takePeaks,
                                         std::move(settings), self);
}

SongSession::~SongSession() {
    listener = nullptr;
    player.reset();
    converter.reset();
    takePeaks.reset();
    document.reset();
}

bool SongSession::holds(const Track* track) const {
    for (const auto& t : document->tracks()) {
        if (t.get() == track) {
            return true;
        }
    }
    return false;
}

std::vector<RecordingJournal::Entry> SongSession::recoverTakes() {
    std::vector<RecordingJournal::Entry> recovered = journal.recover(*document);
    player->convertTakes();
    return recovered;
}

std::vector<std::string> SongSession::journaledTakes() const {
    std::vector<std::string> names;
    for (const RecordingJournal::Entry& entry : journal.read()) {
        names.push_back(entry.takeName);
    }
    return names;
}

bool SongSession::save() {
    if (!document->save()) {
        return false;
    }
    player->songSaved();
    // Takes that the saved song, its undo steps and the journal no longer name go now.
    document->takes().deleteUnnamed(journaledTakes());
    return true;
}

bool SongSession::saveAs(const std::filesystem::path& target) {
    player->stop();
    std::error_code ignored;
    if (target == document->path() ||
        std::filesystem::equivalent(target, document->path(), ignored)) {
        return save(); // the song's own file
    }
    if (!document->saveAs(target)) {
        return false;
    }
    // The song saved before is what its project file names again: its journal goes, or
    // opening it would put this song's unsaved takes into it. The journal is the new song's
    // from now on, and its project file names every take.
    journal.clear();
    journal = RecordingJournal(document->path());
    journal.clearExcept(player->recordingTake());
    return true;
}

void SongSession::close() {
    player->stop();
    if (!document->isModified()) {
        // Nothing unsaved: the history goes, and with it the takes only it named. Closing
        // with unsaved changes deletes nothing.
        document->closeHistory(journaledTakes());
    }
    // Saved, or let go by the user: no take is left to recover.
    journal.clear();
}

AudioImport::Format SongSession::importFormat() const {
    const InputDevice& input = *player->settings().input;
    AudioImport::Format format;
    if (input.isOpen()) {
        format.sampleRate = input.format().samplesPerSec;
        format.channels = input.format().channels;
        format.bytesPerSample = input.format().bitsPerSample / 8u;
    }
    return format;
}

std::filesystem::path SongSession::newImportTake() {
    return document->takes().makeTakePath();
}

bool SongSession::placeImport(const std::filesystem::path& take, const std::u16string& name,
                              Track*& track, TimeTicks& position) {
    std::shared_ptr<Take> made = document->takes().takeFor(take);
    if (!made->hasAudio()) {
        ::unlink(take.c_str());
        return false;
    }
    auto segment = std::make_unique<Segment>(position, made);
    const TimeTicks length = segment->length();
    // Over a segment of the track, the two crossfade where they overlap.
    Segment* placed = segment.get();
    auto edit = SegmentEdits::crossfadeOverlaps(
        *document, SongEdit::importSegment(*document, track, name, std::move(segment)), {placed});
    Track* target = edit->track();
    document->history().apply(std::move(edit));

    // Journaled like a recorded take until a save puts it into the project file.
    RecordingJournal::Entry entry;
    entry.takeName = take.filename().native();
    entry.position = position;
    const auto& tracks = document->tracks();
    entry.trackIndex = static_cast<int32_t>(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == target) {
            entry.trackIndex = static_cast<int32_t>(i);
            entry.trackName = target->name();
        }
    }
    journal.add(entry);
    player->convertTakes();
    track = target;
    position = position + length;
    return true;
}

void SongSession::onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                                 uint32_t firstFrame) {
    const bool newTrack = selected == nullptr || !holds(selected);
    if (newTrack) {
        // The selected track went away while recording: the take goes onto a new track.
        selected = document->addTrack();
    }
    Track* track = selected;
    std::shared_ptr<Take> recorded = document->takes().takeFor(take);
    const Transport::LoopTake& loop = player->lastLoopTake();
    if ((loop.outputFrames > 0 || player->lastTakePunchedIn()) && recorded->hasAudio()) {
        // What the new take plays over on the track becomes alternative: nothing plays twice.
        std::vector<std::unique_ptr<Segment>> added;
        std::string name = "Loop recording";
        if (loop.outputFrames > 0) {
            added = loopPasses(recorded, position, firstFrame, loop);
        } else {
            name = "Recording";
            const uint32_t frames = recorded->frames();
            auto punch = std::make_unique<Segment>(position, recorded, firstFrame,
                                                   frames > firstFrame ? frames - firstFrame : 0);
            // Faded in and out over the de-click length: it crossfades with what it covers.
            punch->setFades(SegmentEdits::kDeclickFrames, SegmentEdits::kDeclickFrames);
            added.push_back(std::move(punch));
        }
        TimeTicks from = position;
        TimeTicks to = position;
        for (const auto& s : added) {
            if (!s->isAlternative()) {
                from = s->position();
                to = endOf(*s);
            }
        }
        if (loop.outputFrames > 0 && wholePassRecorded(*recorded, loop)) {
            // The alignment may place the passes a few frames off the range: what they were
            // recorded over is the whole range, so none of what played there is heard.
            from = std::min(from, loop.start);
            to = std::max(to, loop.end);
        }
        document->history().apply(
            SegmentEdits::cover(*document, *track, name, from, to, {}, std::move(added)));
    } else if (firstFrame == 0) {
        track->addSegment(std::make_unique<Segment>(position, std::move(recorded)));
    } else {
        // It began before the song's start: the frames that would play before 0 are left out.
        const uint32_t frames = recorded->frames();
        const uint32_t kept = frames > firstFrame ? frames - firstFrame : 0;
        track->addSegment(
            std::make_unique<Segment>(position, std::move(recorded), firstFrame, kept));
    }
    // The take stays in the journal until a save puts it into the project file, now with the
    // track it went to.
    player->takePlaced(track);
    if (listener != nullptr) {
        listener->onTakePlaced(track, newTrack);
    }
}

void SongSession::onLoopingChanged(bool looping) {
    if (listener != nullptr) {
        listener->onLoopingChanged(looping);
    }
}

void SongSession::onStateChanged(TransportState state) {
    if (listener != nullptr) {
        listener->onStateChanged(state);
    }
}

void SongSession::onPositionMoved(const TimeTicks& position) {
    if (listener != nullptr) {
        listener->onPositionMoved(position);
    }
}

void SongSession::onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) {
    if (listener != nullptr) {
        listener->onTakeStarted(take, position);
    }
}

void SongSession::onDiskFull() {
    if (listener != nullptr) {
        listener->onDiskFull();
    }
}

void SongSession::onDeviceFailed(TransportDevice device, const std::string& message) {
    if (listener != nullptr) {
        listener->onDeviceFailed(device, message);
    }
}

void SongSession::onConversionFailed(const std::string& reason) {
    if (listener != nullptr) {
        listener->onConversionFailed(reason);
    }
}

void SongSession::onCacheUnusable(const std::string& reason) {
    if (listener != nullptr) {
        listener->onCacheUnusable(reason);
    }
}

void SongSession::onConversionsChanged() {
    if (listener != nullptr) {
        listener->onConversionsChanged();
    }
}
