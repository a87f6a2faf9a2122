// One recorded take placed in the song: a WAV file of its own from `position` on.
#pragma once

#include "core/TimeTicks.h"
#include "platform/Colour.h"
#include "platform/Rect.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

class AudioBuffer;
class OpenTakes;
class WaveReader;
namespace platform {
class Canvas;
}

class Segment {
public:
    // At the position, length 0, with no file.
    explicit Segment(TimeTicks position);
    // Closes the file; the file stays on disk.
    ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    TimeTicks position() const { return start; }
    // The file's duration; 0 while the segment has no accepted file.
    TimeTicks length() const { return duration; }
    const std::filesystem::path& path() const { return filePath; }
    // True when the file was opened and accepted: the segment can be heard.
    bool hasAudio() const { return reader != nullptr; }

    // Attaches the take at the path and checks it (the previous file is closed, not deleted).
    // A missing or unaccepted file leaves the segment without audio. The file is opened again
    // when it is read; in a song, through the song's bounded set of open takes.
    void setFile(const std::filesystem::path& path);

    // Adds the segment's audio for the window [position, position + out's duration) into out,
    // scaled by gain / 255. Heard only where the file's format equals out's. Allocates only the
    // first time, or when a longer buffer than before arrives.
    void render(AudioBuffer& out, TimeTicks position, uint8_t gain);
    // The same for consecutive blocks of out: block j, out's frames from j × blockFrames on,
    // gets what render would add to a buffer of blockFrames frames at positions[j]. The file is
    // read once for all of them, into `scratch` rather than the segment's own buffer: a song
    // reads all its segments into one. The scratch buffer is made, or made longer, as needed.
    void renderBlocks(AudioBuffer& out, uint32_t blockFrames, std::span<const TimeTicks> positions,
                      uint8_t gain, std::unique_ptr<AudioBuffer>& scratch);

    // Paints the segment into its lane as a rounded rectangle filled with the colour and
    // outlined with the current pen. x is measured from 0 of the canvas; the lane spans the
    // view from viewStart to viewEnd across its width. Nothing is drawn for an empty view.
    void draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
              TimeTicks viewStart, TimeTicks viewEnd) const;

private:
    friend class Track;
    // Closes the file and deletes it from disk, if the segment's file was accepted.
    void discardFile();
    // Takes the reader out of the song's set of open takes, if it is there.
    void leaveOpenTakes();
    // The track's song keeps the segment's file among its open takes from now on.
    void joinOpenTakes(OpenTakes* takes);
    // Opens the file for a read, if it is not open.
    bool openForRead();
    // Closes the file and leaves the song's set of open takes.
    void releaseFile();

    TimeTicks start;
    TimeTicks duration;
    std::filesystem::path filePath;
    // What the check of the file found; its file is open only while it is among the song's
    // open takes (or, outside a song, from its first read on).
    std::unique_ptr<WaveReader> reader;
    std::unique_ptr<AudioBuffer> scratch; // for render; in the file's format
    OpenTakes* openTakes = nullptr;       // the song's; not owned
    uint32_t openSlot = UINT32_MAX;       // where the reader sits among them
};
