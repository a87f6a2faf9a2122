#include "model/SegmentEdits.h"

#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"

#include <algorithm>
#include <climits>

namespace {

TimeTicks signedFromFrames(int64_t frames, uint32_t rate) {
    const TimeTicks d =
        TimeTicks::fromFrames(static_cast<uint64_t>(frames < 0 ? -frames : frames), rate);
    return frames < 0 ? TimeTicks(-d.count()) : d;
}

int64_t beatTicks(const Song& song) {
    return static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song.tempo())));
}

} // namespace

namespace SegmentEdits {

int laneOf(const Song& song, const Track* track) {
    const auto& tracks = song.tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<SongEdit> split(Song& song, const std::vector<Segment*>& selected, Track* track,
                                TimeTicks at, const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    if (!selected.empty()) {
        for (Segment* s : selected) {
            Track* owner = song.trackOf(*s);
            if (owner != nullptr && owner != locked) {
                edits.push_back(SongEdit::splitSegment(*owner, *s, at));
            }
        }
    } else if (track != nullptr && track != locked) {
        for (const auto& s : track->segments()) {
            edits.push_back(SongEdit::splitSegment(*track, *s, at));
        }
    }
    return SongEdit::group(std::move(edits));
}

std::unique_ptr<SongEdit> remove(Song& song, const std::vector<Segment*>& selected,
                                 const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    for (Segment* s : selected) {
        Track* track = song.trackOf(*s);
        if (track != nullptr && track != locked) {
            edits.push_back(SongEdit::removeSegment(*track, *s));
        }
    }
    return SongEdit::group(std::move(edits));
}

SegmentLanding landingOf(const Song& song, const Segment& segment, const SegmentMove& move) {
    SegmentLanding landing;
    landing.lane = laneOf(song, song.trackOf(segment)) + move.lanes;
    TimeTicks to = segment.position() + TimeTicks(move.beats * beatTicks(song));
    if (move.frames != 0) {
        const TimeTicks by =
            move.rate != 0 ? signedFromFrames(move.frames, move.rate) : TimeTicks(move.frames);
        const uint32_t rate = segment.hasAudio() ? segment.take()->sampleRate() : 0;
        if (rate == 0) {
            to += by;
        } else {
            // To the frame: the first frame lands on a frame of its own take.
            const int64_t frame = to.toNearestFrames(rate) + by.toNearestFrames(rate);
            to = TimeTicks::fromFrames(static_cast<uint64_t>(std::max<int64_t>(0, frame)), rate);
        }
    }
    landing.position = std::max(to, TimeTicks());
    return landing;
}

SegmentMove clamped(const Song& song, const std::vector<Segment*>& selected, SegmentMove move) {
    if (selected.empty()) {
        return move;
    }
    const int n = static_cast<int>(song.tracks().size());
    int fewest = -n;
    int most = n;
    TimeTicks earliest(INT64_MAX);
    for (const Segment* s : selected) {
        const int lane = laneOf(song, song.trackOf(*s));
        fewest = std::max(fewest, -lane);
        most = std::min(most, n - 1 - lane);
        earliest = std::min(earliest, s->position());
    }
    move.lanes = std::clamp(move.lanes, fewest, std::max(fewest, most));
    const int64_t beat = beatTicks(song);
    move.beats = std::max(move.beats, -(earliest.count() / beat));
    const TimeTicks left = earliest + TimeTicks(move.beats * beat);
    const int64_t fewestFrames = move.rate != 0 ? -left.toNearestFrames(move.rate) : -left.count();
    move.frames = std::max(move.frames, fewestFrames);
    return move;
}

Track* destinationOf(const Song& song, const Segment& segment, const SegmentMove& move,
                     const Track* locked) {
    const auto& tracks = song.tracks();
    Track* from = song.trackOf(segment);
    const SegmentLanding landing = landingOf(song, segment, move);
    if (from == nullptr || landing.lane < 0 || landing.lane >= static_cast<int>(tracks.size())) {
        return nullptr;
    }
    Track* to = tracks[static_cast<size_t>(landing.lane)].get();
    if ((to == from && landing.position == segment.position()) || from == locked || to == locked) {
        return nullptr;
    }
    return to;
}

std::unique_ptr<SongEdit> move(Song& song, const std::vector<Segment*>& selected,
                               const SegmentMove& move, const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    for (Segment* s : selected) {
        if (Track* to = destinationOf(song, *s, move, locked)) {
            edits.push_back(SongEdit::moveSegment(*song.trackOf(*s), *s, *to,
                                                  landingOf(song, *s, move).position));
        }
    }
    return SongEdit::group(std::move(edits));
}

void trimmedFrames(const Segment& s, SegmentEdge edge, TimeTicks at, uint32_t& offset,
                   uint32_t& frames) {
    offset = s.offset();
    frames = s.frameCount();
    if (!s.hasAudio() || frames == 0) {
        return;
    }
    const Take& take = *s.take();
    const uint32_t rate = take.sampleRate();
    // In frames of the song, as the render places them: the segment's offset plays at `start`.
    const int64_t start = s.position().toNearestFrames(rate);
    const int64_t frame =
        std::clamp<int64_t>(at.toNearestFrames(rate) - start + s.offset(), 0, take.frames());
    const int64_t end = int64_t{s.offset()} + s.frameCount();
    if (edge == SegmentEdge::Left) {
        // Never before the song's start, and at least one frame left.
        const int64_t earliest = std::max<int64_t>(0, int64_t{s.offset()} - start);
        const int64_t first = std::clamp<int64_t>(frame, std::min(earliest, end - 1), end - 1);
        offset = static_cast<uint32_t>(first);
        frames = static_cast<uint32_t>(end - first);
    } else {
        const int64_t last = std::clamp<int64_t>(frame, int64_t{s.offset()} + 1, take.frames());
        frames = static_cast<uint32_t>(last - s.offset());
    }
}

std::unique_ptr<SongEdit> trim(Song& song, Segment& segment, SegmentEdge edge, TimeTicks at,
                               const Track* locked) {
    Track* track = song.trackOf(segment);
    if (track == nullptr || track == locked) {
        return nullptr;
    }
    uint32_t offset = 0;
    uint32_t frames = 0;
    trimmedFrames(segment, edge, at, offset, frames);
    if (offset == segment.offset() && frames == segment.frameCount()) {
        return nullptr;
    }
    return SongEdit::trimSegment(*track, segment, offset, frames);
}

std::unique_ptr<SongEdit> cover(Track& track, std::string name, TimeTicks from, TimeTicks to,
                                std::vector<Segment*> flipped,
                                std::vector<std::unique_ptr<Segment>> added) {
    std::vector<SongEdit::Replacement> replaced;
    for (const auto& s : track.segments()) {
        const bool flipping = std::find(flipped.begin(), flipped.end(), s.get()) != flipped.end();
        if (s->isAlternative() || flipping || !s->hasAudio() || s->frameCount() == 0) {
            continue;
        }
        const uint32_t rate = s->take()->sampleRate();
        // In frames of the song, as the render places them.
        const int64_t start = s->position().toNearestFrames(rate);
        const int64_t frames = s->frameCount();
        const int64_t a = std::clamp<int64_t>(from.toNearestFrames(rate) - start, 0, frames);
        const int64_t b = std::clamp<int64_t>(to.toNearestFrames(rate) - start, 0, frames);
        if (b <= a) {
            continue;
        }
        if (a == 0 && b == frames) {
            flipped.push_back(s.get());
            continue;
        }
        SongEdit::Replacement r;
        r.old = s.get();
        const auto piece = [&](int64_t first, int64_t end, bool alternative) {
            if (end <= first) {
                return;
            }
            auto made = std::make_unique<Segment>(
                TimeTicks::fromFrames(static_cast<uint64_t>(start + first), rate), s->take(),
                s->offset() + static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
            made->setAlternative(alternative);
            r.pieces.push_back(std::move(made));
        };
        piece(0, a, false);
        piece(a, b, true);
        piece(b, frames, false);
        replaced.push_back(std::move(r));
    }
    return SongEdit::replaceSegments(track, std::move(name), std::move(flipped),
                                     std::move(replaced), std::move(added));
}

bool spanOf(const std::vector<Segment*>& segments, TimeTicks& from, TimeTicks& to) {
    if (segments.empty()) {
        return false;
    }
    from = TimeTicks(INT64_MAX);
    to = TimeTicks(INT64_MIN);
    for (const Segment* s : segments) {
        from = std::min(from, s->position());
        to = std::max(to, s->position() + s->length());
    }
    return to > from;
}

bool overlapsPlaying(const Track& track, const Segment& segment, bool& later) {
    later = false;
    if (segment.isAlternative()) {
        return false;
    }
    const TimeTicks from = segment.position();
    const TimeTicks to = from + segment.length();
    bool seen = false;
    bool overlaps = false;
    for (const auto& s : track.segments()) {
        if (s.get() == &segment) {
            seen = true;
            continue;
        }
        if (s->isAlternative() || s->position() >= to || s->position() + s->length() <= from) {
            continue;
        }
        overlaps = true;
        if (!seen) {
            later = true; // one drawn before it
        }
    }
    return overlaps;
}

std::unique_ptr<SongEdit> useTake(Song& song, Segment& chosen, const Track* locked) {
    Track* track = song.trackOf(chosen);
    if (track == nullptr || track == locked || !chosen.isAlternative()) {
        return nullptr;
    }
    // Its span ends at the song frame after its last, at the rate of its take.
    TimeTicks end = chosen.position() + chosen.length();
    if (chosen.hasAudio()) {
        const uint32_t rate = chosen.take()->sampleRate();
        end = TimeTicks::fromFrames(
            static_cast<uint64_t>(chosen.position().toNearestFrames(rate) + chosen.frameCount()),
            rate);
    }
    return cover(*track, "Use take", chosen.position(), end, {&chosen}, {});
}

} // namespace SegmentEdits
