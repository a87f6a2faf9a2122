// What the chooser tests share: files with a chosen age, a dialog that records what reaches
// it, and stand-ins for the user who answers message boxes and pop-up menus.
#pragma once

#include "tests/support/ScopedEnv.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <deque>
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

using ::ScopedEnv;

// Answers every message box with the next queued answer (then `fallback`) and keeps the
// requests; the real boxes come back when it goes.
class MessageBoxes {
public:
    explicit MessageBoxes(MessageBoxAnswer fallbackAnswer = MessageBoxAnswer::Ok)
        : fallback(fallbackAnswer) {
        setMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            asked.push_back(request);
            if (onAsk) {
                onAsk(request);
            }
            if (answers.empty()) {
                return fallback;
            }
            const MessageBoxAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MessageBoxes() { setMessageBoxAnswerer({}); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    QStringList captions() const {
        QStringList out;
        for (const MessageBoxRequest& r : asked) {
            out << r.caption;
        }
        return out;
    }

    std::vector<MessageBoxRequest> asked;
    std::deque<MessageBoxAnswer> answers;
    MessageBoxAnswer fallback;
    std::function<void(const MessageBoxRequest&)> onAsk;
};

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

// Ends when asked; stands in for the song window.
class PlainDialog : public Dialog {
public:
    explicit PlainDialog(const QString& title = "Song") : Dialog(title, DialogStyle::Close) {}
    bool canClose(int) override { return true; }
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
};

} // namespace choosertest
