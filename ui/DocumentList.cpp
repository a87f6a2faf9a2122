/*
 * Lists the song projects found below one folder, newest first after those asked to stand in
 * front, and turns taps, holds and keys on the rows into notices to the parent dialog or a delete
 * menu. refresh walks the disk and rebuilds the rows together with the vector listed; each row
 * carries its index into that vector, which selectedPath reads back. The tree's mouse events pass
 * through a TapAndHold gesture to decided, which calls activate or openMenu. Both select the row
 * first, so that the path can be asked for while a notice is handled. A confirmed delete ends in
 * another refresh.
 */
#include "ui/DocumentList.h"

#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PopupMenu.h"
#include "ui/TapAndHold.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kNameColumn = 0;
constexpr int kFolderColumn = 1;
constexpr int kDateColumn = 2;

struct FoundProject {
    fs::path path;
    fs::file_time_type modified;
};

// Every project file below the folder. Hidden (dot) folders are left out, and folder links
// are not followed, so a link loop cannot trap the walk.
std::vector<FoundProject> findProjects(const fs::path& folder) {
    std::vector<FoundProject> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while stepping ends the walk, and the projects found up to then are still returned.
    // A folder that can't be opened at all gives an empty list.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().native();
        std::error_code status;
        if (entry.is_directory(status)) {
            // A song's audio folder is skipped whole, so project files inside it are not listed.
            // The call only keeps the walk from entering this one folder; its siblings are still
            // visited.
            if (name.starts_with('.') || DocumentList::isSongAudioFolder(entry.path())) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!name.ends_with(DocumentList::kProjectExtension) || !entry.is_regular_file(status)) {
            continue;
        }
        // A file whose time can't be read is kept with the earliest time there is, which sorts it
        // to the end.
        const fs::file_time_type modified = entry.last_write_time(status);
        found.push_back({entry.path(), status ? fs::file_time_type::min() : modified});
    }
    // Newest first; the same time in path order, so that the order is always the same.
    std::sort(found.begin(), found.end(), [](const FoundProject& a, const FoundProject& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    return found;
}

// The projects named in `first` move to the front in that order; the rest keep theirs.
std::vector<FoundProject> putFirst(std::vector<FoundProject> found,
                                   const std::vector<fs::path>& first) {
    // The rank is the position in first, so with first = {C} the list A, B, C gets ranks 1, 1, 0
    // and becomes C, A, B. Only the found path is normalised here; a path in first must already be
    // in normal form to match.
    auto rank = [&first](const FoundProject& p) {
        const auto it = std::find(first.begin(), first.end(), p.path.lexically_normal());
        return static_cast<size_t>(it - first.begin()); // first.size() when not named
    };
    // The sort must be stable: projects that are not named all share one rank and would otherwise
    // lose their newest-first order.
    std::stable_sort(
        found.begin(), found.end(),
        [&rank](const FoundProject& a, const FoundProject& b) { return rank(a) < rank(b); });
    return found;
}

// Cuts the ending off by its length without looking at it, so the path must be one that ends in
// kProjectExtension, as those from findProjects do.
QString shownName(const fs::path& project) {
    const std::string name = project.filename().native();
    return QFile::decodeName(QByteArray::fromStdString(
        name.substr(0, name.size() - std::strlen(DocumentList::kProjectExtension))));
}

QString shownDate(fs::file_time_type modified) {
    const auto since = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd hh:mm");
}

} // namespace

// The list's widget: a tap activates, a held press or the right button opens the menu.
class DocumentTree : public QTreeWidget {
public:
    DocumentTree(DocumentList* owner, QWidget* parent)
        : QTreeWidget(parent), list(owner),
          gesture([this](TapAndHold::Outcome outcome) { decided(outcome); }) {
        setObjectName("DocumentList");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QTreeWidget::mousePressEvent(event);
        const QPoint at = event->position().toPoint();
        pressed = itemAt(at);
        // A press on the empty part of the list has no row to act on, so a gesture still under way
        // is dropped too.
        if (pressed == nullptr) {
            gesture.cancel();
            return;
        }
        gesture.press(at, event->button());
    }

    // A second tap in quick succession is a tap of its own.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void mouseMoveEvent(QMouseEvent* event) override {
        gesture.move(event->position().toPoint());
        QTreeWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        QTreeWidget::mouseReleaseEvent(event);
        // Stored before the gesture hears of the release, because decided compares this point with
        // the pressed row.
        releasedAt = event->position().toPoint();
        gesture.release();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            currentItem() != nullptr) {
            list->activate(currentItem());
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }

    // Mouse presses open the menu themselves; this is the keyboard's menu key.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard && currentItem() != nullptr) {
            const QRect shown = visualItemRect(currentItem());
            list->openMenu(currentItem(), viewport()->mapToGlobal(shown.center()));
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QTreeWidget::paintEvent(event);
        if (topLevelItemCount() == 0) {
            // The rows of a tree widget are drawn on its viewport, so the painter has to be opened
            // on that and not on the widget itself.
            QPainter painter(viewport());
            painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
            painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8),
                             Qt::AlignCenter | Qt::TextWordWrap,
                             "No songs yet. Tap New to start one.");
        }
    }

private:
    // A tap on the item pressed activates it; a hold (or the right button) opens its menu.
    void decided(TapAndHold::Outcome outcome) {
        // Taken out of the field first, so that one press is answered once. openMenu can end in a
        // refresh that deletes the row, so item must not be used after that call.
        QTreeWidgetItem* item = pressed;
        pressed = nullptr;
        if (item == nullptr) {
            return;
        }
        // A tap counts only if the release is over the row that was pressed; sliding to another
        // row before letting go does nothing.
        if (outcome == TapAndHold::Outcome::Hold) {
            list->openMenu(item, viewport()->mapToGlobal(gesture.pressPoint()));
        } else if (outcome == TapAndHold::Outcome::Tap && itemAt(releasedAt) == item) {
            list->activate(item);
        }
    }

    DocumentList* list;
    TapAndHold gesture;
    QTreeWidgetItem* pressed = nullptr; // the item of the press that may become a tap or a hold
    QPoint releasedAt;                  // viewport pixels
};

DocumentList::DocumentList(Dialog* parent, fs::path folder, std::vector<fs::path> first)
    : parentDialog(parent), documents(std::move(folder)), shownFirst(std::move(first)),
      tree(std::make_unique<DocumentTree>(this, parent->client())),
      menu(std::make_unique<QMenu>()) {
    // The number stored with the action is the one openMenu tests for.
    menu->addAction("Delete")->setData(kDeleteCommand);

    // The columns have to exist before the header's resize mode can be set for each of them below.
    tree->setColumnCount(3);
    tree->setHeaderLabels({"Name", "Folder", "Date"});
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = tree->header();
    // Otherwise the date column, being last, would take the spare width that is meant for the
    // name.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kFolderColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kDateColumn, QHeaderView::ResizeToContents);

    // The list fills the client area, whatever size the screen gives it.
    auto* fill = new QVBoxLayout(parent->client());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(tree.get());
    // Lays the tree out now, since refresh works out the folder column's width from the tree's
    // width.
    fill->activate();
    refresh();
}

DocumentList::~DocumentList() = default;

bool DocumentList::isSongAudioFolder(const fs::path& folder) {
    const std::string name = folder.filename().native();
    constexpr std::string_view kAudio = "Audio";
    // With Demo.Audio, 10 characters long, the character at 10 - 5 - 1 = 4 must be the dot, which
    // leaves Demo as the song's name. A folder called just .Audio has 6 characters and is turned
    // down, as no name is left.
    if (name.size() <= kAudio.size() + 1 || !name.ends_with(kAudio) ||
        name[name.size() - kAudio.size() - 1] != '.') {
        return false;
    }
    // Demo.Audio belongs to Demo.zelproj: the name up to its last '.', then the ending.
    const std::string project = name.substr(0, name.size() - kAudio.size() - 1) + kProjectExtension;
    std::error_code ec;
    // The name alone is not enough: the project must lie beside the folder, or it is treated as an
    // ordinary folder and searched.
    return fs::is_regular_file(folder.parent_path() / project, ec);
}

QTreeWidget* DocumentList::window() const {
    return tree.get();
}

// Reads everything from the disk again. The old rows are deleted and the selection goes with them,
// so no item pointer may be kept across this call.
void DocumentList::refresh() {
    tree->clear();
    listed.clear();
    const QFontMetrics metrics(tree->font());
    // Rows tall enough for a stylus; long folder paths keep their end, where the song is.
    const int rowHeight = metrics.height() + metrics.height() / 2 + 4;
    // Three tenths of the list, but at least 80 pixels: a width of 400 gives 120, while 200 would
    // give 60 and so gets 80.
    const int folderWidth = std::max(80, tree->width() * 3 / 10);
    for (const FoundProject& project : putFirst(findProjects(documents), shownFirst)) {
        fs::path where = project.path.parent_path().lexically_relative(documents);
        // A project directly in the documents folder has the relative path ".", so the folder's
        // own name is shown instead.
        if (where.empty() || where == ".") {
            where = documents.filename();
        }
        const QString folderText = QFile::decodeName(QByteArray::fromStdString(where.native()));
        auto* item = new QTreeWidgetItem(tree.get());
        item->setText(kNameColumn, shownName(project.path));
        // Shortened by hand because the tree's own setting cuts text at the right, which would
        // hide the end of the path.
        item->setText(kFolderColumn, metrics.elidedText(folderText, Qt::ElideLeft, folderWidth));
        item->setText(kDateColumn, shownDate(project.modified));
        item->setToolTip(kNameColumn,
                         QFile::decodeName(QByteArray::fromStdString(project.path.native())));
        // The index is taken before the path is pushed, so it is the place the path is about to
        // get. Rows and paths must be added in step.
        item->setData(kNameColumn, Qt::UserRole, static_cast<int>(listed.size()));
        item->setSizeHint(kNameColumn, QSize(0, rowHeight)); // the name column stretches anyway
        listed.push_back(project.path);
    }
}

// Gives an empty path when nothing is selected or the index is out of range; deleteSelected takes
// that as nothing to do.
fs::path DocumentList::selectedPath() const {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) {
        return {};
    }
    const int index = selected.front()->data(kNameColumn, Qt::UserRole).toInt();
    return index >= 0 && index < static_cast<int>(listed.size()) ? listed[index] : fs::path();
}

void DocumentList::select(QTreeWidgetItem* item) {
    tree->setCurrentItem(item);
    item->setSelected(true);
}

void DocumentList::activate(QTreeWidgetItem* item) {
    select(item);
    parentDialog->dispatch({DialogMessage::Kind::Notify, tree.get(), 0, kDocumentActivated});
}

void DocumentList::openMenu(QTreeWidgetItem* item, QPoint at) {
    select(item);
    if (runPopupMenu(*menu, at) == kDeleteCommand) {
        deleteSelected();
    }
}

void DocumentList::deleteSelected() {
    // A copy of the path, which stays good while the dialog handles the notice and the list is
    // rebuilt.
    const fs::path path = selectedPath();
    if (path.empty()) {
        return;
    }
    const QString question = QString("Delete \"%1\" and its recordings?").arg(shownName(path));
    if (showMessageBox(tree.get(), question, "Delete song", MessageBoxIcon::Question,
                       MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes) {
        return;
    }
    // The dialog removes the song's audio while the path is still selected and readable.
    parentDialog->dispatch({DialogMessage::Kind::Notify, tree.get(), 0, kDocumentDeleting});
    std::error_code ignored;
    // A failure is not reported here, but a project file that is still there shows up again in the
    // refresh that follows.
    fs::remove(path, ignored);
    refresh();
}
