/*
 * Turns an audio file into a take in one pass: a chunk is read as floats, brought to the take's
 * channel count, resampled if the rates differ, quantised and appended. The take's exact length is
 * worked out from the header before anything is written. One sink, put, does all the appending and
 * trims what goes past that length, and silence makes up what is missing.
 */
#include "engine/import/AudioImport.h"

#include "audio/AudioBuffer.h"
#include "engine/convert/Resampler.h"
#include "engine/import/AudioFileReader.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Frames read, shaped, converted and written at a time.
constexpr size_t kChunkFrames = 8192;

// The most sample bytes a take file's 32-bit sizes can describe after its 44-byte header.
constexpr uint64_t kMostTakeBytes = 0xFFFFFFFFull - 44;

// `frames` frames of `from` channels become frames of `to` (1 or 2) channels, in place or into
// `out`: the average of every channel for mono, the first two (or the one twice) for stereo.
void shape(const float* in, size_t frames, uint32_t from, uint32_t to, float* out) {
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = in + f * from;
        if (to == 1) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < from; ++c) {
                sum += frame[c];
            }
            // Dividing by the channel count keeps the result within the range of its inputs: 0.5
            // and -0.25 give 0.125.
            out[f] = sum / static_cast<float>(from);
        } else {
            out[2 * f] = frame[0];
            out[2 * f + 1] = frame[from > 1 ? 1 : 0];
        }
    }
}

// -1..1 to the nearest sample of the width, clipped: 16-bit signed or 8-bit unsigned.
void quantise(const float* in, size_t samples, uint32_t width, uint8_t* out) {
    for (size_t i = 0; i < samples; ++i) {
        if (width == 1) {
            // Clipped before the shift to unsigned, so the result fits a byte: -1.0 gives 0, 0.0
            // gives 128, and 1.0 is held at 127 and gives 255.
            const long s = std::lrint(std::clamp(in[i] * 128.0f, -128.0f, 127.0f));
            out[i] = static_cast<uint8_t>(s + 128);
        } else {
            // The scale of 32768 undoes libsndfile's own for 16-bit files, so their samples return
            // unchanged. Only the top needs clipping at full scale: 1.0 would be 32768 and is held
            // at 32767.
            const long s = std::lrint(std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f));
            const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
            // Low byte first, as WAV wants, whatever the machine's own order: -2 is 0xFFFE and is
            // stored as FE, FF.
            out[2 * i] = static_cast<uint8_t>(u & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        }
    }
}

AudioImport::Result failed(AudioImport::Failure failure, std::string reason) {
    AudioImport::Result result;
    result.failure = failure;
    result.reason = std::move(reason);
    return result;
}

} // namespace

AudioImport::Result AudioImport::run(const std::filesystem::path& source,
                                     const std::filesystem::path& take, const Format& format,
                                     const Progress& progress,
                                     const std::function<bool()>& cancelled) {
    // Also called on failures before the take is created, so a file already at that path goes too.
    const auto removeTake = [&take] { ::unlink(take.c_str()); };
    fileio::Error error;
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(source, error);
    if (!reader) {
        removeTake();
        return failed(Failure::Unreadable, error.reason());
    }
    // Other values fall back to mono and to 16-bit, and the rate is held within the reader's
    // limits, so the code below meets only widths 1 and 2 and channel counts 1 and 2.
    const uint32_t channels = format.channels == 2 ? 2 : 1;
    const uint32_t width = format.bytesPerSample == 1 ? 1 : 2;
    const uint32_t rate =
        std::clamp(format.sampleRate, WaveReader::kLowestRate, WaveReader::kHighestRate);
    if (reader->isCutShort()) {
        removeTake();
        return failed(Failure::CutShort, "the file is cut short: it ends before the end of the "
                                         "audio its header announces");
    }
    const uint64_t total = reader->frames();
    if (total == 0) {
        removeTake();
        return failed(Failure::Empty, "it holds no audio");
    }
    const uint64_t own = reader->sampleRate();
    // Exact in 128 bits: a header may announce up to 2^63 frames.
    const auto wanted = static_cast<unsigned __int128>(total) * rate + own / 2;
    // The half added above makes this round to nearest: 1000 frames from 48000 to 44100 are
    // 918.75, and 44124000 / 48000 gives 919.
    const auto outFrames128 = wanted / own;
    // Compared before narrowing to 64 bits. For 16-bit stereo the limit is 1073741812 frames, so a
    // count that passes also fits the result's 32 bits.
    if (outFrames128 * channels * width > kMostTakeBytes) {
        removeTake();
        return failed(Failure::TooLong, "it is too long for one take (a take file holds at most "
                                        "4 GiB of samples)");
    }
    const auto outFrames = static_cast<uint64_t>(outFrames128);

    errno = 0;
    std::unique_ptr<WaveWriter> writer = WaveWriter::create(take, rate, channels, width);
    if (!writer) {
        // Taken before removeTake, whose unlink may change errno.
        const fileio::Error cause = fileio::Error::of(errno, "writing " + take.native());
        removeTake();
        return failed(Failure::TakeNotWritten, "the take cannot be written: " + cause.message());
    }
    // For failures once the writer exists: it is closed before its file is removed.
    const auto fail = [&](Failure failure, std::string reason) {
        writer->close();
        removeTake();
        return failed(failure, std::move(reason));
    };

    std::string resamplerFailure;
    std::unique_ptr<Resampler> resampler;
    if (own != rate) {
        resampler = Resampler::create(static_cast<uint32_t>(own), rate, channels, kChunkFrames,
                                      resamplerFailure);
        if (!resampler) {
            return fail(Failure::Unreadable, "its rate cannot be converted: " + resamplerFailure);
        }
    }
    // The most frames put may be handed at once, because block has room for no more.
    const size_t outChunk = resampler ? resampler->outputChunkFrames() : kChunkFrames;
    std::vector<float> in(kChunkFrames * reader->channels());
    std::vector<float> shaped(kChunkFrames * channels);
    AudioBuffer block(static_cast<uint32_t>(outChunk), static_cast<int32_t>(channels),
                      static_cast<int32_t>(rate), static_cast<int32_t>(width));
    uint64_t written = 0;
    fileio::Error writeError;
    // Quantises and appends frames at the take's rate, never past outFrames.
    const Resampler::Sink put = [&](const float* frames, size_t count) {
        // With outFrames at 919 and 900 written, a count of 64 becomes 19.
        count = static_cast<size_t>(std::min<uint64_t>(count, outFrames - written));
        // Surplus frames are dropped as a success; false would be reported as a failed write.
        if (count == 0) {
            return true;
        }
        quantise(frames, count * channels, width, block.data());
        errno = 0;
        if (!writer->append(block, static_cast<uint32_t>(count * channels * width))) {
            writeError = fileio::Error::of(errno != 0 ? errno : ENOSPC, "writing " + take.native());
            return false;
        }
        written += count;
        return true;
    };

    uint64_t done = 0;
    while (done < total) {
        if (cancelled && cancelled()) {
            return fail(Failure::Cancelled, "it was cancelled");
        }
        // Never asks past the announced end: 20000 frames are read as 8192, 8192 and 3616.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkFrames, total - done));
        error = {};
        const size_t got = reader->read(in.data(), want, error);
        // Checked before the frames are used, so a chunk that failed part way is not written.
        if (error.failed()) {
            return fail(Failure::CutShort,
                        "the file is cut short or damaged (" + error.reason() + ")");
        }
        // An end without an error leaves done short of total, which is reported as cut short after
        // the loop.
        if (got == 0) {
            break;
        }
        shape(in.data(), got, reader->channels(), channels, shaped.data());
        const bool ok =
            resampler ? resampler->push(shaped.data(), got, put) : put(shaped.data(), got);
        if (!ok) {
            return fail(Failure::TakeNotWritten,
                        "the take cannot be written: " + writeError.message());
        }
        done += got;
        if (progress) {
            // Counts source frames, so done can equal total while the resampler's tail and the
            // take's finish are still to come.
            progress(done, total);
        }
    }
    if (done < total) {
        return fail(Failure::CutShort, "the file is cut short: it ends before the end of the "
                                       "audio its header announces");
    }
    // The frames still held in the resampler come out through the same sink and are trimmed alike.
    if (resampler && !resampler->finish(put)) {
        return fail(Failure::TakeNotWritten, "the take cannot be written: " + writeError.message());
    }
    // Silence to the exact frame count.
    const std::vector<float> silence(outChunk * channels, 0.0f);
    // Sent through put so that silence gets the width's own zero (128 in 8-bit) and the last piece
    // is cut to fit: 30 missing frames take one call.
    while (written < outFrames) {
        if (!put(silence.data(), outChunk)) {
            return fail(Failure::TakeNotWritten,
                        "the take cannot be written: " + writeError.message());
        }
    }
    errno = 0;
    if (!writer->finish()) {
        const fileio::Error cause = fileio::Error::of(errno, "writing " + take.native());
        return fail(Failure::TakeNotWritten, "the take cannot be written: " + cause.message());
    }
    writer->close();
    Result result;
    result.frames = static_cast<uint32_t>(written);
    return result;
}
