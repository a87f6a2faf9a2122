/*
 * Asks Qt for the writable documents location and converts it through UTF-8.
 */
#include "platform/DocumentsFolder.h"

#include <QStandardPaths>

namespace platform {

std::filesystem::path documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

} // namespace platform
