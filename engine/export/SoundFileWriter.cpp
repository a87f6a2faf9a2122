/*
 * Hands a mixdown's 16-bit blocks to libsndfile, which encodes them and calls back into the
 * functions below to seek, read and write on the new file's descriptor. The order is create, then
 * append for each block, then finish, which gives up the handle that append needs. Callbacks and
 * methods share one Io: writeAt records the first failed write there but tells libsndfile that it
 * succeeded, so append and finish look at Io as well as at libsndfile's own results.
 */
#include "engine/export/SoundFileWriter.h"

#include "audio/AudioBuffer.h"
#include "engine/convert/SoundFileLibrary.h"
#include "model/Mixdown.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using Io = SoundFileWriter::Io;

sf_count_t fileLength(void* user) {
    return static_cast<Io*>(user)->length;
}

// Moves only the number in Io, since reads and writes pass their offset explicitly. With a length
// of 100, an offset of -10 from SEEK_END gives 90; a target before the start returns -1 and leaves
// the position as it was.
sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
    Io& io = *static_cast<Io*>(user);
    const int64_t base = whence == SEEK_CUR ? io.position : whence == SEEK_END ? io.length : 0;
    if (base + offset < 0) {
        return -1;
    }
    io.position = base + offset;
    return io.position;
}

sf_count_t readAt(void* data, sf_count_t count, void* user) {
    Io& io = *static_cast<Io*>(user);
    const size_t got = fileio::readAll(io.fd, data, static_cast<size_t>(count),
                                       static_cast<uint64_t>(io.position));
    io.position += static_cast<int64_t>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t writeAt(const void* data, sf_count_t count, void* user) {
    Io& io = *static_cast<Io*>(user);
    if (io.writeError == 0) {
        // Cleared so that a short write which sets no error number is not blamed on an older
        // failure.
        errno = 0;
        const size_t wrote = fileio::writeAll(io.fd, data, static_cast<size_t>(count),
                                              static_cast<uint64_t>(io.position));
        if (wrote < static_cast<size_t>(count)) {
            // A write that stops short without an error number: the disk is full.
            io.writeError = errno != 0 ? errno : ENOSPC;
        }
    }
    // Once a write has failed the file is lost anyway (the new file is removed); the bytes are
    // taken as written so that libsndfile goes on as usual and frees all it holds at close
    // (its own error paths leak the Vorbis encoder's state).
    io.position += count;
    // Rewriting an earlier part must not shrink the file: going back to write 44 bytes at the
    // start of a 1000-byte file leaves the length at 1000.
    io.length = std::max(io.length, io.position);
    return count;
}

sf_count_t tellAt(void* user) {
    return static_cast<Io*>(user)->position;
}

SF_VIRTUAL_IO virtualIo = {fileLength, seekTo, readAt, writeAt, tellAt};

// 0 stands for a kind that is not written here, and create refuses it.
int formatBits(ExportFormat kind) {
    switch (kind) {
    case ExportFormat::Wav24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case ExportFormat::Flac16:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case ExportFormat::Flac24:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    case ExportFormat::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case ExportFormat::Wav:
        break;
    }
    return 0;
}

// Vorbis quality 6 of its scale 0..10 (libsndfile's 0..1).
constexpr double kVorbisQuality = 0.6;

} // namespace

// The descriptor is only borrowed: nothing in this class closes it, and it must stay open until
// libsndfile has closed, because closing can still write.
SoundFileWriter::SoundFileWriter(const SoundFileLibrary& library, const Format& f,
                                 const fileio::NewFile& file)
    : sf(&library), format(f), path(file.path) {
    io.fd = file.fd;
}

std::unique_ptr<SoundFileWriter>
SoundFileWriter::create(const Format& format, const fileio::NewFile& file, fileio::Error& error) {
    const int bits = formatBits(format.kind);
    // append reads each block as int16_t, so no other sample width can be accepted.
    if (bits == 0 || format.bytesPerSample != 2) {
        error = fileio::Error::of(EINVAL, "choosing the format of " + file.path.native());
        return nullptr;
    }
    std::string why;
    const SoundFileLibrary* library = SoundFileLibrary::get(why);
    if (library == nullptr) {
        error =
            fileio::Error::of(ELIBACC, "loading the sound file library for " + file.path.native());
        error.what = why;
        return nullptr;
    }
    // Made before the open because libsndfile keeps the address of its io for the callbacks; it
    // must stay at that address until the close.
    std::unique_ptr<SoundFileWriter> writer(new SoundFileWriter(*library, format, file));
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = static_cast<int>(format.channels);
    info.format = bits;
    SNDFILE* sound = library->openVirtual(&virtualIo, SFM_WRITE, &info, &writer->io);
    if (sound == nullptr) {
        error = writer->failure("writing the header of " + file.path.native());
        return nullptr;
    }
    writer->sound = sound;
    if (format.kind == ExportFormat::OggVorbis) {
        double quality = kVorbisQuality;
        // The quality has to be set before the first samples, as libsndfile does not accept it
        // afterwards.
        library->command(sound, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    if (format.kind == ExportFormat::Wav24 || format.kind == ExportFormat::Flac24) {
        // A multiple of the channel count, so that no piece splits a frame. Being non-empty is
        // also what makes append take the 24-bit path.
        writer->widened.resize(size_t{Mixdown::kSpanBlocks} * Mixdown::kBlockFrames *
                               format.channels);
    }
    return writer;
}

SoundFileWriter::~SoundFileWriter() {
    // Null after finish, so the file is not closed twice. An error from this close is not
    // reported.
    if (sound != nullptr) {
        sf->close(static_cast<SNDFILE*>(sound));
    }
}

// A recorded write error comes first, because libsndfile was told that the write went well and has
// no words for it. With a null handle, strerror describes the failed open.
fileio::Error SoundFileWriter::failure(const std::string& action) const {
    if (io.writeError != 0) {
        return fileio::Error::of(io.writeError, action);
    }
    fileio::Error error = fileio::Error::of(EIO, action);
    error.what = sf->strerror(static_cast<SNDFILE*>(sound));
    return error;
}

fileio::Error SoundFileWriter::append(const AudioBuffer& block) {
    auto* file = static_cast<SNDFILE*>(sound);
    anyWritten = anyWritten || block.frames() > 0;
    const auto* samples = reinterpret_cast<const int16_t*>(block.data());
    // Counts samples, not frames: 256 stereo frames are 512. The block must have the format's
    // channel count.
    const size_t count = size_t{block.frames()} * format.channels;
    if (widened.empty()) {
        // A full count alone does not prove success, since writeAt claims all bytes even when the
        // disk took fewer.
        if (sf->writeShort(file, samples, static_cast<sf_count_t>(count)) !=
                static_cast<sf_count_t>(count) ||
            io.writeError != 0) {
            return failure("writing " + path.native());
        }
        return {};
    }
    // sf_write_int takes full-scale 32-bit samples: a 24-bit file keeps their top 24 bits, so
    // << 16 here is the mix << 8 there. A span of whole frames at a time.
    const size_t chunk = widened.size();
    for (size_t done = 0; done < count; done += chunk) {
        const size_t n = std::min(chunk, count - done);
        for (size_t i = 0; i < n; ++i) {
            // Shifted as unsigned so that negative samples keep their bit pattern: -1 becomes
            // 0xFFFF0000, which is -65536, or -256 in the top 24 bits.
            widened[i] = static_cast<int>(static_cast<uint32_t>(samples[done + i]) << 16);
        }
        if (sf->writeInt(file, widened.data(), static_cast<sf_count_t>(n)) !=
                static_cast<sf_count_t>(n) ||
            io.writeError != 0) {
            return failure("writing " + path.native());
        }
    }
    return {};
}

fileio::Error SoundFileWriter::finish() {
    auto* file = static_cast<SNDFILE*>(sound);
    // libsndfile starts a FLAC stream at its first samples: with none the file would stay
    // empty, which no decoder opens. Its header now makes it a stream of no samples.
    if (!anyWritten &&
        (format.kind == ExportFormat::Flac16 || format.kind == ExportFormat::Flac24)) {
        sf->command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    // Cleared before the close, so the destructor leaves the handle alone even when closing fails.
    sound = nullptr;
    const int closed = sf->close(file);
    // Looked at after the close, which can write the last encoded bytes and the header's final
    // sizes through writeAt.
    if (io.writeError != 0) {
        return fileio::Error::of(io.writeError, "finishing " + path.native());
    }
    if (closed != 0) {
        fileio::Error error = fileio::Error::of(EIO, "finishing " + path.native());
        // The handle is gone by now, so the text is looked up by the returned code.
        error.what = sf->errorNumber(closed);
        return error;
    }
    return {};
}
