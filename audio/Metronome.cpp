#include "audio/Metronome.h"

#include "audio/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Timing and the click are single-precision arithmetic, one rounding per operation in the
// order written here, with the sines in double precision. audio/CMakeLists.txt compiles this
// file with -ffp-contract=off: GCC ignores #pragma STDC FP_CONTRACT, and on a target with FMA
// (-march=x86-64-v3 and up, most ARM) it would otherwise fuse products and sums such as
// v × 127 + 128 or s × rate + 0.5 into one rounding, which can move a sample or a click.

namespace {

constexpr float kClickSeconds = 0.025f;
constexpr float kPi = 3.14156f;     // the click's own π
constexpr float kTwoPi = 6.28312f;  // and 2π
constexpr float kAccentHz = 660.0f; // first beat of a measure
constexpr float kBeatHz = 440.0f;   // every other beat

// (int)(s × rate + 0.5): rounds half up for the non-negative times used here.
int32_t secondsToSamples(float seconds, int32_t rate) {
    return static_cast<int32_t>(seconds * static_cast<float>(rate) + 0.5f);
}

float samplesToSeconds(int32_t samples, int32_t rate) {
    const float secondsPerSample = 1.0f / static_cast<float>(rate);
    return static_cast<float>(samples) * secondsPerSample;
}

// The longest click: N + 1 samples at 48000 Hz, N = 1200.
constexpr int32_t kMaxClickSamples = 1201;

// One click written whole from its first sample: tone under a half-sine envelope until the
// envelope has run its half period, N samples at 11025 Hz and N + 1 at 22050, 44100 and
// 48000 Hz (N = 0.025 s in samples), through the single-precision accumulation of the envelope.
struct ClickWave {
    int32_t samples = 0;
    uint8_t bytes[2 * kMaxClickSamples] = {};
};

ClickWave makeClick(int32_t rate, bool eightBit, bool accented) {
    const int32_t n = secondsToSamples(kClickSeconds, rate);
    const float freq = accented ? kAccentHz : kBeatHz;
    const float envelopeStep = kPi / static_cast<float>(n);
    const float toneStep = freq * kClickSeconds * kTwoPi / static_cast<float>(n);

    ClickWave wave;
    float envelope = 0.0f;
    float tone = 0.0f;
    int32_t i = 0;
    while (i < kMaxClickSamples) {
        const float v = static_cast<float>(std::sin(static_cast<double>(envelope))) *
                        static_cast<float>(std::sin(static_cast<double>(tone)));
        if (eightBit) {
            wave.bytes[i] = static_cast<uint8_t>(static_cast<int32_t>(v * 127.0f + 128.0f));
        } else {
            const auto s = static_cast<uint16_t>(static_cast<int32_t>(v * 32767.0f));
            wave.bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
            wave.bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
        tone += toneStep;
        ++i;
        envelope += envelopeStep;
        if (!(envelope < kPi)) {
            break;
        }
    }
    wave.samples = i;
    return wave;
}

// Every click there is, made on first use: its samples depend only on the rate, the width and
// the accent, so a click costs a copy instead of two sines per sample.
class ClickTable {
public:
    ClickTable() {
        for (int r = 0; r < kRateCount; ++r) {
            for (int width = 0; width < 2; ++width) {
                for (int accent = 0; accent < 2; ++accent) {
                    waves[r][width][accent] = makeClick(kRates[r], width == 0, accent == 1);
                }
            }
        }
    }
    // For a mixable rate (AudioBuffer::isMixableRate).
    const ClickWave& wave(int32_t rate, bool eightBit, bool accented) const {
        int r = 0;
        while (r + 1 < kRateCount && kRates[r] != rate) {
            ++r;
        }
        return waves[r][eightBit ? 0 : 1][accented ? 1 : 0];
    }

private:
    static constexpr int kRateCount = 4;
    static constexpr int32_t kRates[kRateCount] = {11025, 22050, 44100, 48000};
    ClickWave waves[kRateCount][2][2];
};

// Scales `count` samples from the buffer's sample `start` on (counted over every channel) by
// volume / 100 around the zero level.
void scaleClick(AudioBuffer& buffer, int64_t start, int64_t count, int32_t volume) {
    if (buffer.bytesPerSample() == 1) {
        uint8_t* s = buffer.data() + start;
        for (int64_t i = 0; i < count; ++i) {
            s[i] = static_cast<uint8_t>(128 + (static_cast<int32_t>(s[i]) - 128) * volume / 100);
        }
        return;
    }
    uint8_t* s = buffer.data() + 2 * start;
    for (int64_t i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(s[2 * i] | s[2 * i + 1] << 8));
        const auto scaled = static_cast<uint16_t>(static_cast<int32_t>(v) * volume / 100);
        s[2 * i] = static_cast<uint8_t>(scaled & 0xFF);
        s[2 * i + 1] = static_cast<uint8_t>(scaled >> 8);
    }
}

// Overwrites a click's samples from index `from` of the click on at buffer frame `start`, cut
// before `stop`, each sample on every channel of the frame, at the volume. Returns the index of
// the click's first sample not written; the click's length when it was written to its end.
int32_t writeClick(AudioBuffer& buffer, int32_t from, int64_t start, int64_t stop, bool accented,
                   int32_t volume) {
    static const ClickTable table;
    const bool eightBit = buffer.bytesPerSample() == 1;
    const ClickWave& wave = table.wave(buffer.sampleRate(), eightBit, accented);
    const int64_t samples = std::min<int64_t>(wave.samples - from, stop - start);
    if (samples <= 0) {
        return wave.samples;
    }
    const size_t width = eightBit ? 1 : 2;
    const auto channels = static_cast<size_t>(buffer.channels());
    uint8_t* to = buffer.data() + static_cast<size_t>(start) * width * channels;
    const uint8_t* click = wave.bytes + static_cast<size_t>(from) * width;
    if (channels == 1) {
        std::memcpy(to, click, static_cast<size_t>(samples) * width);
    } else {
        for (int64_t i = 0; i < samples; ++i) {
            for (size_t c = 0; c < channels; ++c) {
                std::memcpy(to + (static_cast<size_t>(i) * channels + c) * width,
                            click + static_cast<size_t>(i) * width, width);
            }
        }
    }
    if (volume != Metronome::kFullVolume) {
        scaleClick(buffer, start * static_cast<int64_t>(channels),
                   samples * static_cast<int64_t>(channels),
                   std::clamp(volume, 0, Metronome::kFullVolume));
    }
    return from + static_cast<int32_t>(samples);
}

int32_t clickLength(int32_t rate, bool eightBit, bool accented) {
    static const ClickTable table;
    return table.wave(rate, eightBit, accented).samples;
}

} // namespace

void Metronome::clear() {
    tempo = 0;
    beatsPerMeasure = 0;
    beatNoteType = 0;
    beatCounter = 0;
    secondsToNextClick = 0.0f;
    carriedSample = 0;
    carriedAccent = false;
    volume = kFullVolume;
}

void Metronome::startAt(TimeTicks position, int32_t newTempo, int32_t newBeatsPerMeasure,
                        int32_t newBeatNoteType) {
    tempo = newTempo;
    beatsPerMeasure = newBeatsPerMeasure;
    beatNoteType = newBeatNoteType;
    beatCounter = 0;
    secondsToNextClick = 0.0f;
    carriedSample = 0;
    carriedAccent = false;
    // No beat grid without a positive tempo and measure; render stays silent.
    if (tempo < 1 || beatsPerMeasure < 1) {
        return;
    }

    const float t = static_cast<float>(position.toMilliseconds()) * 0.001f;
    const float beatLength = 60.0f / static_cast<float>(tempo);
    const float phase =
        static_cast<float>(std::fmod(static_cast<double>(t), static_cast<double>(beatLength)));
    secondsToNextClick = phase == 0.0f ? 0.0f : beatLength - phase;
    const bool onLaterBeat = secondsToNextClick != 0.0f;

    // The beat of the first click, counted from 0 at the song start, is read off where that
    // click falls. Truncating t / beatLength in single precision would round up to the next
    // beat whenever t lies a hair below a whole number of beat lengths (2.0 s at 90 beats per
    // minute), shifting every accent by one beat. Double precision and fmod keep long positions
    // and extreme tempos clear of integer overflow.
    const double clickBeat =
        std::round((static_cast<double>(t) + static_cast<double>(secondsToNextClick)) / beatLength);
    const double wholeBeats = onLaterBeat ? clickBeat - 1.0 : clickBeat;
    beatCounter =
        static_cast<int32_t>(std::fmod(wholeBeats, static_cast<double>(beatsPerMeasure))) +
        (onLaterBeat ? 1 : 0);
}

int32_t Metronome::samplesPerBeat(int32_t rate) const {
    if (tempo < 1) {
        return 0;
    }
    return secondsToSamples(60.0f / static_cast<float>(tempo), rate);
}

void Metronome::render(AudioBuffer& buffer) {
    render(buffer, 0, buffer.frames());
}

void Metronome::render(AudioBuffer& buffer, uint32_t first, uint32_t count) {
    if (uint64_t{first} + count > buffer.frames()) {
        return;
    }
    buffer.silence(first, count);
    if (!buffer.hasMixableFormat() || tempo < 1 || beatsPerMeasure < 1) {
        return;
    }
    const int32_t rate = buffer.sampleRate();
    // The same for every beat of the run: clicks are a whole number of samples apart.
    const int32_t beatSamples = samplesPerBeat(rate);
    // A beat shorter than half a sample (above about 5 million beats per minute at 44100 Hz)
    // gives no click train at all; stepping by 0 samples would never leave the loop.
    if (beatSamples < 1) {
        return;
    }

    const bool eightBit = buffer.bytesPerSample() == 1;
    const int64_t end = count;
    const int64_t base = first;
    int64_t pos = secondsToSamples(secondsToNextClick, rate);
    // A later click overwrites an earlier one from its first sample on, so the earlier one
    // stops there: the same samples, and at most one write per sample at any tempo. Only a
    // click that the buffer's end cuts goes on in the next buffer.
    if (carriedSample > 0) {
        const int64_t stop = std::min(pos, end);
        const int32_t written =
            writeClick(buffer, carriedSample, base, base + stop, carriedAccent, volume);
        const bool cutByEnd = stop == end && pos > end;
        carriedSample =
            cutByEnd && written < clickLength(rate, eightBit, carriedAccent) ? written : 0;
    }
    while (pos < end) {
        const bool accented = beatCounter % beatsPerMeasure == 0;
        const int64_t next = pos + beatSamples;
        const int32_t written =
            writeClick(buffer, 0, base + pos, base + (next < end ? next : end), accented, volume);
        if (next >= end && written < clickLength(rate, eightBit, accented)) {
            carriedSample = written;
            carriedAccent = accented;
        }
        // Keeps the remainder that decides the accent and never overflows.
        beatCounter = beatCounter % beatsPerMeasure + 1;
        pos = next;
    }
    secondsToNextClick = samplesToSeconds(static_cast<int32_t>(pos - end), rate);
}
