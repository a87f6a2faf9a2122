// The documents folder follows the user's XDG folders.
#include "platform/host/DocumentsFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

TEST(DocumentsFolder, IsTheUsersXdgDocumentsFolder) {
    TempDir home;
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "Songs");
    // The temporary stream closes with this statement, so the settings are on disk before the
    // folder is looked up.
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Songs\"\n";
    // Declared after home, so both variables are put back before the folder they point to is
    // removed.
    const ScopedEnv homeEnv("HOME", home.path().string());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", (home / "config").string());
    EXPECT_EQ(platform::documentsFolder(), home / "Songs");
}

} // namespace
