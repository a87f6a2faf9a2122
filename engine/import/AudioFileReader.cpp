#include "engine/import/AudioFileReader.h"

#include <sndfile.h>

#include <cerrno>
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

// The header's data size was more than the file holds: libsndfile then reads what there is
// and notes it in its log, as "data : 88200 (should be 29956)".
bool logSaysDataCutShort(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string_view text(log);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        if ((line.starts_with("data") || line.starts_with("SSND")) &&
            line.find("(should be") != std::string_view::npos) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

} // namespace

void AudioFileReader::Closer::operator()(sf_private_tag* f) const {
    sf_close(f);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& path,
                                                       fileio::Error& error) {
    error = {};
    const int fd = fileio::openForReading(path, error);
    if (fd < 0) {
        return nullptr;
    }
    SF_INFO info{};
    // The descriptor is libsndfile's from here on: it closes it, on a failure too.
    SNDFILE* opened = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (opened == nullptr) {
        error = fileio::Error::of(EINVAL, "reading " + path.native());
        error.what = withoutFullStop(sf_strerror(nullptr));
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader());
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
    reader->cutShort = logSaysDataCutShort(opened);
    return reader;
}

AudioFileReader::~AudioFileReader() = default;

size_t AudioFileReader::read(float* out, size_t count, fileio::Error& error) {
    const sf_count_t got = sf_readf_float(file.get(), out, static_cast<sf_count_t>(count));
    if (got < static_cast<sf_count_t>(count) && sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = fileio::Error::of(EIO, "reading " + filePath.native());
        error.what = withoutFullStop(sf_strerror(file.get()));
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
}
