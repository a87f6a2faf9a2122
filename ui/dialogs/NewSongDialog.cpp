/*
 * Builds a folder tree and a name field, and lets OK through only when the two together give a
 * project path that is not taken yet. The constructor first settles which documents folder to use,
 * then reads all its subfolders into the tree at once, so folders made later do not appear. Each
 * tree item carries its folder's full path as data, and its text is for display only. On OK,
 * canClose copies the name and that path into the members from which projectPath is built; callers
 * read them after the dialog was accepted.
 */
#include "ui/dialogs/NewSongDialog.h"

#include "platform/core/DialogUnits.h"
#include "ui/framework/DocumentList.h"
#include "ui/framework/FingerSizes.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/SwipeScrolling.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder a new user gets when the documents folder has none to offer.
constexpr const char* kFirstFolder = "Songs";

// Made on first use and then shared by all items: a static at namespace scope would be built
// before the QApplication that pixmaps need.
const QIcon& folderIcon() {
    static const QIcon icon = [] {
        QIcon drawn;
        drawn.addFile(":/icons/folder-16.xpm", QSize(16, 16));
        drawn.addFile(":/icons/folder-32.xpm", QSize(32, 32));
        return drawn;
    }();
    return icon;
}

// The path's bytes exactly as the file system has them. A name that does not decode cleanly to
// text would not survive a trip through QString, so these bytes are what the items store.
QByteArray nativeBytes(const fs::path& path) {
    return QByteArray::fromStdString(path.native());
}

} // namespace

NewSongDialog::NewSongDialog(const QString& title, fs::path documentsFolder, fs::path fallback)
    : Dialog(title, DialogStyle::OkCancel), documents(std::move(documentsFolder)),
      tree(std::make_unique<QTreeWidget>(client())),
      nameEdit(std::make_unique<QLineEdit>(client())),
      nameLabel(std::make_unique<QLabel>("Name:", client())) {
    tree->setObjectName("FolderTree");
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    tree->setIconSize(QSize(small, small));
    swipescrolling::enable(*tree);

    nameEdit->setObjectName("FileNameEdit");
    nameLabel->setBuddy(nameEdit.get());
    layOut();
    // Typing goes to the name at once; Return and Escape still reach the page.
    window()->setFocusProxy(nameEdit.get());

    // A fresh machine may have no documents folder yet, or no folder in it: without one,
    // every OK would end in "No folder!".
    std::error_code ignored;
    documentsProblem = platform::whySongsCannotGoIn(documents);
    if (!documentsProblem.empty()) {
        const MessageBoxAnswer answer = showMessageBox(
            window(),
            "The documents folder " + QFile::decodeName(nativeBytes(documents)) +
                " cannot hold songs: " + QString::fromLocal8Bit(documentsProblem.c_str()) +
                ".\n\nKeep new songs in " +
                QFile::decodeName(nativeBytes(fallback / kFirstFolder)) + " instead?",
            "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::YesNo);
        if (answer == MessageBoxAnswer::Yes) {
            // Makes the fallback folder and the one inside it in one call. An error is ignored
            // here because the check below looks at the folder again, and its answer decides
            // whether the tree gets a root.
            fs::create_directories(fallback / kFirstFolder, ignored);
            documents = std::move(fallback);
            documentsProblem = platform::whySongsCannotGoIn(documents);
        }
    }
    // The documents folder itself is the tree's root, chosen from the start: a name and OK
    // make a song there. One that cannot hold songs is not offered at all.
    if (documentsProblem.empty()) {
        auto* root = new QTreeWidgetItem(tree.get());
        // A path that ends in a slash has an empty last part: for "/data/Docs/" the name comes
        // from the parent path "/data/Docs", which gives "Docs".
        const fs::path shown = documents.filename().empty() ? documents.parent_path().filename()
                                                            : documents.filename();
        root->setText(0, QFile::decodeName(nativeBytes(shown)));
        root->setIcon(0, folderIcon());
        root->setData(0, Qt::UserRole, nativeBytes(documents));
        addFolders(documents, root);
        // create_directory is true only when it really made the folder. The second reading cannot
        // list a folder twice, since it runs only while the root has no children.
        if (root->childCount() == 0 && fs::create_directory(documents / kFirstFolder, ignored)) {
            addFolders(documents, root);
        }
    }

    // Connected before the root is selected below, so that this first selection already opens the
    // root and sets lastSelected.
    QObject::connect(tree.get(), &QTreeWidget::itemSelectionChanged, [this] { expandSelected(); });
    if (tree->topLevelItemCount() > 0) {
        tree->setCurrentItem(tree->topLevelItem(0));
    }
}

// Defined here, where the widget types are complete, as the unique_ptr members need to delete
// them.
NewSongDialog::~NewSongDialog() = default;

void NewSongDialog::layOut() {
    if (!tree || !nameEdit || !nameLabel) {
        return;
    }
    if (FingerSizes::active()) {
        layOutForFingers();
        return;
    }
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    // The tree reaches one unit past the left, top and right edges. With h = 100 it runs from -1
    // to 80, and the name's row from 84 to 96.
    tree->setGeometry(unitsToPixelsX(-1), unitsToPixelsY(-1), unitsToPixelsX(w + 2),
                      unitsToPixelsY(h - 19));
    // The label takes what its text needs at the left of the edit's row.
    const int labelWidth = pixelsToUnitsX(nameLabel->sizeHint().width()) + 1;
    // With w = 160 and a label 24 units wide, the label spans 4 to 28 and the edit 30 to 156,
    // which leaves 4 units at the right. The unit added to the label's width makes up for rounding
    // in the conversion from pixels.
    nameLabel->setGeometry(unitsToPixelsX(4), unitsToPixelsY(h - 16), unitsToPixelsX(labelWidth),
                           unitsToPixelsY(12));
    nameEdit->setGeometry(unitsToPixelsX(6 + labelWidth), unitsToPixelsY(h - 16),
                          unitsToPixelsX(w - 10 - labelWidth), unitsToPixelsY(12));
}

void NewSongDialog::layOutForFingers() {
    // The tree takes what the name's row below it leaves.
    const QRect area = client()->rect();
    const int gap = FingerSizes::kGap;
    const int row = FingerSizes::kTarget;
    // All in pixels here, unlike layOut. The limits keep the row on the page and the sizes at 1 or
    // more when the area is smaller than the row and its gaps.
    const int rowY = std::max(0, area.height() - gap - row);
    tree->setGeometry(0, 0, area.width(), std::max(1, rowY - gap));
    const int labelWidth = nameLabel->sizeHint().width();
    nameLabel->setGeometry(gap, rowY, labelWidth, row);
    nameEdit->setGeometry(2 * gap + labelWidth, rowY,
                          std::max(1, area.width() - 3 * gap - labelWidth), row);
}

// Adds the subfolders of a path below the given item, or at the top level for null, and calls
// itself for each of them, so the whole tree is read before the dialog shows.
void NewSongDialog::addFolders(const fs::path& path, QTreeWidgetItem* parent) {
    // Plain folders only: hidden (dot) folders and links to folders stay out, so the tree
    // cannot loop; so do songs' audio folders, which hold takes, not songs.
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be read ends the loop through the error code instead of throwing; it
    // then stands in the tree without children, or with those read before the error.
    fs::directory_iterator it(path, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code status;
        // is_directory follows links, so the link test has to stand beside it. An entry whose kind
        // cannot be read counts as no directory and is skipped.
        if (name.starts_with('.') || it->is_symlink(status) || !it->is_directory(status) ||
            DocumentList::isSongAudioFolder(it->path())) {
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order =
            QFile::decodeName(QByteArray::fromStdString(a))
                .compare(QFile::decodeName(QByteArray::fromStdString(b)), Qt::CaseInsensitive);
        // Names that differ only in case compare equal above; their bytes then decide, so "Demo"
        // comes before "demo" whatever order the disk gave.
        return order != 0 ? order < 0 : a < b;
    });
    for (const std::string& name : names) {
        auto* item =
            parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree.get());
        item->setText(0, QFile::decodeName(QByteArray::fromStdString(name)));
        item->setIcon(0, folderIcon());
        item->setData(0, Qt::UserRole, nativeBytes(path / name));
        addFolders(path / name, item);
    }
}

void NewSongDialog::expandSelected() {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    QTreeWidgetItem* now = selected.isEmpty() ? nullptr : selected.front();
    auto isOnBranchOf = [](QTreeWidgetItem* item, QTreeWidgetItem* of) {
        for (QTreeWidgetItem* p = of; p != nullptr; p = p->parent()) {
            if (p == item) {
                return true;
            }
        }
        return false;
    };
    // Climbs from the old selection and closes items until one is the new selection or an ancestor
    // of it. Going from A/B/C to A/D closes C and B, stops at A and then opens D. With nothing
    // selected now, the whole old branch closes. The kept pointer stays valid because items are
    // not removed while the dialog lives.
    for (QTreeWidgetItem* p = lastSelected; p != nullptr && !isOnBranchOf(p, now);
         p = p->parent()) {
        p->setExpanded(false);
    }
    if (now != nullptr) {
        now->setExpanded(true);
    }
    lastSelected = now;
}

// Uses typedName and folder as canClose last stored them, so it means something only after an OK.
fs::path NewSongDialog::projectPath() const {
    return folder / (QFile::encodeName(typedName).toStdString() + DocumentList::kProjectExtension);
}

bool NewSongDialog::canClose(int result) {
    // Result 0 is OK; any other result leaves without checks and without touching the stored name
    // and folder.
    if (result != 0) {
        return true;
    }
    typedName = nameEdit->text();
    if (typedName.isEmpty()) {
        showMessageBox(window(), "You must provide a filename!", "No filename!",
                       MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    // The song's file must land in the chosen folder itself.
    if (typedName.contains('/') || typedName == "." || typedName == "..") {
        showMessageBox(window(), "A filename cannot contain \"/\", and cannot be \".\" or \"..\"!",
                       "Invalid filename!", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) {
        // No folder to select because the documents folder cannot hold one: say that.
        const QString text =
            documentsProblem.empty() || tree->topLevelItemCount() > 0
                ? QString("You must select a folder in which to place the file!")
                : "The documents folder " + QFile::decodeName(nativeBytes(documents)) +
                      " cannot hold songs: " + QString::fromLocal8Bit(documentsProblem.c_str()) +
                      ".";
        showMessageBox(window(), text, "No folder!", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    // Must be set before projectPath is called below, which reads it. A refusal after this point
    // leaves the name and folder stored, and the next OK overwrites them.
    folder = selected.front()->data(0, Qt::UserRole).toByteArray().toStdString();
    // A new song never takes over an existing project file.
    std::error_code ec;
    // symlink_status looks at the link itself, so a link that points nowhere also counts as a
    // taken name.
    if (fs::exists(fs::symlink_status(projectPath(), ec))) {
        showMessageBox(window(),
                       "A song of that name is already in this folder! Choose another name, "
                       "or open the song from the list.",
                       "Song exists!", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    return true;
}
