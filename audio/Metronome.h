// The click track: short sine clicks on the song's beats, 660 Hz on the first beat of a measure
// and 440 Hz on the others, written into mono or stereo (each click on both channels) 8-bit or
// 16-bit buffers at 11025, 22050, 44100 or 48000 Hz. The timing carries over from one buffer to the
// next, so the click train stays continuous across the stream of output buffers, and a click that a
// buffer's end cuts short goes on at the start of the next buffer: every click is whole wherever
// the buffers fall. UI thread only.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>

class AudioBuffer;

class Metronome {
public:
    static constexpr int32_t kFullVolume = 100;

    // Sets every field of the click train to zero and the volume to full.
    void clear();
    // Places the click train on the song's beat grid (which starts at position 0) so that the
    // first click falls on the start position when it lies on a beat, otherwise on the next beat.
    // A tempo or beats per measure below 1 leaves the metronome silent until the next start.
    void startAt(TimeTicks position, int32_t tempo, int32_t beatsPerMeasure, int32_t beatNoteType);
    // Silences the buffer, writes the rest of a click cut at the end of the previous buffer and
    // the clicks that start inside it, at the volume, and advances past it. A buffer in another
    // format, or a tempo or beats per measure below 1, stays silent and leaves the state as it was.
    void render(AudioBuffer& buffer);
    // The same for the buffer's frames [first, first + count) alone, as if they were a buffer
    // of their own: a loop's pass ends or begins inside a buffer.
    void render(AudioBuffer& buffer, uint32_t first, uint32_t count);
    // Samples from one click to the next at the rate: 60 / tempo seconds rounded to whole
    // samples, as render spaces them. 0 without a tempo of at least 1.
    int32_t samplesPerBeat(int32_t rate) const;

    int32_t tempo = 0;           // beats per minute
    int32_t beatsPerMeasure = 0; // upper number of the signature
    int32_t beatNoteType = 0;    // lower number of the signature; kept, not used by the click
    // Beat on which the next click falls; only its remainder modulo beatsPerMeasure counts.
    int32_t beatCounter = 0;
    // Seconds from the first sample of the next buffer to the start of the next click.
    float secondsToNextClick = 0.0f;
    // The click cut short at the end of the last buffer: the index of its next sample (0: none)
    // and whether it is accented. The next buffer starts with the rest of it.
    int32_t carriedSample = 0;
    bool carriedAccent = false;
    // Percent of the full-scale click, 0 to 100: each click sample is scaled by volume / 100
    // around the zero level, truncating toward it. At 100 the click is left as it is.
    int32_t volume = kFullVolume;
};
