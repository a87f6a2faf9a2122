#include "engine/export/ExportStems.h"

#include "engine/export/ExportProgress.h"
#include "model/FileIo.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxFileNameBytes = 255;
// Room kept for a repeat's " 9999" and the extension.
constexpr size_t kSuffixRoom = 16;

// The name cut to at most `bytes`, at a character's start.
std::string cutAt(std::string name, size_t bytes) {
    if (name.size() <= bytes) {
        return name;
    }
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    name.resize(end);
    return name;
}

std::string safeName(const std::u16string& trackName) {
    std::string name = utf8::fromUtf16(trackName);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    if (!name.empty() && name.front() == '.') {
        name.front() = '_';
    }
    name = cutAt(std::move(name), kMaxFileNameBytes - kSuffixRoom);
    if (name.find_first_not_of(' ') == std::string::npos) {
        return "Track";
    }
    return name;
}

// Frames done over every file of the export: file `part` of `parts`, each reckoned as long.
class PartProgress : public ExportProgress {
public:
    PartProgress(ExportProgress* whole, size_t parts) : whole(whole), parts(parts) {}
    void startPart(size_t n) { part = n; }
    void onProgress(uint64_t done, uint64_t total) override {
        if (whole != nullptr) {
            whole->onProgress(part * total + done, parts * total);
        }
    }
    bool isCancelled() override { return whole != nullptr && whole->isCancelled(); }

private:
    ExportProgress* whole;
    size_t parts;
    size_t part = 0;
};

// A name for a file staged beside its place, as an export's new files are named, so that the
// next export removes it should this process be killed before its rename.
fs::path stagedName(const fs::path& place, unsigned n) {
    const fs::path folder = place.has_parent_path() ? place.parent_path() : fs::path(".");
    for (unsigned attempt = 0x8000 + n;; attempt += 0x100) {
        const fs::path name = fileio::newFileName(folder, "partial", attempt);
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || attempt >= 0xFF00) {
            return name;
        }
    }
}

} // namespace

std::vector<std::string> stemFileNames(const Song& song, ExportFormat format,
                                       const std::vector<std::string>& taken) {
    const std::string extension(extensionOf(format));
    std::set<std::string> used(taken.begin(), taken.end());
    std::vector<std::string> names;
    for (const auto& track : song.tracks()) {
        const std::string base = safeName(track->name());
        std::string name = base + extension;
        for (int n = 2; used.count(name) != 0; ++n) {
            name = base + " " + std::to_string(n) + extension;
        }
        used.insert(name);
        names.push_back(name);
    }
    return names;
}

ExportResult exportStems(Song& song, const ExportOptions& options, const fs::path& folder,
                         ExportProgress* progress, const fs::path& convertedFolder) {
    ExportResult result;
    // Where each file goes: the mix first, then the stems in the track order.
    std::vector<fs::path> places{options.output};
    std::vector<std::string> taken;
    std::error_code same;
    const fs::path mixFolder =
        options.output.has_parent_path() ? options.output.parent_path() : fs::path(".");
    if (fs::equivalent(mixFolder, folder, same)) {
        taken.push_back(options.output.filename().native());
    }
    for (const std::string& name : stemFileNames(song, options.format, taken)) {
        places.push_back(folder / name);
    }
    for (const fs::path& place : places) {
        result.outcome = checkOutput(song, place);
        if (result.outcome != ExportResult::Outcome::Written) {
            result.error.action = place.native();
            return result;
        }
    }

    // Each track heard alone in a copy of the song: muted flags are the renderer's own means,
    // and no track is soloed there, or a solo elsewhere would leave the stem silent.
    std::unique_ptr<Song> copy = song.snapshot();
    std::vector<fs::path> staged;
    auto removeStaged = [&staged] {
        for (const fs::path& path : staged) {
            ::unlink(path.c_str());
        }
    };
    PartProgress parts(progress, places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        ExportOptions part = options;
        part.output = stagedName(places[i], static_cast<unsigned>(i));
        Song* rendered = &song;
        if (i > 0) {
            rendered = copy.get();
            const size_t heard = i - 1;
            const auto& tracks = copy->tracks();
            for (size_t t = 0; t < tracks.size(); ++t) {
                if (tracks[t]->isMuted() != (t != heard)) {
                    tracks[t]->toggleMuted();
                }
                if (tracks[t]->isSoloed()) {
                    tracks[t]->toggleSolo();
                }
            }
            part.mixdown.click = false;
            // A track with nothing in the range still gets its (silent) stem.
            part.nothingToExport = ExportOptions::NothingToExport::WriteSilence;
        }
        parts.startPart(i);
        ExportResult done = exportMixdown(*rendered, part, &parts, convertedFolder);
        struct stat info {};
        if (::lstat(part.output.c_str(), &info) == 0) {
            staged.push_back(part.output);
        }
        if (!done.ok()) {
            removeStaged();
            return done;
        }
        if (i == 0) {
            result = done;
        } else {
            result.unconverted.insert(result.unconverted.end(), done.unconverted.begin(),
                                      done.unconverted.end());
        }
    }
    // Every file is complete: each goes into its place.
    for (size_t i = 0; i < staged.size(); ++i) {
        if (::rename(staged[i].c_str(), places[i].c_str()) != 0) {
            result.outcome = ExportResult::Outcome::Failed;
            result.error = fileio::Error::of(errno, "renaming " + staged[i].native() + " to " +
                                                        places[i].native());
            for (size_t k = 0; k < i; ++k) {
                ::unlink(places[k].c_str());
            }
            staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
            removeStaged();
            return result;
        }
    }
    return result;
}
