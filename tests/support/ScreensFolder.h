// Where tests save the pictures they take for people to look at: KORVALT_SCREENS_DIR, which
// CTest sets to the build folder's screens/; run by hand, a folder in the temporary folder, so
// that pictures never land in the working folder (and from there in a commit). Made if missing.
#pragma once

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path screensFolder() {
    const char* folder = std::getenv("KORVALT_SCREENS_DIR");
    const std::filesystem::path path =
        folder != nullptr ? std::filesystem::path(folder)
                          : std::filesystem::temp_directory_path() / "korvalt-screens";
    std::filesystem::create_directories(path);
    return path;
}
