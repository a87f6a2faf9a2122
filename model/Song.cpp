#include "model/Song.h"

#include "audio/AudioBuffer.h"
#include "model/FileIo.h"
#include "model/ProjectFile.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Song::SaveHook saveHook = nullptr;

} // namespace

Song::Song(std::filesystem::path path, AudioFolder folder)
    : projectPath(std::move(path)), takeFolder(audioFolderFor(projectPath)) {
    if (folder == AudioFolder::Create) {
        ::mkdir(takeFolder.c_str(), 0777);
    }
    ProjectFile::load(*this);
    modified = false;
}

Song::~Song() = default;

std::filesystem::path Song::audioFolderFor(const std::filesystem::path& projectPath) {
    const std::string& p = projectPath.native();
    const size_t n = p.size();
    // The characters kept: up to and including the last '.' at index 1 or later; the first
    // character alone when there is none; nothing for an empty path.
    size_t keep = n == 0 ? 0 : 1;
    while (keep < n && (static_cast<unsigned char>(p[keep]) & 0xC0) == 0x80) {
        ++keep; // the whole first character, when it takes more than one byte in UTF-8
    }
    for (size_t i = n; i-- > 1;) {
        if (p[i] == '.') {
            keep = i + 1;
            break;
        }
    }
    return p.substr(0, keep) + "Audio/";
}

void Song::setTempo(int32_t tempo) {
    beatsPerMinute = tempo;
    markModified();
}

void Song::setBeatsPerMeasure(int32_t beats) {
    measureBeats = beats;
    markModified();
}

void Song::setBeatNoteType(int32_t type) {
    noteType = type;
    markModified();
}

Track* Song::addTrack() {
    const std::string name = "Track " + std::to_string(nextTrackNumber);
    ++nextTrackNumber;
    songTracks.push_back(std::make_unique<Track>(*this, std::u16string(name.begin(), name.end())));
    markModified();
    return songTracks.back().get();
}

void Song::removeTrack(Track* track) {
    for (auto it = songTracks.begin(); it != songTracks.end(); ++it) {
        if (it->get() == track) {
            track->clearSegments();
            songTracks.erase(it);
            markModified();
            return;
        }
    }
}

void Song::render(AudioBuffer& out, TimeTicks position) {
    renderBlocks(out, out.frames(), std::span<const TimeTicks>(&position, 1));
}

void Song::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                        std::span<const TimeTicks> positions) {
    for (const auto& track : songTracks) {
        track->renderBlocks(out, blockFrames, positions, scratch);
    }
}

bool Song::save() {
    const std::string text = ProjectFile::text(*this);
    fileio::ReplaceOptions options;
    options.tag = "saving";
    if (saveHook != nullptr) {
        options.beforeRename = saveHook;
    }
    saveError = fileio::replaceAtomically(
        projectPath,
        [&text](const fileio::NewFile& file) { return fileio::writeBytes(file, text); }, options);
    if (saveError.failed()) {
        return false;
    }
    modified = false;
    return true;
}

void Song::setSaveHook(SaveHook hook) {
    saveHook = hook;
}

std::filesystem::path Song::makeTakePath() {
    // Numbers 0x0001..0xFFFF, starting from the clock as a temporary-name service does; on a
    // clash the next one is tried.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint32_t first = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 0xFFFF);
    std::filesystem::path take;
    const int fd = fileio::createNew(
        [this, first](unsigned i) {
            const uint32_t number = (first + i) % 0xFFFF + 1;
            char name[16];
            std::snprintf(name, sizeof name, "zel%04X.wav", static_cast<unsigned>(number));
            return std::filesystem::path(takeFolder.native() + name);
        },
        0xFFFF, 0644, take);
    if (fd < 0) {
        return {};
    }
    // The empty file stays as the name's reservation; WaveWriter::create fills it.
    ::close(fd);
    return take;
}
