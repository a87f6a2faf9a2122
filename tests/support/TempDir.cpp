/*
 * Creates a uniquely named folder under KORVALT_TEST_TMP, or the system's temporary folder when
 * that is unset, and deletes it on destruction.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

TempDir::TempDir() {
    const char* base = std::getenv("KORVALT_TEST_TMP");
    std::filesystem::path parent = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "korvalt-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder in " + parent.string());
    }
    root = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().native());
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}
