#include "engine/import/AudioFileReader.h"

#include "engine/convert/SoundFileLibrary.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

// libsndfile's words without "Error : " before them or a full stop after, so that they sit
// inside a sentence.
std::string withoutFullStop(std::string text) {
    if (text.starts_with("Error : ")) {
        text.erase(0, 8);
    }
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The size in bytes that a log line gives the audio's chunk, as in "data : 88200"; none when
// the line is not about that chunk (a line such as "dataoffset : 26" is not).
std::optional<uint64_t> audioChunkSize(std::string_view line) {
    for (const std::string_view name : {"data", "SSND", "Data Size"}) {
        if (!line.starts_with(name)) {
            continue;
        }
        std::string_view rest = line.substr(name.size());
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        if (!rest.starts_with(':')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        uint64_t size = 0;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
        if (failure != std::errc()) {
            return std::nullopt;
        }
        return size;
    }
    return std::nullopt;
}

// The header announces more audio than the file of `fileBytes` holds. libsndfile then reads
// what there is and says so only in its log, each format in its own words: "data : 88200
// (should be 29956)" (WAV), " SSND : 264608 (should be 132264)" (AIFF), "  Data Size : 264600
// (should be 132278)" (AU), a "data" chunk longer than the whole file (W64), "Seems to be a
// truncated file." (VOC), "File ended unexpectedly without an End-Of-Stream flag set." (Ogg).
bool logSaysDataCutShort(const SoundFileLibrary& sf, SNDFILE* file, uint64_t fileBytes) {
    char log[8192] = {};
    sf.command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string_view text(log);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (line.starts_with("Seems to be a truncated file") ||
            line.find("File ended unexpectedly") != std::string_view::npos) {
            return true;
        }
        if (const std::optional<uint64_t> size = audioChunkSize(line);
            size && (*size > fileBytes || line.find("(should be") != std::string_view::npos)) {
            return true;
        }
    }
    return false;
}

} // namespace

void AudioFileReader::Closer::operator()(sf_private_tag* f) const {
    std::string why;
    SoundFileLibrary::get(why)->close(f); // loaded: it opened the file
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& path,
                                                       fileio::Error& error) {
    error = {};
    std::string why;
    const SoundFileLibrary* library = SoundFileLibrary::get(why);
    if (library == nullptr) {
        error = fileio::Error::of(ELIBACC, "loading the sound file library for " + path.native());
        error.what = why;
        return nullptr;
    }
    fileio::FileStatus status;
    const int fd = fileio::openForReading(path, error, &status);
    if (fd < 0) {
        return nullptr;
    }
    SF_INFO info{};
    // The descriptor is libsndfile's from here on: it closes it, on a failure too.
    SNDFILE* opened = library->openFd(fd, SFM_READ, &info, SF_TRUE);
    if (opened == nullptr) {
        error = fileio::Error::of(EINVAL, "reading " + path.native());
        error.what = withoutFullStop(library->strerror(nullptr));
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader());
    reader->sf = library;
    reader->file.reset(opened);
    reader->filePath = path;
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        error = fileio::Error::of(EINVAL, "reading " + path.native());
        error.what = "no channels or no sample rate in its header";
        return nullptr;
    }
    reader->frameCount = static_cast<uint64_t>(info.frames);
    reader->channelCount = static_cast<uint32_t>(info.channels);
    reader->rate = static_cast<uint32_t>(info.samplerate);
    reader->cutShort = logSaysDataCutShort(*library, opened, status.size);
    return reader;
}

AudioFileReader::~AudioFileReader() = default;

size_t AudioFileReader::read(float* out, size_t count, fileio::Error& error) {
    const sf_count_t got = sf->readfFloat(file.get(), out, static_cast<sf_count_t>(count));
    if (got < static_cast<sf_count_t>(count) && sf->error(file.get()) != SF_ERR_NO_ERROR) {
        error = fileio::Error::of(EIO, "reading " + filePath.native());
        error.what = withoutFullStop(sf->strerror(file.get()));
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
}
