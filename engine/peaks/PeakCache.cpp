/*
 * Finds the peaks of a take in a cache folder, or makes them from the samples and writes them
 * there for next time. A request stats the take, turns its path and stat into a key, and hashes
 * the key into a file name. The bytes under that name must decode against the same key, or the
 * samples are read in chunks and the new table is stored. Peaks grown during a recording skip the
 * reading when their frame count fits the file. Cleaning goes the other way, from the key inside a
 * peak file back to its take. The object holds just the folder path; everything else it keeps is
 * on disk.
 */
#include "engine/peaks/PeakCache.h"

#include "engine/convert/CacheFolder.h"
#include "model/WaveReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'K', 'V', 'P', 'E', 'A', 'K', 'S', '\n'};
// Raising this makes decode refuse the files written before, so they are made again from their
// takes.
constexpr uint32_t kVersion = 1;
// Little-endian layout: magic at 0, version at 8, sample rate at 12, channels at 16, bytes per
// sample at 20, frames at 24, key length at 32, a zero word at 36, checksum at 40. The key
// follows, then the small blocks and the big ones.
constexpr size_t kHeaderBytes = 48;
// The key is a path and two numbers: anything longer is not ours.
constexpr uint32_t kMaxKeyBytes = 1 << 16;
// Bytes read from the take at a time, about; whole blocks of frames.
constexpr size_t kChunkBytes = size_t{1} << 20;
const char* const kExtension = ".peaks";
// It lacks the .peaks extension, so the sweep in removeStale passes over it.
const char* const kStampName = ".cleaned";

void putLe64(uint8_t* p, uint64_t v) {
    fileio::putLe32(p, static_cast<uint32_t>(v));
    fileio::putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t getLe64(const uint8_t* p) {
    return fileio::getLe32(p) | (uint64_t{fileio::getLe32(p + 4)} << 32);
}

// FNV-1a over the bytes after the header: the key and both levels.
uint64_t checksum(const uint8_t* data, size_t size) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Rounds up, so a partial last block counts: 257 frames in blocks of 256 give (257 + 255) / 256 =
// 2, and no frames give 0.
size_t blocksFor(uint64_t frames, uint32_t blockFrames) {
    return static_cast<size_t>((frames + blockFrames - 1) / blockFrames);
}

// The key of a peak file's header and the bytes after it; empty when it has none.
std::string keyOfFile(const fs::path& file) {
    std::string bytes;
    // O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return bytes;
    }
    uint8_t header[kHeaderBytes];
    if (fileio::readAll(fd, header, sizeof header, 0) == sizeof header &&
        std::equal(kMagic, kMagic + 8, header)) {
        const uint32_t length = fileio::getLe32(header + 32);
        // The length comes from the file, so it is bounded before the resize; a damaged one could
        // ask for up to 4 GiB.
        if (length <= kMaxKeyBytes) {
            bytes.resize(length);
            // The inner call fills the buffer and the outer resize cuts it to what was read, so a
            // truncated file gives a shorter key rather than one padded with zeros.
            bytes.resize(fileio::readAll(fd, bytes.data(), length, kHeaderBytes));
        }
    }
    ::close(fd);
    return bytes;
}

// The take's path from a key: its first line after "path ".
fs::path takeOfKey(const std::string& key) {
    // A key without this prefix or without a line end gives an empty path, which removeStale
    // treats like a take that is gone.
    constexpr std::string_view kPath = "path ";
    if (key.compare(0, kPath.size(), kPath) != 0) {
        return {};
    }
    const size_t end = key.find('\n');
    return end == std::string::npos ? fs::path()
                                    : fs::path(key.substr(kPath.size(), end - kPath.size()));
}

} // namespace

PeakCache::PeakCache(fs::path folder) : cacheFolder(std::move(folder)) {}

fs::path PeakCache::defaultFolder() {
    return cachefolder::under("peaks");
}

fs::path PeakCache::peakPath(const fs::path& take) const {
    std::error_code ignored;
    // Made absolute so that a relative path and its absolute form lead to the same key and file
    // name.
    const fs::path absolute = fs::absolute(take, ignored);
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0) {
        return {};
    }
    return peakPathFor(absolute, info);
}

fs::path PeakCache::peakPathFor(const fs::path& absolute, const struct stat& info) const {
    // 16 hex digits, 6 characters of extension and the terminator take 23 bytes.
    char name[40];
    std::snprintf(name, sizeof name, "%016llx%s",
                  static_cast<unsigned long long>(
                      cachefolder::nameHash(cachefolder::takeKey(absolute, info))),
                  kExtension);
    return cacheFolder / name;
}

std::string PeakCache::encode(const std::string& key, const PeakTable& peaks) {
    const std::vector<PeakTable::Peak>& small = peaks.blockPeaks();
    const std::vector<PeakTable::Peak>& big = peaks.bigBlockPeaks();
    // Starting from zeros matters: the word at 36 is not written below, and decode demands that it
    // be zero. Each peak takes 4 bytes, two for the lowest and two for the highest.
    std::string bytes(kHeaderBytes + key.size() + 4 * (small.size() + big.size()), '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    std::copy(kMagic, kMagic + 8, p);
    fileio::putLe32(p + 8, kVersion);
    fileio::putLe32(p + 12, peaks.sampleRate());
    fileio::putLe32(p + 16, peaks.channels());
    fileio::putLe32(p + 20, peaks.bytesPerSample());
    putLe64(p + 24, peaks.frames());
    fileio::putLe32(p + 32, static_cast<uint32_t>(key.size()));
    std::copy(key.begin(), key.end(), p + kHeaderBytes);
    uint8_t* at = p + kHeaderBytes + key.size();
    for (const auto* level : {&small, &big}) {
        for (const PeakTable::Peak& peak : *level) {
            fileio::putLe16(at, static_cast<uint16_t>(peak.min));
            fileio::putLe16(at + 2, static_cast<uint16_t>(peak.max));
            at += 4;
        }
    }
    // Comes last because it is computed over the key and the peaks written above.
    putLe64(p + 40, checksum(p + kHeaderBytes, bytes.size() - kHeaderBytes));
    return bytes;
}

// Goes from the header to the total size, the key and then the checksum, so the pass over all
// bytes is made only when the rest fits. `peaks` is left untouched unless everything matches.
bool PeakCache::decode(const std::string& bytes, const std::string& key, PeakTable& peaks) {
    if (bytes.size() < kHeaderBytes) {
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t rate = fileio::getLe32(p + 12);
    const uint32_t channels = fileio::getLe32(p + 16);
    const uint32_t width = fileio::getLe32(p + 20);
    const uint64_t frames = getLe64(p + 24);
    const uint32_t keyBytes = fileio::getLe32(p + 32);
    // The limit on frames keeps the size sums below from overflowing: 2^40 frames are 2^32 small
    // blocks, in stereo 2^35 bytes.
    if (!std::equal(kMagic, kMagic + 8, p) || fileio::getLe32(p + 8) != kVersion ||
        (channels != 1 && channels != 2) || (width != 1 && width != 2) || keyBytes != key.size() ||
        fileio::getLe32(p + 36) != 0 || frames > (uint64_t{1} << 40)) {
        return false;
    }
    const size_t small = blocksFor(frames, PeakTable::kBlockFrames) * channels;
    const size_t big = blocksFor(frames, PeakTable::kBigBlockFrames) * channels;
    // The exact size is what keeps the reads below inside the buffer. For 1000 stereo frames it is
    // 4 × 2 small and 1 × 2 big peaks, 40 bytes after the key.
    if (bytes.size() != kHeaderBytes + keyBytes + 4 * (small + big) ||
        bytes.compare(kHeaderBytes, keyBytes, key) != 0 ||
        getLe64(p + 40) != checksum(p + kHeaderBytes, bytes.size() - kHeaderBytes)) {
        return false;
    }
    const uint8_t* at = p + kHeaderBytes + keyBytes;
    // Moves the shared `at` forward, so the second call continues where the first ended; the calls
    // must keep the order in which encode wrote the levels.
    auto level = [&at](size_t count) {
        std::vector<PeakTable::Peak> out(count);
        for (PeakTable::Peak& peak : out) {
            peak.min = static_cast<int16_t>(fileio::getLe16(at));
            peak.max = static_cast<int16_t>(fileio::getLe16(at + 2));
            at += 4;
        }
        return out;
    };
    std::vector<PeakTable::Peak> blocks = level(small);
    std::vector<PeakTable::Peak> bigBlocks = level(big);
    PeakTable table(rate, channels, width);
    if (!table.assign(frames, std::move(blocks), std::move(bigBlocks))) {
        return false;
    }
    peaks = std::move(table);
    return true;
}

PeakCache::Result PeakCache::build(const fs::path& take, const std::function<bool()>& cancelled) {
    Result result;
    fileio::Error openError;
    errno = 0;
    std::unique_ptr<WaveReader> reader = WaveReader::open(take, &openError);
    if (!reader) {
        // ok() looks at the error alone, so a missing reader must leave one even when the open
        // reported none.
        result.error = openError.failed()
                           ? openError
                           : fileio::Error::of(EINVAL, "reading the samples of " + take.native());
        return result;
    }
    const uint32_t frameBytes = reader->channels() * reader->bytesPerSample();
    // Whole blocks, so each chunk starts at a block boundary of the table. For 16-bit stereo:
    // 1048576 / 4 / 256 = 1024 blocks, 262144 frames. At least one block keeps the loop moving.
    const uint32_t chunkFrames =
        std::max<uint32_t>(
            1, static_cast<uint32_t>(kChunkBytes / frameBytes / PeakTable::kBlockFrames)) *
        PeakTable::kBlockFrames;
    std::vector<uint8_t> chunk(size_t{chunkFrames} * frameBytes);
    PeakTable peaks(reader->sampleRate(), reader->channels(), reader->bytesPerSample());
    const uint32_t frames = reader->frames();
    for (uint32_t first = 0; first < frames; first += chunkFrames) {
        // An empty function is not called, as that would throw. The error set here makes peaksOf
        // return before it stores a half-made table.
        if (cancelled && cancelled()) {
            result.error = fileio::Error::of(ECANCELED, "reading " + take.native());
            return result;
        }
        const uint32_t count = std::min(chunkFrames, frames - first);
        const uint32_t bytes = reader->read(chunk.data(), count * frameBytes, first);
        if (bytes < count * frameBytes) {
            // The file got shorter since it was checked: what is there.
            peaks.append(chunk.data(), bytes / frameBytes);
            break;
        }
        peaks.append(chunk.data(), count);
    }
    result.peaks = std::move(peaks);
    result.rebuilt = true;
    return result;
}

PeakCache::Result PeakCache::peaksOf(const fs::path& take, const std::function<bool()>& cancelled) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(take, ignored);
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0) {
        Result result;
        result.error = fileio::Error::of(errno, "reading " + absolute.native());
        return result;
    }
    const std::string key = cachefolder::takeKey(absolute, info);
    const fs::path file = peakPath(absolute);
    // A peak file holds about 4 bytes for every 256 bytes of its take at most (a mono 8-bit
    // take): one far larger than that is not read, only made again.
    struct stat peakInfo {};
    // Room to spare over the expected size: a mono 8-bit take of 1048576 bytes needs 16384 bytes
    // of small and 64 of big peaks, while a sixteenth of it is 65536. The constant covers the
    // header and the rounding in short takes.
    const uint64_t most = static_cast<uint64_t>(info.st_size) / 16 + key.size() + 4096;
    if (::lstat(file.c_str(), &peakInfo) == 0 && static_cast<uint64_t>(peakInfo.st_size) <= most) {
        Result found;
        // A missing, oversized or mismatched file is no error; control falls through to building.
        if (decode(cachefolder::readText(file, most), key, found.peaks)) {
            found.kept = true;
            return found;
        }
    }
    Result result = build(absolute, cancelled);
    if (!result.ok()) {
        return result;
    }
    // A failed write only leaves `kept` false; the peaks are still good and the result stays ok.
    result.kept = store(file, key, result.peaks);
    return result;
}

PeakCache::Result PeakCache::keep(const fs::path& take, const struct stat& info,
                                  const PeakTable& grown, const std::function<bool()>& cancelled) {
    // A take file is our own writer's: a 44-byte header, then the frames.
    const uint64_t frameBytes = uint64_t{grown.channels()} * grown.bytesPerSample();
    const auto size = static_cast<uint64_t>(info.st_size);
    // The order matters: a table without a format would divide by zero, and a size under 44 would
    // wrap in the unsigned subtraction. The division drops a part frame at the end: with 4-byte
    // frames, 4047 bytes still count as 1000 frames.
    if (frameBytes == 0 || size < 44 || (size - 44) / frameBytes != grown.frames()) {
        return peaksOf(take, cancelled);
    }
    std::error_code ignored;
    const fs::path absolute = fs::absolute(take, ignored);
    Result result;
    result.peaks = grown;
    result.rebuilt = true;
    // Uses the caller's stat, not a new one: if the take changes afterwards, these peaks stay
    // under the old key and a later lookup does not match them.
    result.kept = store(peakPathFor(absolute, info), cachefolder::takeKey(absolute, info), grown);
    return result;
}

bool PeakCache::store(const fs::path& file, const std::string& key, const PeakTable& peaks) const {
    // A folder that cannot be made or written keeps nothing, and says nothing.
    std::error_code ignored;
    // create_directories also returns false when the folder is already there, hence the second
    // question.
    if (!fs::create_directories(cacheFolder, ignored) && !fs::is_directory(cacheFolder, ignored)) {
        return false;
    }
    const fileio::ReplaceOptions options = cachefolder::replaceOptions();
    const std::string bytes = encode(key, peaks);
    return !fileio::replaceAtomically(
                file,
                [&bytes](const fileio::NewFile& newFile) {
                    return fileio::writeBytes(newFile, bytes);
                },
                options)
                .failed();
}

bool PeakCache::removeStale(std::chrono::seconds interval) const {
    std::error_code error;
    const fs::path stamp = cacheFolder / kStampName;
    struct stat info {};
    // Without a stamp the cleaning counts as due.
    if (::stat(stamp.c_str(), &info) == 0) {
        const auto cleaned = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (std::chrono::system_clock::now() - cleaned < interval) {
            return false;
        }
    }
    if (!fs::is_directory(cacheFolder, error)) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(cacheFolder, error)) {
        if (entry.path().extension() != kExtension || !entry.is_regular_file(error)) {
            continue;
        }
        const fs::path take = takeOfKey(keyOfFile(entry.path()));
        struct stat takeInfo {};
        // The name is worked out anew from the take's present stat. A take whose size or time
        // changed leads to another name, so the file under the old one goes. A file whose key
        // could not be read has an empty take and goes too.
        const bool current =
            !take.empty() && ::stat(take.c_str(), &takeInfo) == 0 && peakPath(take) == entry.path();
        if (!current) {
            fs::remove(entry.path(), error);
        }
    }
    // The stamp's time is when this ran.
    const int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Opening an existing stamp does not change its time and nothing is written to it, so futimens
    // with null sets it to now. If the open fails, the old time stays and the next call may sweep
    // again.
    if (fd >= 0) {
        ::futimens(fd, nullptr);
        ::close(fd);
    }
    return true;
}
