// The song window's bottom bar, within a thumb's reach: the action softkey (Play/Stop) at the
// left, a button for each of the transport's commands, the menu softkey at the right, all of
// one width across the window and at least 48 px high. A button runs its command as the menu
// would and shows whether it can be used now and, for a command that is on or off (recording),
// whether it is on. Lives on the UI thread.
#pragma once

#include <QIcon>
#include <vector>

class Dialog;
class QPushButton;
class SongCommands;

class TransportBar {
public:
    // The commands between the two softkeys, left to right.
    static const std::vector<int>& commandIds();
    // The drawn symbol of a command's button; a command without one shows its text.
    static QIcon iconFor(int id);
    static constexpr int kMinimumHeight = 48; // device-independent pixels

    // Adds the buttons to the dialog's menu bar; both outlive the bar's use of them.
    TransportBar(Dialog& dialog, const SongCommands& commands);

    // Every button takes its command's state and name now.
    void refresh();
    // The button of a command, null for one not in the bar.
    QPushButton* button(int id) const;

private:
    struct Entry {
        int id;
        QPushButton* button; // owned by the menu bar
    };
    const SongCommands& table;
    std::vector<Entry> entries;
};
