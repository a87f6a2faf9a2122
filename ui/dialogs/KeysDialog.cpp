#include "ui/dialogs/KeysDialog.h"

#include "ui/framework/ChildWidgets.h"

#include <QHeaderView>
#include <QTreeWidget>

KeysDialog::KeysDialog(std::vector<Row> rows)
    : Dialog(QStringLiteral("Keys and gestures"), DialogStyle::Ok), shown(std::move(rows)) {
    list = std::make_unique<QTreeWidget>(client());
    // Two columns, so that a narrow screen shows them whole: the keys, and under them the
    // gesture.
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys / gesture")});
    list->setRootIsDecorated(false);
    list->setWordWrap(true);
    list->setUniformRowHeights(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("What each command of the song window's menu is bound to"));
    for (const Row& row : shown) {
        auto* item = new QTreeWidgetItem(list.get()); // owned by the list
        item->setText(0, row.command);
        QString both = row.keys;
        if (!row.gesture.isEmpty()) {
            both += (both.isEmpty() ? QString() : QStringLiteral("\n")) + row.gesture;
        }
        item->setText(1, both);
        item->setToolTip(1, both);
    }
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layOut();
}

KeysDialog::~KeysDialog() = default;

void KeysDialog::layOut() {
    if (list) {
        placeInUnits(list.get(), 2, 2, clientWidthUnits() - 4, clientHeightUnits() - 4);
    }
}

bool KeysDialog::canClose(int) {
    return true;
}

void KeysDialog::onNotify(const QObject*, int) {}

void KeysDialog::onCommand(int) {}
