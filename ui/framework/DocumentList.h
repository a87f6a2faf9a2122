// The list of songs on the start screen: every project file in the documents folder and its
// sub-folders, the ones given as opened most recently first, then the others newest first,
// with its name, folder and date. A tap on a project tells the
// dialog (kDocumentActivated); its context menu (tap-and-hold, or the right mouse button)
// deletes the project after asking, telling the dialog first (kDocumentDeleting) while the
// path can still be read.
#pragma once

#include <QPoint>
#include <filesystem>
#include <memory>
#include <vector>

class Dialog;
class DocumentTree;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class DocumentList {
public:
    // The ending of the project files that are listed.
    static constexpr const char* kProjectExtension = ".zelproj";
    // The command id of "Delete" in the context menu.
    static constexpr int kDeleteCommand = 1;

    // Made inside the dialog's client area, which the list fills; lists the folder at once.
    // The projects of `first` that are there come first, in that order.
    DocumentList(Dialog* parent, std::filesystem::path folder,
                 std::vector<std::filesystem::path> first = {});
    ~DocumentList();
    DocumentList(const DocumentList&) = delete;
    DocumentList& operator=(const DocumentList&) = delete;

    // Lists the folder again.
    void refresh();
    // The folder is named as a song's audio folder is (Demo.Audio): it holds takes, never
    // songs, so it is neither searched for songs nor offered as a place for them.
    static bool isSongAudioFolder(const std::filesystem::path& folder);
    // The full path of the selected project; empty when none is selected.
    std::filesystem::path selectedPath() const;
    // The listed projects, in the order shown.
    const std::vector<std::filesystem::path>& paths() const { return listed; }
    const std::filesystem::path& folder() const { return documents; }
    // The list's widget: the sender of its notifications.
    QTreeWidget* window() const;

private:
    friend class DocumentTree;

    // Selects the item and tells the dialog that it was activated.
    void activate(QTreeWidgetItem* item);
    // Selects the item and runs the context menu at the point (global pixels).
    void openMenu(QTreeWidgetItem* item, QPoint at);
    // Asks, tells the dialog, deletes the selected project and lists the folder again.
    void deleteSelected();
    void select(QTreeWidgetItem* item);
    // Sizes the folder and date columns to the texts listed; the widest folder text is given.
    void sizeColumns(int widestFolder);

    Dialog* parentDialog;
    std::filesystem::path documents;
    std::vector<std::filesystem::path> listed; // item i shows listed[i]
    std::vector<std::filesystem::path> shownFirst;
    std::unique_ptr<DocumentTree> tree;
    std::unique_ptr<QMenu> menu;
};
