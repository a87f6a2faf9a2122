/*
 * Answers queries from the track's own fields and turns changes into SongEdit objects that the
 * song's history applies, so no method here writes the name, gain, pan, flags or segment list
 * itself. The full colour is not stored but worked out from the track's place in the song at each
 * call. The song is reached through an unowned pointer, so it must still exist whenever a colour
 * or an edit is asked for.
 */
#include "model/Track.h"

#include <algorithm>

#include "model/Song.h"
#include "model/SongEdit.h"
#include "platform/core/ColourTable.h"

#include <cstddef>
#include <iterator>

namespace {

// Used in this order; the black entry ends the table.
constexpr platform::Colour kTrackColours[] = {
    {255, 128, 128},
    {128, 255, 128},
    {128, 128, 255},
    {0, 0, 0},
};

uint8_t average(uint8_t a, uint8_t b) {
    // The sum is computed as int, so 255 + 255 does not wrap; halves round down.
    return static_cast<uint8_t>((a + b) / 2);
}

} // namespace

Track::Track(Song& owner, std::u16string name)
    : song(&owner), trackName(std::move(name)),
      windowColour(platform::ColourTable::colour(platform::SystemColour::Window)) {}

Track::Track(Song& owner, const Track& copied)
    : song(&owner), trackName(copied.trackName), gain(copied.gain), panValue(copied.panValue),
      windowColour(copied.windowColour), muted(copied.muted), soloed(copied.soloed) {}

bool Track::hasAlternatives() const {
    for (const auto& segment : trackSegments) {
        if (segment->isAlternative()) {
            return true;
        }
    }
    return false;
}

std::vector<const Take*> Track::alternativeTakes() const {
    std::vector<const Take*> takes;
    for (const auto& segment : trackSegments) {
        const Take* take = segment->take().get();
        // The linear search keeps the order of first appearance, which a sorted set of pointers
        // would lose.
        if (segment->isAlternative() &&
            std::find(takes.begin(), takes.end(), take) == takes.end()) {
            takes.push_back(take);
        }
    }
    return takes;
}

Track::~Track() = default;

void Track::resetColourSequence() {}

platform::Colour Track::brush() const {
    // The colours before the table's black end.
    constexpr size_t kColours = std::size(kTrackColours) - 1;
    const auto& tracks = song->tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == this) {
            // The fourth track has i = 3, and 3 % 3 = 0 gives the first colour again.
            return kTrackColours[i % kColours];
        }
    }
    return kTrackColours[0];
}

platform::Colour Track::paleBrush() const {
    const platform::Colour colour = brush();
    // With a white window, a channel of 128 becomes (128 + 255) / 2 = 191.
    return {average(colour.r, windowColour.r), average(colour.g, windowColour.g),
            average(colour.b, windowColour.b)};
}

EditHistory& Track::history() const {
    return song->history();
}

void Track::setName(std::u16string name, EditHistory::Step step) {
    song->history().apply(SongEdit::renameTrack(*this, std::move(name)), step);
}

void Track::setVolume(uint8_t volume, EditHistory::Step step) {
    song->history().apply(SongEdit::setVolume(*this, volume), step);
}

void Track::setPan(int8_t pan, EditHistory::Step step) {
    song->history().apply(SongEdit::setPan(*this, pan), step);
}

void Track::toggleMuted() {
    song->history().apply(SongEdit::setMuted(*this, !muted));
}

void Track::toggleSolo() {
    song->history().apply(SongEdit::setSoloed(*this, !soloed));
}

Segment* Track::addSegment(std::unique_ptr<Segment> segment) {
    // Taken before the move below, which leaves `segment` null.
    Segment* added = segment.get();
    song->history().apply(SongEdit::addSegment(*this, std::move(segment)));
    return added;
}

void Track::removeSegment(Segment* segment) {
    if (segment != nullptr) {
        song->history().apply(SongEdit::removeSegment(*this, *segment));
    }
}

void Track::clearSegments() {
    // Ends only because each removal's edit shortens trackSegments; every segment is a separate
    // edit in the history.
    while (!trackSegments.empty()) {
        removeSegment(trackSegments.back().get());
    }
}
