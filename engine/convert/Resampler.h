// Sample-rate conversion of interleaved float frames through libsoxr (high quality, one
// thread), fed a chunk at a time: the converted copies of takes and imported files both go
// through it. Plain: no Qt; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct soxr;
struct SoxrLibrary;

class Resampler {
public:
    // Takes what comes out: `frames` interleaved frames at the output rate. False stops the
    // work (the sink failed).
    using Sink = std::function<bool(const float* frames, size_t count)>;

    // From `fromRate` to `toRate` Hz in `channels` channels; none, with the reason in `error`,
    // when libsoxr refuses. `maxInputFrames` is the most that one call of push is given.
    static std::unique_ptr<Resampler> create(uint32_t fromRate, uint32_t toRate, uint32_t channels,
                                             size_t maxInputFrames, std::string& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `count` frames (at most maxInputFrames) and hands the sink what they give.
    bool push(const float* frames, size_t count, const Sink& sink);
    // The end of the input: hands the sink what the filter still holds.
    bool finish(const Sink& sink);

    // Room for what one push can give, in frames: the size of the chunks the sink gets.
    size_t outputChunkFrames() const { return outChunk; }

private:
    Resampler() = default;

    struct Deleter {
        void operator()(soxr* s) const;
    };
    const SoxrLibrary* library = nullptr; // loaded by create
    std::unique_ptr<soxr, Deleter> state;
    uint32_t channelCount = 1;
    size_t outChunk = 0;
    std::vector<float> out;
};
