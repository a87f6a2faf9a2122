// What a writer pulls a mixdown from, span after span in song order: the mixdown of one thread
// (Mixdown) or of several (engine/ParallelMixdown), which give the same blocks.
#pragma once

#include <cstdint>

class AudioBuffer;

class MixdownSource {
public:
    virtual ~MixdownSource() = default;

    // Frames of the whole mixdown, and of it handed out so far.
    virtual uint64_t frameCount() const = 0;
    virtual uint64_t framesDone() const = 0;
    // The next span of blocks (Mixdown::nextBlocks); null once every frame is done. The buffer
    // stays valid until the next call.
    virtual const AudioBuffer* nextBlocks() = 0;
};
