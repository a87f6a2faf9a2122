/*
 * Runs interleaved frames through one soxr stream: create sets it up and sizes the output buffer,
 * push feeds it, and finish drains it after the last push. Both reuse that buffer for each process
 * call, so a sink must use or copy the frames before it returns. A false from the sink ends the
 * call at once.
 */
#include "engine/convert/Resampler.h"

#include "engine/convert/SoxrLibrary.h"

void Resampler::Deleter::operator()(soxr* s) const {
    std::string why;
    SoxrLibrary::get(why)->destroy(s); // loaded: there is a state to delete
}

std::unique_ptr<Resampler> Resampler::create(uint32_t fromRate, uint32_t toRate, uint32_t channels,
                                             size_t maxInputFrames, std::string& error) {
    const SoxrLibrary* library = SoxrLibrary::get(error);
    if (library == nullptr) {
        return nullptr;
    }
    const soxr_io_spec_t io = library->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = library->qualitySpec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = library->runtimeSpec(1);
    soxr_error_t failure = nullptr;
    std::unique_ptr<Resampler> resampler(new Resampler());
    resampler->library = library;
    resampler->state.reset(
        library->create(fromRate, toRate, channels, &failure, &io, &quality, &runtime));
    if (!resampler->state || failure != nullptr) {
        error = failure != nullptr ? failure : "failed";
        return nullptr;
    }
    resampler->channelCount = channels;
    // Enough room for what one chunk of input can give at the highest ratio, and more.
    resampler->outChunk =
        static_cast<size_t>(uint64_t{maxInputFrames} * toRate / fromRate + maxInputFrames);
    // With 8192 input frames from 44100 to 48000 Hz, outChunk is 8916 + 8192 = 17108 frames; the
    // buffer holds that many for each channel.
    resampler->out.resize(resampler->outChunk * channels);
    return resampler;
}

Resampler::~Resampler() = default;

bool Resampler::push(const float* frames, size_t count, const Sink& sink) {
    size_t done = 0;
    // One process call may take only part of the input, so the rest is offered again from frame
    // `done`.
    while (done < count) {
        size_t used = 0;
        size_t made = 0;
        library->process(state.get(), frames + done * channelCount, count - done, &used, out.data(),
                         outChunk, &made);
        done += used;
        if (made > 0 && !sink(out.data(), made)) {
            return false;
        }
        // Without progress on either side the loop would never end.
        if (used == 0 && made == 0) {
            break;
        }
    }
    return true;
}

bool Resampler::finish(const Sink& sink) {
    for (;;) {
        size_t made = 0;
        // Null input tells soxr that no more is coming; calls repeat until it gives no frames.
        library->process(state.get(), nullptr, 0, nullptr, out.data(), outChunk, &made);
        if (made == 0) {
            return true;
        }
        if (!sink(out.data(), made)) {
            return false;
        }
    }
}
