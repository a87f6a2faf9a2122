// One recorded take placed in the song: a WAV file of its own from `position` on.
#pragma once

#include "model/TimeTicks.h"
#include "platform/Colour.h"
#include "platform/Rect.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class AudioBuffer;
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

    // Attaches the take at the path and opens it (the previous file is closed, not deleted).
    // A missing or unaccepted file leaves the segment without audio.
    void setFile(const std::filesystem::path& path);

    // Adds the segment's audio for the window [position, position + out's duration) into out,
    // scaled by gain / 255. Heard only where the file's format equals out's. Allocates only the
    // first time, or when a longer buffer than before arrives.
    void render(AudioBuffer& out, TimeTicks position, uint8_t gain);

    // Paints the segment into its lane as a rounded rectangle filled with the colour and
    // outlined with the current pen. x is measured from 0 of the canvas; the lane spans the
    // view from viewStart to viewEnd across its width. Nothing is drawn for an empty view.
    void draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
              TimeTicks viewStart, TimeTicks viewEnd) const;

private:
    friend class Track;
    // Closes the file and deletes it from disk, if the segment has one open.
    void discardFile();

    TimeTicks start;
    TimeTicks duration;
    std::filesystem::path filePath;
    std::unique_ptr<WaveReader> reader;
    std::unique_ptr<AudioBuffer> scratch; // in the file's format
};
