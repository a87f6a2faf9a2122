#include "ui/framework/DocumentList.h"

#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/SwipeScrolling.h"
#include "ui/framework/TapAndHold.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int kNameColumn = 0;
constexpr int kFolderColumn = 1;
constexpr int kDateColumn = 2;
constexpr const char* kDateForm = "yyyy-MM-dd hh:mm";

struct FoundProject {
    fs::path path;
    fs::file_time_type modified;
};

constexpr const char* kAudioFolderEnding = ".Audio";

// Every project file below the folder. Hidden (dot) folders and songs' audio folders (which
// hold takes, never projects) are not entered, and folder links are not followed, so a link
// loop cannot trap the walk. The kind of each entry comes with the folder's listing; only a
// project file is asked for its time, one stat each.
std::vector<FoundProject> findProjects(const fs::path& folder) {
    std::vector<FoundProject> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().native();
        std::error_code status;
        if (!name.ends_with(DocumentList::kProjectExtension)) {
            if (entry.is_directory(status) &&
                (name.starts_with('.') || name.ends_with(kAudioFolderEnding))) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!entry.is_regular_file(status)) {
            continue;
        }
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
    auto rank = [&first](const FoundProject& p) {
        const auto it = std::find(first.begin(), first.end(), p.path.lexically_normal());
        return static_cast<size_t>(it - first.begin()); // first.size() when not named
    };
    std::stable_sort(
        found.begin(), found.end(),
        [&rank](const FoundProject& a, const FoundProject& b) { return rank(a) < rank(b); });
    return found;
}

QString shownName(const fs::path& project) {
    const std::string name = project.filename().native();
    return QFile::decodeName(QByteArray::fromStdString(
        name.substr(0, name.size() - std::strlen(DocumentList::kProjectExtension))));
}

QString shownDate(fs::file_time_type modified) {
    const auto since = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kDateForm);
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
        QTreeWidgetItem* item = pressed;
        pressed = nullptr;
        if (item == nullptr) {
            return;
        }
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
    menu->addAction("Delete")->setData(kDeleteCommand);

    tree->setColumnCount(3);
    tree->setHeaderLabels({"Name", "Folder", "Date"});
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setTextElideMode(Qt::ElideRight);
    swipescrolling::enable(*tree);
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    // Sized by refresh from the texts it lists.
    header->setSectionResizeMode(kFolderColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(kDateColumn, QHeaderView::Fixed);
    // Every row is as high as refresh makes it.
    tree->setUniformRowHeights(true);

    // The list fills the client area, whatever size the screen gives it.
    auto* fill = new QVBoxLayout(parent->client());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(tree.get());
    fill->activate();
    refresh();
}

DocumentList::~DocumentList() = default;

bool DocumentList::isSongAudioFolder(const fs::path& folder) {
    return folder.filename().native().ends_with(kAudioFolderEnding);
}

QTreeWidget* DocumentList::window() const {
    return tree.get();
}

void DocumentList::refresh() {
    tree->clear();
    listed.clear();
    const QFontMetrics metrics(tree->font());
    // Rows tall enough for a stylus; long folder paths keep their end, where the song is.
    const int rowHeight = metrics.height() + metrics.height() / 2 + 4;
    const int folderWidth = std::max(80, tree->width() * 3 / 10);
    const std::vector<FoundProject> found = putFirst(findProjects(documents), shownFirst);
    listed.reserve(found.size());
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(found.size()));
    // Songs of one folder share its text, so it is made and measured once per folder.
    std::unordered_map<std::string, QString> folderTexts;
    int widestFolder = 0;
    for (const FoundProject& project : found) {
        const fs::path parent = project.path.parent_path();
        auto [shown, isNew] = folderTexts.try_emplace(parent.native());
        if (isNew) {
            fs::path where = parent.lexically_relative(documents);
            if (where.empty() || where == ".") {
                where = documents.filename();
            }
            const QString text = QFile::decodeName(QByteArray::fromStdString(where.native()));
            shown->second = metrics.elidedText(text, Qt::ElideLeft, folderWidth);
            widestFolder = std::max(widestFolder, metrics.horizontalAdvance(shown->second));
        }
        auto* item = new QTreeWidgetItem();
        item->setText(kNameColumn, shownName(project.path));
        item->setText(kFolderColumn, shown->second);
        item->setText(kDateColumn, shownDate(project.modified));
        item->setToolTip(kNameColumn,
                         QFile::decodeName(QByteArray::fromStdString(project.path.native())));
        item->setData(kNameColumn, Qt::UserRole, static_cast<int>(listed.size()));
        item->setSizeHint(kNameColumn, QSize(0, rowHeight)); // the name column stretches anyway
        items.append(item);
        listed.push_back(project.path);
    }
    // In one go: the view lays its rows out once, all of one height.
    tree->addTopLevelItems(items);
    sizeColumns(widestFolder);
}

void DocumentList::sizeColumns(int widestFolder) {
    // As wide as their widest text, as the view would size them to their contents, but found
    // once from the texts rather than by asking every row: every date has the same form, so
    // the widest is the form written with the font's widest digit.
    const QFontMetrics metrics(tree->font());
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit)) {
            widestDigit = QChar(digit);
        }
    }
    QString widestDate = kDateForm;
    for (QChar& c : widestDate) {
        if (c.isLetter()) {
            c = widestDigit;
        }
    }
    const int margin =
        2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree.get()) + 1);
    QHeaderView* header = tree->header();
    const std::pair<int, int> widths[] = {
        {kFolderColumn, tree->topLevelItemCount() > 0 ? widestFolder + margin : 0},
        {kDateColumn,
         tree->topLevelItemCount() > 0 ? metrics.horizontalAdvance(widestDate) + margin : 0},
    };
    for (const auto& [column, width] : widths) {
        header->resizeSection(column, std::max(width, header->sectionSizeHint(column)));
    }
}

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
    fs::remove(path, ignored);
    refresh();
}
