// Asks where a new song goes and under which name: the folder tree below the documents
// folder and, under it, the labelled edit for the file name. The project chooser runs it for "New".
#pragma once

#include "platform/host/DocumentsFolder.h"
#include "ui/framework/Dialog.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class NewSongDialog : public Dialog {
public:
    // Made with the folder it lists: the documents folder as the tree's root, chosen at the
    // start, its folders below. A missing documents folder is created, and a folder "Songs" in
    // it when it has no folder in it. A documents folder that cannot hold songs (a file, a
    // folder that cannot be listed or written) is said to be so, and the fallback folder is
    // offered instead.
    explicit NewSongDialog(const QString& title,
                           std::filesystem::path documents = platform::documentsFolder(),
                           std::filesystem::path fallback = platform::fallbackSongsFolder());
    ~NewSongDialog() override;

    // Cancel always ends; OK only with a usable name and a chosen folder (each refusal says
    // why in a message box).
    bool canClose(int result) override;
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
    // The tree fills the page above the name edit.
    void layOut() override;

    // Filled when the dialog is accepted: the name as typed, and the chosen folder.
    const QString& fileName() const { return typedName; }
    const std::filesystem::path& chosenFolder() const { return folder; }
    // The new song's project file: the chosen folder, the name as typed and ".zelproj" (a typed
    // extension stays: Demo.zelproj gives Demo.zelproj.zelproj).
    std::filesystem::path projectPath() const;

    QTreeWidget* folderTree() const { return tree.get(); }
    QLineEdit* fileNameEdit() const { return nameEdit.get(); }
    QLabel* fileNameLabel() const { return nameLabel.get(); }

private:
    // On a touch screen: the name's label and edit a finger high below the tree.
    void layOutForFingers();
    void addFolders(const std::filesystem::path& path, QTreeWidgetItem* parent);
    // The selected item opens and the one selected before closes, up to their common branch.
    void expandSelected();

    std::filesystem::path documents;
    std::string documentsProblem; // why the folder listed cannot hold songs; empty: it can
    // Children of the client area; the edit goes first, then the tree.
    std::unique_ptr<QTreeWidget> tree;
    std::unique_ptr<QLineEdit> nameEdit;
    std::unique_ptr<QLabel> nameLabel; // "Name:", left of the edit
    QTreeWidgetItem* lastSelected = nullptr;
    QString typedName;
    std::filesystem::path folder;
};
