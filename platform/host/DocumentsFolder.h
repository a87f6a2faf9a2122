// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents), where songs are kept.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path documentsFolder();
// Where songs go when the documents folder cannot hold them (it is a file, say):
// $XDG_DATA_HOME/korvalt (else ~/.local/share/korvalt), with the folder "Songs" in it.
std::filesystem::path fallbackSongsFolder();
// Why a folder cannot hold songs: not there and not to be made, not a folder, not to be
// listed or written; empty when it can.
std::string whySongsCannotGoIn(const std::filesystem::path& folder);

} // namespace platform
