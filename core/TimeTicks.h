// A position or duration in song time: a signed 64-bit count of ticks, 96000 per second.
// Every conversion truncates; none uses floating point.
#pragma once

#include <cstdint>

class TimeTicks {
public:
    static constexpr int64_t kTicksPerSecond = 96000;
    static constexpr int64_t kTicksPerMinute = 5760000;

    constexpr TimeTicks() = default;
    constexpr explicit TimeTicks(int64_t t) : ticks(t) {}

    static constexpr TimeTicks fromMilliseconds(int64_t milliseconds) {
        return TimeTicks(milliseconds * 96);
    }
    // Unsigned 64-bit product and division. The rate must not be 0.
    static constexpr TimeTicks fromFrames(uint64_t frames, uint32_t rate) {
        return TimeTicks(static_cast<int64_t>(frames * 96000u / rate));
    }
    // Beat length truncated first, then the product in unsigned 32 bits, widened without sign.
    static constexpr TimeTicks fromBeats(uint32_t beats, uint32_t tempo) {
        return TimeTicks(static_cast<int64_t>(static_cast<uint64_t>(beats * beatLength(tempo))));
    }
    // kTicksPerMinute / tempo in unsigned 32-bit division. The tempo must be 1..5760000.
    static constexpr uint32_t beatLength(uint32_t tempo) {
        return static_cast<uint32_t>(kTicksPerMinute) / tempo;
    }

    constexpr int64_t count() const { return ticks; }

    constexpr int64_t toMilliseconds() const { return ticks / 96; }
    constexpr int64_t toFrames(uint32_t rate) const {
        return ticks * static_cast<int64_t>(static_cast<uint64_t>(rate)) / 96000;
    }
    // The frame count nearest to this span, halves away from zero. Positions made from frame
    // counts through fromFrames are truncated to whole ticks, so truncating again on the way
    // back lands a frame early (8192 frames at 44100 Hz are 17832 ticks, and 17832 ticks are
    // 8191.6 frames); a tick is less than half a frame at every rate we play, so the nearest
    // frame is the one the position was made from.
    // Whole seconds and the rest are scaled apart, so that a position far out (a hostile
    // project file's) cannot overflow on the way; past the range it saturates.
    constexpr int64_t toNearestFrames(uint32_t rate) const {
        const uint64_t distance =
            ticks < 0 ? 0 - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
        const uint64_t seconds = distance / kTicksPerSecond;
        const uint64_t rest = distance % kTicksPerSecond;
        const uint64_t most = static_cast<uint64_t>(INT64_MAX);
        const uint64_t restFrames = (rest * rate + kTicksPerSecond / 2) / kTicksPerSecond;
        const uint64_t n =
            rate != 0 && seconds > (most - restFrames) / rate ? most : seconds * rate + restFrames;
        return ticks < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
    }

    // Rounds to the nearest beat boundary; a remainder of exactly half a beat rounds up.
    TimeTicks snapToBeat(uint32_t tempo) const;
    // Writes "measure:beat", both counted from 1. `out` must hold 24 characters.
    void formatMeasureBeat(char16_t* out, uint32_t tempo, uint32_t beatsPerMeasure) const;

    constexpr TimeTicks operator+(TimeTicks b) const { return TimeTicks(ticks + b.ticks); }
    constexpr TimeTicks operator-(TimeTicks b) const { return TimeTicks(ticks - b.ticks); }
    constexpr TimeTicks& operator+=(TimeTicks b) {
        ticks += b.ticks;
        return *this;
    }
    constexpr bool operator==(const TimeTicks& b) const = default;
    constexpr bool operator<(TimeTicks b) const { return ticks < b.ticks; }
    constexpr bool operator<=(TimeTicks b) const { return ticks <= b.ticks; }
    constexpr bool operator>(TimeTicks b) const { return ticks > b.ticks; }
    constexpr bool operator>=(TimeTicks b) const { return ticks >= b.ticks; }

private:
    int64_t ticks = 0;
};
