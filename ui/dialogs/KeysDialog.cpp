/*
 * Fills a two-column list once from the rows it is handed and breaks the second column's text anew
 * at each layout. The constructor adds one item per row and then runs layOut, which measures the
 * first column, works out the pixels left beside it and puts each row's joined keys and gesture
 * through the line breaker. Items and rows are matched by index, so both must stay in the same
 * order.
 */
#include "ui/dialogs/KeysDialog.h"

#include "ui/framework/ChildWidgets.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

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
        // The tooltip keeps the text without added breaks; layOut fills column 1 itself, once its
        // width is known.
        item->setToolTip(1, keysAndGesture(row));
    }
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layOut();
}

KeysDialog::~KeysDialog() = default;

QString KeysDialog::keysAndGesture(const Row& row) {
    QString both = row.keys;
    if (!row.gesture.isEmpty()) {
        both += (both.isEmpty() ? QString() : QStringLiteral("\n")) + row.gesture;
    }
    return both;
}

QString KeysDialog::wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // With room for ten characters of equal width, "Ctrl+Z, Ctrl+Y" would need 14, so it
            // becomes "Ctrl+Z," and "Ctrl+Y". The test for an empty line lets an overlong word
            // through without an empty line before it.
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void KeysDialog::layOut() {
    if (!list) {
        return;
    }
    placeInUnits(list.get(), 2, 2, clientWidthUnits() - 4, clientHeightUnits() - 4);
    // The second column's texts are broken into lines that fit beside the first column, with
    // room for the scroll bar, so that a narrow screen shows them whole (in pixels).
    const QFontMetrics metrics = list->fontMetrics();
    int commands = metrics.horizontalAdvance(list->headerItem()->text(0));
    for (const Row& row : shown) {
        commands = std::max(commands, metrics.horizontalAdvance(row.command));
    }
    const QStyle* style = list->style();
    const int textMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
    // A list 300 wide with a frame of 1, a scroll bar of 16, commands of 90 and margins of 10
    // leaves 300 - 2 - 16 - 90 - 20 = 172 pixels.
    const int room = list->width() - 2 * list->frameWidth() -
                     style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.get()) -
                     commands - 2 * textMargins;
    // The room can come out tiny or negative on a narrow page; twelve average characters are the
    // least used.
    const int width = std::max(metrics.averageCharWidth() * 12, room);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Starts from the row's own text, not the item's, so that breaks made for a narrower page
        // vanish when it widens.
        list->topLevelItem(i)->setText(
            1, wrapped(keysAndGesture(shown[static_cast<size_t>(i)]), metrics, width));
    }
}

bool KeysDialog::canClose(int) {
    return true;
}

void KeysDialog::onNotify(const QObject*, int) {}

void KeysDialog::onCommand(int) {}
