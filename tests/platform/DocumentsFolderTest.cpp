// The documents folder follows the user's XDG folders.
#include "platform/DocumentsFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Sets an environment variable for the test's scope.
class ScopedEnv {
public:
    // Keeps the pointer n itself, so the name must outlive the object, as a string literal does.
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* old = std::getenv(n);
        had = old != nullptr;
        // Copied at once, because the setenv below may invalidate what getenv returned.
        saved = had ? old : "";
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again, which differs from setting it to an empty
        // string.
        if (had) {
            ::setenv(name, saved.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    const char* name;
    bool had;
    std::string saved;
};

TEST(DocumentsFolder, IsTheUsersXdgDocumentsFolder) {
    TempDir home;
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "Songs");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // documentsFolder() runs.
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Songs\"\n";
    const ScopedEnv homeEnv("HOME", home.path().string());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", (home / "config").string());
    EXPECT_EQ(platform::documentsFolder(), home / "Songs");
}

} // namespace
