#include "model/SongEdit.h"

#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"

#include <algorithm>
#include <string>

namespace {

// Where the item sits in the list; the list's size when it is not there.
template <typename T> size_t indexOf(const std::vector<std::unique_ptr<T>>& list, const T* item) {
    // Items are compared by address, so two segments with equal contents are still told apart.
    size_t i = 0;
    while (i < list.size() && list[i].get() != item) {
        ++i;
    }
    return i;
}

// The index must be below the list's size. The emptied slot is erased, so no null pointer stays in
// the list.
template <typename T>
std::unique_ptr<T> takeOut(std::vector<std::unique_ptr<T>>& list, size_t index) {
    std::unique_ptr<T> item = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

// An index past the end appends: with two items, index 5 puts the item at 2.
template <typename T>
void putIn(std::vector<std::unique_ptr<T>>& list, size_t index, std::unique_ptr<T> item) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())),
                std::move(item));
}

// Each kind of edit; what it needs to revert is taken when it is applied.
using E = SongEdit;

class AddTrack : public E {
public:
    AddTrack() : E(Kind::AddTrack, nullptr, "Add track") {}
    void apply(Song& song) override {
        if (!held) {
            held = std::make_unique<Track>(song, song.freeTrackName());
            setTrack(held.get());
        }
        tracksOf(song).push_back(std::move(held));
    }
    void revert(Song& song) override {
        auto& tracks = tracksOf(song);
        held = takeOut(tracks, indexOf(tracks, track()));
    }

private:
    std::unique_ptr<Track> held; // while the track is out of the song
};

class RemoveTrack : public E {
public:
    RemoveTrack(Track& track, size_t at)
        : E(Kind::RemoveTrack, &track, "Remove track"), index(at) {}
    void apply(Song& song) override {
        auto& tracks = tracksOf(song);
        index = indexOf(tracks, track());
        held = takeOut(tracks, index);
    }
    void revert(Song& song) override { putIn(tracksOf(song), index, std::move(held)); }

private:
    size_t index;
    std::unique_ptr<Track> held; // with its segments, while it is out of the song
};

// A value of a track or of the song that is set and set back.
template <typename T, typename Field> class SetValue : public E {
public:
    SetValue(Kind kind, std::string name, Track* track, T to, Field field)
        : E(kind, track, std::move(name)), value(std::move(to)), place(field) {}
    void apply(Song& song) override { std::swap(place(song, track()), value); }
    void revert(Song& song) override { std::swap(place(song, track()), value); }
    // Applying the later one leaves this one holding the value from before both.
    bool absorbs(const SongEdit& later) const override {
        return later.kind() == kind() && later.track() == track();
    }

private:
    T value; // the one not in the song now
    Field place;
};

template <typename T, typename Field>
std::unique_ptr<SongEdit> setValue(SongEdit::Kind kind, std::string name, Track* track, T to,
                                   Field field) {
    return std::make_unique<SetValue<T, Field>>(kind, std::move(name), track, std::move(to), field);
}

class AddSegment : public E {
public:
    AddSegment(Track& track, std::unique_ptr<Segment> segment)
        : E(Kind::AddSegment, &track, "Recording"), added(segment.get()), held(std::move(segment)) {
    }
    void apply(Song& song) override {
        join(song, *held);
        segmentsOf(*track()).push_back(std::move(held));
    }
    void revert(Song&) override {
        auto& segments = segmentsOf(*track());
        held = takeOut(segments, indexOf(segments, added));
    }

private:
    Segment* added;
    std::unique_ptr<Segment> held;
};

class RemoveSegment : public E {
public:
    RemoveSegment(Track& track, Segment& segment)
        : E(Kind::RemoveSegment, &track, "Delete"), removed(&segment) {}
    void apply(Song&) override {
        auto& segments = segmentsOf(*track());
        index = indexOf(segments, removed);
        held = takeOut(segments, index);
    }
    void revert(Song&) override { putIn(segmentsOf(*track()), index, std::move(held)); }

private:
    Segment* removed;
    size_t index = 0;
    std::unique_ptr<Segment> held;
};

class MoveSegment : public E {
public:
    MoveSegment(Track& from, Segment& segment, Track& to, TimeTicks position)
        : E(Kind::MoveSegment, &to, "Move"), source(&from), moved(&segment), other(position) {}
    void apply(Song&) override {
        std::swap(positionOf(*moved), other);
        if (source != track()) {
            auto& from = segmentsOf(*source);
            index = indexOf(from, moved);
            segmentsOf(*track()).push_back(takeOut(from, index));
        }
    }
    void revert(Song&) override {
        std::swap(positionOf(*moved), other);
        if (source != track()) {
            auto& to = segmentsOf(*track());
            putIn(segmentsOf(*source), index, takeOut(to, indexOf(to, moved)));
        }
    }

private:
    Track* source;
    Segment* moved;
    TimeTicks other; // the position not in the song now
    size_t index = 0;
};

class SplitSegment : public E {
public:
    SplitSegment(Track& track, Segment& segment, uint32_t firstFrames,
                 std::unique_ptr<Segment> rest)
        : E(Kind::SplitSegment, &track, "Split"), left(&segment), leftFrames(firstFrames),
          right(rest.get()), held(std::move(rest)) {}
    void apply(Song& song) override {
        auto& segments = segmentsOf(*track());
        std::swap(frameCountOf(*left), leftFrames);
        std::swap(fadeInOf(*left), leftFadeIn);
        std::swap(fadeOutOf(*left), leftFadeOut);
        join(song, *held);
        putIn(segments, indexOf(segments, left) + 1, std::move(held));
    }
    void revert(Song&) override {
        auto& segments = segmentsOf(*track());
        held = takeOut(segments, indexOf(segments, right));
        std::swap(frameCountOf(*left), leftFrames);
        std::swap(fadeInOf(*left), leftFadeIn);
        std::swap(fadeOutOf(*left), leftFadeOut);
    }

private:
    Segment* left;
    uint32_t leftFrames; // the values not in the song now
    uint32_t leftFadeIn = std::min(left->fadeIn(), leftFrames);
    uint32_t leftFadeOut = 0;
    Segment* right;
    std::unique_ptr<Segment> held;
};

class TrimSegment : public E {
public:
    TrimSegment(Track& track, Segment& segment, TimeTicks position, uint32_t offset,
                uint32_t frameCount)
        : E(Kind::TrimSegment, &track, "Trim"), trimmed(&segment), otherPosition(position),
          otherOffset(offset), otherFrames(frameCount),
          otherFadeIn(std::min(segment.fadeIn(), frameCount)),
          otherFadeOut(std::min(segment.fadeOut(), frameCount)) {}
    void apply(Song&) override { swapAll(); }
    void revert(Song&) override { swapAll(); }

private:
    void swapAll() {
        std::swap(positionOf(*trimmed), otherPosition);
        std::swap(offsetOf(*trimmed), otherOffset);
        std::swap(frameCountOf(*trimmed), otherFrames);
        std::swap(fadeInOf(*trimmed), otherFadeIn);
        std::swap(fadeOutOf(*trimmed), otherFadeOut);
    }

    Segment* trimmed;
    TimeTicks otherPosition; // the values not in the song now
    uint32_t otherOffset;
    uint32_t otherFrames;
    uint32_t otherFadeIn;
    uint32_t otherFadeOut;
};

class SetFades : public E {
public:
    SetFades(Track& track, Segment& segment, uint32_t fadeIn, uint32_t fadeOut, std::string name)
        : E(Kind::SetFades, &track, std::move(name)), faded(&segment), otherIn(fadeIn),
          otherOut(fadeOut) {}
    void apply(Song&) override { swapBoth(); }
    void revert(Song&) override { swapBoth(); }

private:
    void swapBoth() {
        std::swap(fadeInOf(*faded), otherIn);
        std::swap(fadeOutOf(*faded), otherOut);
    }

    Segment* faded;
    uint32_t otherIn; // the values not in the song now
    uint32_t otherOut;
};

class ImportSegment : public E {
public:
    ImportSegment(Track& track, std::unique_ptr<Track> made, std::unique_ptr<Segment> segment)
        : E(Kind::ImportSegment, &track, "Import"), newTrack(std::move(made)), added(segment.get()),
          held(std::move(segment)) {}
    void apply(Song& song) override {
        if (newTrack) {
            tracksOf(song).push_back(std::move(newTrack));
        }
        join(song, *held);
        segmentsOf(*track()).push_back(std::move(held));
    }
    void revert(Song& song) override {
        auto& segments = segmentsOf(*track());
        held = takeOut(segments, indexOf(segments, added));
        if (madeTrack) {
            auto& tracks = tracksOf(song);
            newTrack = takeOut(tracks, indexOf(tracks, track()));
        }
    }

private:
    std::unique_ptr<Track> newTrack; // while a track made for the import is out of the song
    // Initialised after newTrack, on which it depends, and before any apply can empty that
    // pointer. It tells revert whether the track has to leave too.
    bool madeTrack = newTrack != nullptr;
    Segment* added;
    std::unique_ptr<Segment> held;
};

class SetLoopRange : public E {
public:
    SetLoopRange(TimeTicks start, TimeTicks end)
        : E(Kind::SetLoopRange, nullptr, "Loop range"), otherStart(start), otherEnd(end) {}
    void apply(Song& song) override { swapBoth(song); }
    void revert(Song& song) override { swapBoth(song); }

private:
    void swapBoth(Song& song) {
        std::swap(loopStartOf(song), otherStart);
        std::swap(loopEndOf(song), otherEnd);
    }

    TimeTicks otherStart; // the range not in the song now
    TimeTicks otherEnd;
};

class ReplaceSegments : public E {
public:
    ReplaceSegments(Track& track, std::string name, std::vector<Segment*> flips,
                    std::vector<Replacement> replacements,
                    std::vector<std::unique_ptr<Segment>> appended)
        : E(Kind::ReplaceSegments, &track, std::move(name)), flipped(std::move(flips)),
          added(std::move(appended)) {
        for (auto& r : replacements) {
            Swap swap;
            swap.old = r.old;
            for (auto& piece : r.pieces) {
                swap.pieces.push_back(piece.get());
            }
            swap.heldPieces = std::move(r.pieces);
            swaps.push_back(std::move(swap));
        }
        for (const auto& segment : added) {
            addedAt.push_back(segment.get());
        }
    }
    void apply(Song& song) override {
        auto& segments = segmentsOf(*track());
        for (Segment* s : flipped) {
            alternativeOf(*s) = !alternativeOf(*s);
        }
        for (Swap& swap : swaps) {
            const size_t at = indexOf(segments, swap.old);
            swap.heldOld = takeOut(segments, at);
            for (size_t i = 0; i < swap.heldPieces.size(); ++i) {
                join(song, *swap.heldPieces[i]);
                putIn(segments, at + i, std::move(swap.heldPieces[i]));
            }
            swap.heldPieces.clear();
        }
        for (auto& segment : added) {
            join(song, *segment);
            segments.push_back(std::move(segment));
        }
        added.clear();
    }
    void revert(Song&) override {
        auto& segments = segmentsOf(*track());
        for (auto s = addedAt.rbegin(); s != addedAt.rend(); ++s) {
            added.insert(added.begin(), takeOut(segments, indexOf(segments, *s)));
        }
        for (auto swap = swaps.rbegin(); swap != swaps.rend(); ++swap) {
            size_t at = segments.size();
            for (Segment* piece : swap->pieces) {
                const size_t index = indexOf(segments, piece);
                at = std::min(at, index);
                swap->heldPieces.push_back(takeOut(segments, index));
            }
            putIn(segments, at, std::move(swap->heldOld));
        }
        for (Segment* s : flipped) {
            alternativeOf(*s) = !alternativeOf(*s);
        }
    }

private:
    struct Swap {
        Segment* old = nullptr;
        std::vector<Segment*> pieces;
        std::unique_ptr<Segment> heldOld;                 // while it is out of the song
        std::vector<std::unique_ptr<Segment>> heldPieces; // while they are out of the song
    };

    std::vector<Segment*> flipped;
    std::vector<Swap> swaps;
    std::vector<std::unique_ptr<Segment>> added; // while out of the song
    std::vector<Segment*> addedAt;
};

class Group : public E {
public:
    explicit Group(std::vector<std::unique_ptr<SongEdit>> edits)
        : E(edits.front()->kind(), edits.front()->track(), edits.front()->name()),
          parts(std::move(edits)) {}
    Group(std::vector<std::unique_ptr<SongEdit>> edits, std::string name)
        : E(edits.front()->kind(), edits.front()->track(), std::move(name)),
          parts(std::move(edits)) {}
    void apply(Song& song) override {
        for (auto& part : parts) {
            part->apply(song);
        }
    }
    void revert(Song& song) override {
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            (*part)->revert(song);
        }
    }
    bool changesTempoOrSignature() const override {
        return std::any_of(parts.begin(), parts.end(),
                           [](const auto& part) { return part->changesTempoOrSignature(); });
    }

private:
    std::vector<std::unique_ptr<SongEdit>> parts;
};

// The song's markers as a whole, set and set back.
class SetMarkers : public E {
public:
    SetMarkers(Kind kind, std::string name, std::vector<Marker> to)
        : E(kind, nullptr, std::move(name)), markers(std::move(to)) {}
    void apply(Song& song) override { std::swap(markersOf(song), markers); }
    void revert(Song& song) override { std::swap(markersOf(song), markers); }

private:
    std::vector<Marker> markers; // the list not in the song now
};

bool holds(Track& track, const Segment& segment) {
    const auto& segments = track.segments();
    return indexOf(segments, &segment) < segments.size();
}

} // namespace

bool SongEdit::changesTempoOrSignature() const {
    return editKind == Kind::SetTempo || editKind == Kind::SetBeatsPerMeasure ||
           editKind == Kind::SetBeatNoteType;
}

// By default two edits stay separate steps of the history; SetValue overrides this.
bool SongEdit::absorbs(const SongEdit&) const {
    return false;
}

std::unique_ptr<SongEdit> SongEdit::group(std::vector<std::unique_ptr<SongEdit>> edits) {
    // The functions below return null for an edit that cannot be made, so callers may pass their
    // results on unchecked.
    edits.erase(std::remove(edits.begin(), edits.end(), nullptr), edits.end());
    if (edits.empty()) {
        return nullptr;
    }
    if (edits.size() == 1) {
        // A single edit is not wrapped, so it keeps its own absorbs and can still merge with later
        // ones.
        return std::move(edits.front());
    }
    return std::make_unique<Group>(std::move(edits));
}

std::unique_ptr<SongEdit> SongEdit::group(std::vector<std::unique_ptr<SongEdit>> edits,
                                          std::string name) {
    edits.erase(std::remove(edits.begin(), edits.end(), nullptr), edits.end());
    if (edits.empty()) {
        return nullptr;
    }
    return std::make_unique<Group>(std::move(edits), std::move(name));
}

std::unique_ptr<SongEdit> SongEdit::addMarker(const Song& song, TimeTicks position) {
    std::vector<Marker> markers = song.markers();
    const Marker added{Marker::nextName(markers), std::max(position, TimeTicks())};
    auto at =
        std::upper_bound(markers.begin(), markers.end(), added,
                         [](const Marker& a, const Marker& b) { return a.position < b.position; });
    markers.insert(at, added);
    return std::make_unique<SetMarkers>(Kind::AddMarker, "Add marker", std::move(markers));
}

std::unique_ptr<SongEdit> SongEdit::renameMarker(const Song& song, size_t index,
                                                 std::u16string name) {
    std::vector<Marker> markers = song.markers();
    if (index >= markers.size() || markers[index].name == name) {
        return nullptr;
    }
    markers[index].name = std::move(name);
    return std::make_unique<SetMarkers>(Kind::RenameMarker, "Rename marker", std::move(markers));
}

std::unique_ptr<SongEdit> SongEdit::removeMarker(const Song& song, size_t index) {
    std::vector<Marker> markers = song.markers();
    if (index >= markers.size()) {
        return nullptr;
    }
    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
    return std::make_unique<SetMarkers>(Kind::RemoveMarker, "Remove marker", std::move(markers));
}

std::unique_ptr<SongEdit> SongEdit::addTrack() {
    return std::make_unique<AddTrack>();
}

std::unique_ptr<SongEdit> SongEdit::removeTrack(Song& song, Track& track) {
    const size_t at = indexOf(song.tracks(), &track);
    if (at >= song.tracks().size()) {
        return nullptr;
    }
    return std::make_unique<RemoveTrack>(track, at);
}

std::unique_ptr<SongEdit> SongEdit::renameTrack(Track& track, std::u16string name) {
    return setValue(Kind::RenameTrack, "Rename track", &track, std::move(name),
                    [](Song&, Track* t) -> std::u16string& { return SongEdit::nameOf(*t); });
}

std::unique_ptr<SongEdit> SongEdit::setVolume(Track& track, uint8_t volume) {
    return setValue(Kind::SetVolume, "Volume", &track, volume,
                    [](Song&, Track* t) -> uint8_t& { return SongEdit::volumeOf(*t); });
}

std::unique_ptr<SongEdit> SongEdit::setPan(Track& track, int8_t pan) {
    return setValue(Kind::SetPan, "Pan", &track, pan,
                    [](Song&, Track* t) -> int8_t& { return SongEdit::panOf(*t); });
}

std::unique_ptr<SongEdit> SongEdit::setMuted(Track& track, bool muted) {
    return setValue(Kind::SetMuted, "Mute", &track, muted,
                    [](Song&, Track* t) -> bool& { return SongEdit::mutedOf(*t); });
}

std::unique_ptr<SongEdit> SongEdit::setSoloed(Track& track, bool soloed) {
    return setValue(Kind::SetSoloed, "Solo", &track, soloed,
                    [](Song&, Track* t) -> bool& { return SongEdit::soloedOf(*t); });
}

std::unique_ptr<SongEdit> SongEdit::setTempo(int32_t tempo) {
    return setValue(Kind::SetTempo, "Song properties", nullptr, tempo,
                    [](Song& s, Track*) -> int32_t& { return SongEdit::tempoOf(s); });
}

std::unique_ptr<SongEdit> SongEdit::setBeatsPerMeasure(int32_t beats) {
    return setValue(Kind::SetBeatsPerMeasure, "Song properties", nullptr, beats,
                    [](Song& s, Track*) -> int32_t& { return SongEdit::beatsPerMeasureOf(s); });
}

std::unique_ptr<SongEdit> SongEdit::setBeatNoteType(int32_t noteType) {
    return setValue(Kind::SetBeatNoteType, "Song properties", nullptr, noteType,
                    [](Song& s, Track*) -> int32_t& { return SongEdit::beatNoteTypeOf(s); });
}

std::unique_ptr<SongEdit> SongEdit::addSegment(Track& track, std::unique_ptr<Segment> segment) {
    if (!segment) {
        return nullptr;
    }
    return std::make_unique<AddSegment>(track, std::move(segment));
}

// A null track asks for a new one with the given name; for an existing track the name is not used.
std::unique_ptr<SongEdit> SongEdit::importSegment(Song& song, Track* track,
                                                  std::u16string newTrackName,
                                                  std::unique_ptr<Segment> segment) {
    if (!segment) {
        return nullptr;
    }
    if (track != nullptr) {
        return std::make_unique<ImportSegment>(*track, nullptr, std::move(segment));
    }
    auto made = std::make_unique<Track>(song, std::move(newTrackName));
    // Taken before `made` is moved, since arguments may be evaluated in any order. The track
    // object itself stays where it is.
    Track& target = *made;
    return std::make_unique<ImportSegment>(target, std::move(made), std::move(segment));
}

std::unique_ptr<SongEdit> SongEdit::setLoopRange(TimeTicks start, TimeTicks end) {
    return std::make_unique<SetLoopRange>(start, end);
}

std::unique_ptr<SongEdit> SongEdit::replaceSegments(Track& track, std::string name,
                                                    std::vector<Segment*> flipped,
                                                    std::vector<Replacement> replaced,
                                                    std::vector<std::unique_ptr<Segment>> added) {
    for (const Segment* s : flipped) {
        if (s == nullptr || !holds(track, *s)) {
            return nullptr;
        }
    }
    for (const Replacement& r : replaced) {
        if (r.old == nullptr || !holds(track, *r.old)) {
            return nullptr;
        }
    }
    added.erase(std::remove(added.begin(), added.end(), nullptr), added.end());
    if (flipped.empty() && replaced.empty() && added.empty()) {
        return nullptr;
    }
    return std::make_unique<ReplaceSegments>(track, std::move(name), std::move(flipped),
                                             std::move(replaced), std::move(added));
}

std::unique_ptr<SongEdit> SongEdit::removeSegment(Track& track, Segment& segment) {
    if (!holds(track, segment)) {
        return nullptr;
    }
    return std::make_unique<RemoveSegment>(track, segment);
}

std::unique_ptr<SongEdit> SongEdit::moveSegment(Track& from, Segment& segment, Track& to,
                                                TimeTicks position) {
    // Only the source is checked. `to` may be the same track, which makes this a change of
    // position alone.
    if (!holds(from, segment)) {
        return nullptr;
    }
    // The project file holds no position before the song's start.
    return std::make_unique<MoveSegment>(from, segment, to, std::max(position, TimeTicks()));
}

std::unique_ptr<SongEdit> SongEdit::splitSegment(Track& track, Segment& segment, TimeTicks at) {
    if (!holds(track, segment) || !segment.hasAudio() || at <= segment.position()) {
        return nullptr;
    }
    const Take& take = *segment.take();
    const uint32_t rate = take.sampleRate();
    // Counted in frames of the song where the render places them: the segment's first frame
    // plays at the song frame nearest its position. Adding tick durations instead would add
    // two truncations, and the second part could start a frame early, over the first's end.
    const int64_t start = segment.position().toNearestFrames(rate);
    const int64_t first = at.toNearestFrames(rate) - start;
    if (first <= 0 || first >= segment.frameCount()) {
        return nullptr;
    }
    const auto split = static_cast<uint32_t>(first);
    auto rest = std::make_unique<Segment>(
        TimeTicks::fromFrames(static_cast<uint64_t>(start + first), rate), segment.take(),
        segment.offset() + split, segment.frameCount() - split);
    rest->setFades(0, segment.fadeOut());
    return std::make_unique<SplitSegment>(track, segment, split, std::move(rest));
}

std::unique_ptr<SongEdit> SongEdit::trimSegment(Track& track, Segment& segment, uint32_t offset,
                                                uint32_t frameCount) {
    if (!holds(track, segment) || !segment.hasAudio()) {
        return nullptr;
    }
    const Take& take = *segment.take();
    const uint32_t all = take.frames();
    // Clamped before the count, so the subtraction below cannot go under zero. In a take of 1000
    // frames, offset 900 with 300 frames gives 100 frames; offset 1200 becomes 1000 with none.
    offset = std::min(offset, all);
    frameCount = std::min(frameCount, all - offset);
    // The position moves with the offset, frame for frame as the render places the frames;
    // the project file holds none before the start.
    TimeTicks position = segment.position();
    // With the offset unchanged the position stays exact, instead of being rounded to a whole
    // frame.
    if (offset != segment.offset()) {
        const uint32_t rate = take.sampleRate();
        // Signed, since the start may move either way. A segment at frame 1000 whose offset goes
        // from 400 to 100 starts at 700; one at frame 200 would start at -100 and is set to 0.
        const int64_t start = position.toNearestFrames(rate) + int64_t{offset} - segment.offset();
        position = TimeTicks::fromFrames(static_cast<uint64_t>(std::max<int64_t>(start, 0)), rate);
    }
    return std::make_unique<TrimSegment>(track, segment, position, offset, frameCount);
}

std::unique_ptr<SongEdit> SongEdit::setFades(Track& track, Segment& segment, uint32_t fadeIn,
                                             uint32_t fadeOut, std::string name) {
    fadeIn = std::min(fadeIn, segment.frameCount());
    fadeOut = std::min(fadeOut, segment.frameCount());
    if (!holds(track, segment) || (fadeIn == segment.fadeIn() && fadeOut == segment.fadeOut())) {
        return nullptr;
    }
    return std::make_unique<SetFades>(track, segment, fadeIn, fadeOut, std::move(name));
}

// Song names SongEdit as its friend, and friendship does not pass to derived classes, so the edits
// above reach private members through these functions. They return references, so that an edit can
// swap or move in place.
std::vector<std::unique_ptr<Track>>& SongEdit::tracksOf(Song& song) {
    return song.songTracks;
}

std::vector<Marker>& SongEdit::markersOf(Song& song) {
    return song.songMarkers;
}

int32_t& SongEdit::tempoOf(Song& song) {
    return song.songTempo;
}

int32_t& SongEdit::beatsPerMeasureOf(Song& song) {
    return song.measureBeats;
}

int32_t& SongEdit::beatNoteTypeOf(Song& song) {
    return song.noteType;
}

TimeTicks& SongEdit::loopStartOf(Song& song) {
    return song.loopFrom;
}

TimeTicks& SongEdit::loopEndOf(Song& song) {
    return song.loopTo;
}

Song& SongEdit::songOf(Track& track) {
    return *track.song;
}

std::u16string& SongEdit::nameOf(Track& track) {
    return track.trackName;
}

uint8_t& SongEdit::volumeOf(Track& track) {
    return track.gain;
}

int8_t& SongEdit::panOf(Track& track) {
    return track.panValue;
}

bool& SongEdit::mutedOf(Track& track) {
    return track.muted;
}

bool& SongEdit::soloedOf(Track& track) {
    return track.soloed;
}

std::vector<std::unique_ptr<Segment>>& SongEdit::segmentsOf(Track& track) {
    return track.trackSegments;
}

TimeTicks& SongEdit::positionOf(Segment& segment) {
    return segment.start;
}

uint32_t& SongEdit::offsetOf(Segment& segment) {
    return segment.takeOffset;
}

uint32_t& SongEdit::frameCountOf(Segment& segment) {
    return segment.frames;
}

bool& SongEdit::alternativeOf(Segment& segment) {
    return segment.alternative;
}

uint32_t& SongEdit::fadeInOf(Segment& segment) {
    return segment.fadeInFrames;
}

uint32_t& SongEdit::fadeOutOf(Segment& segment) {
    return segment.fadeOutFrames;
}

// Edits that bring in a new segment call this before it enters a track, so that it plays the take
// the song already has for the same file.
void SongEdit::join(Song& song, Segment& segment) {
    song.shareTake(segment);
}
