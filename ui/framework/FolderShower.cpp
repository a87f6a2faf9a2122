/*
 * Passes a folder to the function set by setFolderShower if there is one, and otherwise to the
 * desktop as a local-file URL.
 */
#include "ui/framework/FolderShower.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

std::function<void(const QString&)>& shower() {
    static std::function<void(const QString&)> instance;
    return instance;
}

} // namespace

void setFolderShower(std::function<void(const QString& folder)> s) {
    shower() = std::move(s);
}

void showFolder(const QString& folder) {
    if (shower()) {
        shower()(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
