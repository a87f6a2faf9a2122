// What the chooser tests share: files with a chosen age, a plain dialog, and stand-ins for the
// user who answers message boxes and pop-up menus.
#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/ui/MessageBoxes.h"
#include "tests/ui/PlainDialog.h"
#include "ui/framework/PopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace choosertest {

namespace fs = std::filesystem;

// Writes a file (making its folders) and dates it `minutesAgo` before now.
inline void writeFile(const fs::path& path, const std::string& contents = "x", int minutesAgo = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ::MessageBoxes;
using ::PlainDialog;
using ::ScopedEnv;

// Chooses the pop-up menu item with the given text (or dismisses the menu with an empty text)
// and keeps the texts of every menu shown.
class PopupMenus {
public:
    explicit PopupMenus(QString choose) : choice(std::move(choose)) {
        setPopupMenuChooser([this](const QMenu& menu) {
            QStringList texts;
            int id = 0;
            for (const QAction* action : menu.actions()) {
                texts << action->text();
                if (!choice.isEmpty() && action->text() == choice && action->isEnabled()) {
                    id = action->data().toInt();
                }
            }
            shown.push_back(texts);
            return id;
        });
    }
    ~PopupMenus() { setPopupMenuChooser({}); }
    PopupMenus(const PopupMenus&) = delete;
    PopupMenus& operator=(const PopupMenus&) = delete;

    QString choice;
    std::vector<QStringList> shown;
};

} // namespace choosertest
