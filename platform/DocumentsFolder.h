// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents), where songs are kept.
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path documentsFolder();

} // namespace platform
