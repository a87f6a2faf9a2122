#include "engine/convert/ConvertedTakes.h"

#include "audio/AudioBuffer.h"
#include "engine/convert/CacheFolder.h"
#include "engine/convert/ContentChecksum.h"
#include "engine/convert/Resampler.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Frames read, converted and written at a time.
constexpr uint32_t kChunkFrames = 8192;

// The header of every copy: WaveWriter's.
constexpr uint64_t kHeaderBytes = 44;
// Bytes of a copy read at a time when it is checked.
constexpr size_t kCheckBytes = size_t{1} << 20;
// A key is a path and a few numbers: anything longer is not one of ours.
constexpr uint64_t kMostKeyBytes = 1 << 16;

// What a copy was made from: the take's key and the rate.
std::string sourceOf(const fs::path& take, uint32_t rate, const struct stat& info) {
    return cachefolder::takeKey(take, info) + "rate " + std::to_string(rate) + "\n";
}

// What a copy must be: its length in bytes and the checksum of its samples, then of its
// header (so that the converter computes it as it writes the samples, and reads back only the
// header its writer finished).
struct Content {
    uint64_t bytes = 0;
    uint64_t checksum = 0;
};

// The copy's ".key" file: what it was made from, then what it must be. A copy whose key
// differs is stale, one that is not what its key says is damaged.
std::string keyOf(const std::string& source, const Content& content) {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "length %llu\nchecksum %016llx\n",
                  static_cast<unsigned long long>(content.bytes),
                  static_cast<unsigned long long>(content.checksum));
    return source + numbers;
}

// What the key says the copy must be; false when it was not made from `source` or is not a key
// of this kind (an older one without the copy's length and checksum, say).
bool contentOfKey(const std::string& key, const std::string& source, Content& content) {
    if (key.size() <= source.size() || key.compare(0, source.size(), source) != 0) {
        return false;
    }
    unsigned long long bytes = 0;
    unsigned long long checksum = 0;
    if (std::sscanf(key.c_str() + source.size(), "length %llu\nchecksum %llx\n", &bytes,
                    &checksum) != 2) {
        return false;
    }
    content = {bytes, checksum};
    // Exactly as written: nothing more, nothing else.
    return keyOf(source, content) == key;
}

// True when the copy, a regular file of the folder's own, is what its key says.
bool copyIs(const fs::path& copy, const Content& want) {
    fileio::Error error;
    fileio::FileStatus status;
    const int fd = fileio::openForReading(copy, error, &status, fileio::Links::Refuse);
    if (fd < 0) {
        return false;
    }
    bool same = status.size == want.bytes && want.bytes >= kHeaderBytes;
    if (same) {
        uint8_t header[kHeaderBytes];
        std::vector<uint8_t> chunk(kCheckBytes);
        ContentChecksum checksum;
        same = fileio::readAll(fd, header, sizeof header, 0) == sizeof header;
        for (uint64_t at = kHeaderBytes; same && at < want.bytes; at += chunk.size()) {
            const auto size =
                static_cast<size_t>(std::min<uint64_t>(chunk.size(), want.bytes - at));
            same = fileio::readAll(fd, chunk.data(), size, at) == size;
            checksum.add(chunk.data(), size);
        }
        checksum.add(header, sizeof header);
        // Nothing after the end either.
        uint8_t more = 0;
        same = same && checksum.value() == want.checksum &&
               fileio::readAll(fd, &more, 1, want.bytes) == 0;
    }
    ::close(fd);
    return same;
}

fs::path keyPathOf(const fs::path& copy) {
    fs::path key = copy;
    key.replace_extension(".key");
    return key;
}

float sampleAsFloat(const uint8_t* p, uint32_t width) {
    if (width == 1) {
        return static_cast<float>(p[0] - 128) / 128.0f;
    }
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    return static_cast<float>(v) / 32768.0f;
}

void storeSample(uint8_t* p, float v) {
    const long s = std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// The checksum of the samples written, then of the header the writer finished, read back.
fileio::Error finishChecksum(const fs::path& file, ContentChecksum& checksum) {
    fileio::Error error;
    // Made here, exclusively; in memory, /proc's link to it.
    const int fd = fileio::openForReading(file, error);
    if (fd < 0) {
        return error;
    }
    uint8_t header[kHeaderBytes];
    const size_t read = fileio::readAll(fd, header, sizeof header, 0);
    ::close(fd);
    if (read != sizeof header) {
        return fileio::Error::of(EIO, "reading back the header of " + file.native());
    }
    checksum.add(header, sizeof header);
    return {};
}

// Resamples the take into the new file, exactly `outFrames` frames, the end padded with
// silence or cut; `content` receives what the file then is.
fileio::Error resample(WaveReader& reader, uint32_t rate, uint64_t outFrames,
                       const fileio::NewFile& file, const std::function<bool()>& cancelled,
                       Content& content) {
    const uint32_t channels = reader.channels();
    const uint32_t width = reader.bytesPerSample();
    std::string failure;
    const std::unique_ptr<Resampler> resampler =
        Resampler::create(reader.sampleRate(), rate, channels, kChunkFrames, failure);
    if (!resampler) {
        return fileio::Error::of(EINVAL, "starting the resampler: " + failure);
    }
    errno = 0;
    std::unique_ptr<WaveWriter> writer = WaveWriter::create(file.path, rate, channels, 2);
    if (!writer) {
        return fileio::Error::of(errno, "writing the header of " + file.path.native());
    }
    const auto outChunk = static_cast<uint32_t>(resampler->outputChunkFrames());
    std::vector<uint8_t> raw(size_t{kChunkFrames} * channels * width);
    std::vector<float> in(size_t{kChunkFrames} * channels);
    AudioBuffer block(outChunk, static_cast<int32_t>(channels), static_cast<int32_t>(rate), 2);
    uint64_t written = 0;
    ContentChecksum checksum;
    fileio::Error error;
    const Resampler::Sink put = [&](const float* out, size_t frames) {
        frames = static_cast<size_t>(std::min<uint64_t>(frames, outFrames - written));
        for (size_t i = 0; i < frames * channels; ++i) {
            storeSample(block.data() + 2 * i, out[i]);
        }
        const auto bytes = static_cast<uint32_t>(frames * channels * 2);
        errno = 0;
        if (frames > 0 && !writer->append(block, bytes)) {
            error = fileio::Error::of(errno != 0 ? errno : ENOSPC, "writing " + file.path.native());
            return false;
        }
        checksum.add(block.data(), bytes);
        written += frames;
        return true;
    };

    const uint32_t frames = reader.frames();
    for (uint32_t first = 0; first < frames; first += kChunkFrames) {
        if (cancelled && cancelled()) {
            return fileio::Error::of(ECANCELED, "converting " + reader.path().native());
        }
        const uint32_t count = std::min(kChunkFrames, frames - first);
        const uint32_t bytes = count * channels * width;
        std::fill(raw.begin(), raw.begin() + bytes, width == 1 ? 0x80 : 0);
        reader.read(raw.data(), bytes, first);
        for (size_t i = 0; i < size_t{count} * channels; ++i) {
            in[i] = sampleAsFloat(raw.data() + i * width, width);
        }
        if (!resampler->push(in.data(), count, put)) {
            return error;
        }
    }
    // The end of the input: what the filter still holds.
    if (!resampler->finish(put)) {
        return error;
    }
    // Silence to the exact frame count.
    const std::vector<float> silence(size_t{outChunk} * channels, 0.0f);
    while (written < outFrames) {
        if (!put(silence.data(), outChunk)) {
            return error;
        }
    }
    errno = 0;
    if (!writer->finish()) {
        return fileio::Error::of(errno, "writing the sizes into " + file.path.native());
    }
    writer->close();
    if (fileio::Error failed = finishChecksum(file.path, checksum); failed.failed()) {
        return failed;
    }
    content = {kHeaderBytes + written * channels * 2, checksum.value()};
    return {};
}

// The copy's frame count at the rate: the take's, rounded.
uint64_t framesAt(const WaveReader& reader, uint32_t rate) {
    const uint64_t own = reader.sampleRate();
    return (uint64_t{reader.frames()} * rate + own / 2) / own;
}

} // namespace

ConvertedTakes::ConvertedTakes(fs::path folder, uint64_t limitBytes)
    : cacheFolder(std::move(folder)), limit(limitBytes) {}

ConvertedTakes::~ConvertedTakes() {
    for (const int fd : inMemory) {
        ::close(fd);
    }
}

ConvertedTakes::ConvertedTakes(ConvertedTakes&& other) noexcept
    : cacheFolder(std::move(other.cacheFolder)), limit(other.limit),
      inMemory(std::exchange(other.inMemory, {})) {}

ConvertedTakes& ConvertedTakes::operator=(ConvertedTakes&& other) noexcept {
    if (this != &other) {
        for (const int fd : inMemory) {
            ::close(fd);
        }
        cacheFolder = std::move(other.cacheFolder);
        limit = other.limit;
        inMemory = std::exchange(other.inMemory, {});
    }
    return *this;
}

fs::path ConvertedTakes::defaultFolder() {
    return cachefolder::under("converted");
}

fs::path ConvertedTakes::copyPath(const fs::path& take, uint32_t rate) const {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(take, ignored);
    char name[48];
    std::snprintf(name, sizeof name, "%016llx-%u.wav",
                  static_cast<unsigned long long>(cachefolder::nameHash(absolute.native())), rate);
    return cacheFolder / name;
}

ConvertedTakes::Result ConvertedTakes::copyAt(const fs::path& take, uint32_t rate,
                                              const std::function<bool()>& cancelled) {
    Result result;
    std::error_code ignored;
    const fs::path absolute = fs::absolute(take, ignored);
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0) {
        result.error = fileio::Error::of(errno, "reading " + absolute.native());
        return result;
    }
    const fs::path copy = copyPath(absolute, rate);
    const fs::path keyFile = keyPathOf(copy);
    const std::string source = sourceOf(absolute, rate, info);
    // A link there, or anything else the folder's own copies never are, goes.
    cachefolder::removeUnlessOwnFile(copy);
    cachefolder::removeUnlessOwnFile(keyFile);
    Content content;
    if (contentOfKey(cachefolder::readText(keyFile, kMostKeyBytes), source, content) &&
        copyIs(copy, content)) {
        // Used now: the last to go when the folder is trimmed.
        ::utimensat(AT_FDCWD, copy.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        result.copy = copy;
        return result;
    }

    errno = 0;
    std::unique_ptr<WaveReader> reader = WaveReader::open(absolute);
    if (!reader) {
        result.error =
            fileio::Error::of(errno != 0 ? errno : EINVAL, "reading " + absolute.native());
        return result;
    }
    if (rate < WaveReader::kLowestRate || rate > WaveReader::kHighestRate) {
        result.error = fileio::Error::of(EINVAL, "converting to " + std::to_string(rate) + " Hz");
        return result;
    }
    result.error = keep(*reader, rate, copy, source, cancelled);
    if (!result.error.failed()) {
        result.copy = copy;
        result.rebuilt = true;
        trim(copy);
        return result;
    }
    if (result.error.code == ECANCELED) {
        return result;
    }
    const fileio::Error cacheError = result.error;
    result = makeInMemory(*reader, rate, absolute, cancelled);
    result.cacheError = cacheError;
    return result;
}

fileio::Error ConvertedTakes::keep(WaveReader& reader, uint32_t rate, const fs::path& copy,
                                   const std::string& source,
                                   const std::function<bool()>& cancelled) {
    std::error_code failed;
    if (!fs::create_directories(cacheFolder, failed) && !fs::is_directory(cacheFolder)) {
        return fileio::Error::of(failed ? failed.value() : ENOTDIR,
                                 "making " + cacheFolder.native());
    }
    const fs::path keyFile = keyPathOf(copy);
    // The stale key goes first, so that a copy half replaced is never taken for a good one.
    std::error_code ignored;
    fs::remove(keyFile, ignored);
    const fileio::ReplaceOptions options = cachefolder::replaceOptions();
    Content content;
    fileio::Error error = fileio::replaceAtomically(
        copy,
        [&](const fileio::NewFile& file) {
            return resample(reader, rate, framesAt(reader, rate), file, cancelled, content);
        },
        options);
    if (!error.failed()) {
        const std::string key = keyOf(source, content);
        error = fileio::replaceAtomically(
            keyFile, [&](const fileio::NewFile& file) { return fileio::writeBytes(file, key); },
            options);
    }
    if (error.failed()) {
        fs::remove(copy, ignored);
    }
    return error;
}

ConvertedTakes::Result ConvertedTakes::makeInMemory(WaveReader& reader, uint32_t rate,
                                                    const fs::path& take,
                                                    const std::function<bool()>& cancelled) {
    Result result;
    const std::string action = "writing the copy of " + take.native() + " in memory";
    const int fd = ::memfd_create("korvalt-converted", MFD_CLOEXEC);
    if (fd < 0) {
        result.error = fileio::Error::of(errno, action);
        return result;
    }
    // Opened by that name, the file is this one, for as long as the descriptor is open here.
    const fileio::NewFile file{fd, "/proc/self/fd/" + std::to_string(fd)};
    Content content;
    result.error = resample(reader, rate, framesAt(reader, rate), file, cancelled, content);
    if (result.error.failed()) {
        ::close(fd);
        result.error.action = action;
        return result;
    }
    inMemory.push_back(fd);
    result.copy = file.path;
    result.rebuilt = true;
    return result;
}

void ConvertedTakes::trim(const fs::path& keep) const {
    struct Entry {
        fs::path path;
        uint64_t bytes;
        fs::file_time_type used;
    };
    std::vector<Entry> copies;
    uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cacheFolder, error)) {
        if (entry.path().extension() != ".wav" || !entry.is_regular_file(error)) {
            continue;
        }
        const uint64_t bytes = entry.file_size(error);
        total += bytes;
        if (entry.path() != keep) {
            copies.push_back({entry.path(), bytes, entry.last_write_time(error)});
        }
    }
    std::sort(copies.begin(), copies.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& copy : copies) {
        if (total <= limit) {
            break;
        }
        fs::remove(keyPathOf(copy.path), error);
        fs::remove(copy.path, error);
        total -= copy.bytes;
    }
}
