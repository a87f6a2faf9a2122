// Cost of the project chooser's song list: 1,000 songs in 50 folders of the documents folder,
// each song with its audio folder of 8 takes beside it, as a user's songs are kept.
// BM_ChooserListing lists the folder again (the document list's refresh); BM_ChooserOpen makes
// the whole chooser, shows it until it has been laid out and painted, and closes it.
#include "device/Settings.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/ProjectChooser.h"
#include "ui/framework/DocumentList.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 50;
constexpr int kSongsPerFolder = 20;
constexpr int kTakesPerSong = 8;

// The documents folder, made once and removed when the program ends. Songs are dated a minute
// apart, so the list's order is by date.
class Documents {
public:
    Documents() {
        const auto now = fs::file_time_type::clock::now();
        int n = 0;
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = home / "Documents" / ("Band " + std::to_string(f));
            for (int s = 0; s < kSongsPerFolder; ++s, ++n) {
                const std::string name = "Song " + std::to_string(s);
                const fs::path project = folder / (name + ".zelproj");
                const fs::path audio = folder / (name + ".Audio");
                fs::create_directories(audio);
                std::ofstream(project) << "<zelProject/>";
                fs::last_write_time(project, now - std::chrono::minutes(n));
                for (int t = 0; t < kTakesPerSong; ++t) {
                    std::ofstream(audio / ("zel" + std::to_string(1000 + t) + ".wav")) << "RIFF";
                }
            }
        }
    }
    fs::path folder() const { return home / "Documents"; }

private:
    TempDir home;
};

const Documents& documents() {
    static const Documents made;
    return made;
}

SongWindowFactory noSongWindow() {
    return [](const fs::path&, Settings) { return std::unique_ptr<Dialog>(); };
}

void BM_ChooserListing(benchmark::State& state) {
    ProjectChooser chooser(Settings(), noSongWindow(), documents().folder());
    if (chooser.documentList().paths().size() != kFolders * kSongsPerFolder) {
        state.SkipWithError("the chooser does not list every song");
        return;
    }
    for (auto _ : state) {
        chooser.documentList().refresh();
        benchmark::DoNotOptimize(chooser.documentList().paths().data());
    }
}
BENCHMARK(BM_ChooserListing)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ChooserOpen(benchmark::State& state) {
    const fs::path folder = documents().folder();
    for (auto _ : state) {
        ProjectChooser chooser(Settings(), noSongWindow(), folder);
        QTimer::singleShot(0, [&chooser] {
            QApplication::processEvents(); // the first paint
            chooser.pressTitleButton();
        });
        chooser.runModal();
        benchmark::DoNotOptimize(chooser.documentList().window()->topLevelItemCount());
    }
}
BENCHMARK(BM_ChooserOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
