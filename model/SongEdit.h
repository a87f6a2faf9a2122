// One change of a song that can be applied and reverted: what the edit history holds. The
// edits are made by the factories below and applied through the song's history; reverting an
// edit right after applying it gives the song back exactly as it was. An edit that takes a
// track or a segment out of the song keeps it (and so its take) until it is put back or the
// edit goes. No edit changes or deletes a file. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "model/Marker.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Segment;
class Song;
class Track;

class SongEdit {
public:
    enum class Kind {
        AddTrack,
        RemoveTrack,
        RenameTrack,
        SetVolume,
        SetPan,
        SetMuted,
        SetSoloed,
        SetTempo,
        SetBeatsPerMeasure,
        SetBeatNoteType,
        AddSegment,
        RemoveSegment,
        MoveSegment,
        SplitSegment,
        TrimSegment,
        ImportSegment,
        AddMarker,
        RenameMarker,
        RemoveMarker,
        SetFades,
        SetLoopRange,
        ReplaceSegments,
    };

    // One segment of a track replaced by its pieces (none: it goes), in its place.
    struct Replacement {
        Segment* old = nullptr;
        std::vector<std::unique_ptr<Segment>> pieces;
    };

    virtual ~SongEdit() = default;
    SongEdit(const SongEdit&) = delete;
    SongEdit& operator=(const SongEdit&) = delete;

    // Apply runs on the song as it was when the edit was made or last reverted; revert on the
    // song as apply left it.
    virtual void apply(Song& song) = 0;
    virtual void revert(Song& song) = 0;
    Kind kind() const { return editKind; }
    // What the step is called where it is undone and redone ("Move", "Split", "Volume"), in
    // UTF-8; a group is called after its first edit.
    const std::string& name() const { return editName; }
    // The track the edit changes (for a move, the track the segment goes to); none for the
    // song's own values.
    Track* track() const { return target; }
    // True when the edit changes the tempo or the time signature, which a running transport
    // read once at its start.
    virtual bool changesTempoOrSignature() const;
    // True when `later`, applied right after this edit, may join it as one step: it sets the
    // same value of the same track again, so reverting this edit alone undoes both.
    virtual bool absorbs(const SongEdit& later) const;

    // A track at the end named "Track n", the smallest n from 1 on that no track of the song is
    // named (Song::freeTrackName).
    static std::unique_ptr<SongEdit> addTrack();
    // None when the track is not the song's.
    static std::unique_ptr<SongEdit> removeTrack(Song& song, Track& track);
    static std::unique_ptr<SongEdit> renameTrack(Track& track, std::u16string name);
    static std::unique_ptr<SongEdit> setVolume(Track& track, uint8_t volume);
    static std::unique_ptr<SongEdit> setPan(Track& track, int8_t pan);
    static std::unique_ptr<SongEdit> setMuted(Track& track, bool muted);
    static std::unique_ptr<SongEdit> setSoloed(Track& track, bool soloed);
    // The values as given; the caller keeps the tempo within 1..5760000 and the beats per
    // measure above 0.
    static std::unique_ptr<SongEdit> setTempo(int32_t tempo);
    static std::unique_ptr<SongEdit> setBeatsPerMeasure(int32_t beats);
    static std::unique_ptr<SongEdit> setBeatNoteType(int32_t noteType);
    // Appends the segment to the track, which shares its take with the song's other segments
    // of that file. None for no segment.
    static std::unique_ptr<SongEdit> addSegment(Track& track, std::unique_ptr<Segment> segment);
    // None when the segment is not the track's.
    static std::unique_ptr<SongEdit> removeSegment(Track& track, Segment& segment);
    // Puts the segment of `from` at the position (0 at the earliest) on `to`: in its place on
    // the same track, at the end of another. None when the segment is not from's.
    static std::unique_ptr<SongEdit> moveSegment(Track& from, Segment& segment, Track& to,
                                                 TimeTicks position);
    // Cuts the segment at the take frame that the song position falls on (the nearest) into two
    // segments over the same take: the first keeps its place and the frames before, the second
    // follows it on the track with the rest, from the very next frame of the song. The first
    // keeps the fade-in, the second takes the fade-out, each cut to its part. None unless
    // the position falls strictly inside the segment's frames of a take with audio.
    static std::unique_ptr<SongEdit> splitSegment(Track& track, Segment& segment, TimeTicks at);
    // Plays the take's frames [offset, offset + frameCount) instead, cut to the take; the
    // frames that stay sound where they did (the position moves with the offset, by whole
    // frames, but not before 0); the fades are cut to the new frame count. None when the segment is
    // not the track's or its take has no audio.
    static std::unique_ptr<SongEdit> trimSegment(Track& track, Segment& segment, uint32_t offset,
                                                 uint32_t frameCount);
    // Gives the segment these fades (each cut to its frame count), under the undo name. None
    // when the segment is not the track's or its fades are these already.
    static std::unique_ptr<SongEdit> setFades(Track& track, Segment& segment, uint32_t fadeIn,
                                              uint32_t fadeOut, std::string name = "Fade");
    // The segment of a take made from an audio file: appended to the track, or, with no track,
    // to a new track of the name at the end of the song. None for
    // no segment.
    static std::unique_ptr<SongEdit> importSegment(Song& song, Track* track,
                                                   std::u16string newTrackName,
                                                   std::unique_ptr<Segment> segment);
    // A marker at the position (0 at the earliest), named as Marker::nextName names it, in
    // position order after those at the same place. "Add marker".
    static std::unique_ptr<SongEdit> addMarker(const Song& song, TimeTicks position);
    // None for an index past the markers or a name unchanged. "Rename marker".
    static std::unique_ptr<SongEdit> renameMarker(const Song& song, size_t index,
                                                  std::u16string name);
    // None for an index past the markers. "Remove marker".
    static std::unique_ptr<SongEdit> removeMarker(const Song& song, size_t index);
    // The song's loop range, as given (Song::setLoopRange keeps it sound). "Loop range".
    static std::unique_ptr<SongEdit> setLoopRange(TimeTicks start, TimeTicks end);
    // Changes a track's segments at once: the alternative flag of each of `flipped` turns over,
    // each replacement puts its pieces where its old segment stood, and `added` go at the end.
    // None when a segment named is not the track's, or nothing would change.
    static std::unique_ptr<SongEdit> replaceSegments(Track& track, std::string name,
                                                     std::vector<Segment*> flipped,
                                                     std::vector<Replacement> replaced,
                                                     std::vector<std::unique_ptr<Segment>> added);
    // One step of several edits, each made for the song as the ones before it leave it:
    // applied in order, reverted in reverse order. Its kind and track are the first edit's.
    // Null edits are left out; none when none is left, the edit itself when one is.
    static std::unique_ptr<SongEdit> group(std::vector<std::unique_ptr<SongEdit>> edits);
    // The same step under its own name ("Paste", "Cut"), also for a single edit.
    static std::unique_ptr<SongEdit> group(std::vector<std::unique_ptr<SongEdit>> edits,
                                           std::string name);

protected:
    SongEdit(Kind kind, Track* track, std::string name)
        : editKind(kind), target(track), editName(std::move(name)) {}
    void setTrack(Track* track) { target = track; }

    // What the edits change inside the song, its tracks and segments.
    static std::vector<std::unique_ptr<Track>>& tracksOf(Song& song);
    static std::vector<Marker>& markersOf(Song& song);
    static int32_t& tempoOf(Song& song);
    static int32_t& beatsPerMeasureOf(Song& song);
    static int32_t& beatNoteTypeOf(Song& song);
    static TimeTicks& loopStartOf(Song& song);
    static TimeTicks& loopEndOf(Song& song);
    static Song& songOf(Track& track);
    static std::u16string& nameOf(Track& track);
    static uint8_t& volumeOf(Track& track);
    static int8_t& panOf(Track& track);
    static bool& mutedOf(Track& track);
    static bool& soloedOf(Track& track);
    static std::vector<std::unique_ptr<Segment>>& segmentsOf(Track& track);
    static TimeTicks& positionOf(Segment& segment);
    static uint32_t& offsetOf(Segment& segment);
    static uint32_t& frameCountOf(Segment& segment);
    static bool& alternativeOf(Segment& segment);
    static uint32_t& fadeInOf(Segment& segment);
    static uint32_t& fadeOutOf(Segment& segment);
    // The segment joins the song: it shares its take with the song's other segments of that
    // file.
    static void join(Song& song, Segment& segment);

private:
    Kind editKind;
    Track* target;
    std::string editName;
};
