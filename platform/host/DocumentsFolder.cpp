/*
 * Finds the folders for songs through Qt and tests whether a folder can hold them, by creating it
 * if needed and then trying it step by step.
 */
#include "platform/host/DocumentsFolder.h"

#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace platform {

std::filesystem::path documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::filesystem::path fallbackSongsFolder() {
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   .toStdString()) /
           "korvalt";
}

std::string whySongsCannotGoIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // This replaces the error left by creation: what now stands at the path decides.
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) {
        return error ? error.message() : std::strerror(ENOENT);
    }
    if (!std::filesystem::is_directory(status)) {
        return "it is a file, not a folder";
    }
    // Opening the listing tests read permission, which the write check below does not cover.
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        return error.message();
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return std::strerror(errno);
    }
    // The empty string means every check passed.
    return {};
}

} // namespace platform
