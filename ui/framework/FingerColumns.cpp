/*
 * Packs rows into columns from top to bottom, then sets the widgets' geometry. The add calls
 * record rows and move nothing; place tries one column, then more, through columnsOf and hands
 * each row to placeRow. Call it after the last row is added, while the widgets still exist.
 */
#include "ui/framework/FingerColumns.h"

#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <utility>

FingerColumns::FingerColumns(QRect placed) : area(placed) {}

void FingerColumns::addRow(std::vector<Item> items, int height, bool keepWithNext) {
    rows.push_back(Row{std::move(items), height, keepWithNext});
}

void FingerColumns::addLine(QWidget* widget, int height, bool keepWithNext) {
    addRow({Item{widget, true, 0}}, height, keepWithNext);
}

// The height is read now, so a text set later does not change the row.
void FingerColumns::addLabel(QWidget* label) {
    addLine(label, label->sizeHint().height(), true);
}

std::vector<int> FingerColumns::columnsOf(int columns) const {
    const int gap = FingerSizes::kGap;
    std::vector<int> column(rows.size(), 0);
    int at = 0;
    int y = gap;
    size_t i = 0;
    while (i < rows.size()) {
        // The rows kept together go as one block.
        size_t end = i;
        int height = rows[i].height + gap;
        while (rows[end].keepWithNext && end + 1 < rows.size()) {
            ++end;
            height += rows[end].height + gap;
        }
        // With an area 200 high, rows of 44 take 52 each with their gap: three end at 164, the
        // fourth would reach 216 and opens the next column.
        if (y + height > area.height() && y > gap) {
            ++at;
            y = gap;
        }
        // A block taller than the area fails even at a column's top, so more columns cannot help
        // it.
        if (at >= columns || y + height > area.height()) {
            return {};
        }
        for (size_t r = i; r <= end; ++r) {
            column[r] = at;
        }
        y += height;
        i = end + 1;
    }
    return column;
}

void FingerColumns::place() const {
    int columns = 1;
    std::vector<int> column = columnsOf(1);
    while (column.empty() && columns < kMaxColumns) {
        column = columnsOf(++columns);
    }
    if (column.empty()) {
        // Too many rows for the area: one column, the last rows past its bottom.
        columns = 1;
        column.assign(rows.size(), 0);
    }
    const int gap = FingerSizes::kGap;
    // Gaps also stand at both outer edges: 400 pixels in two columns give (400 - 24) / 2 = 188
    // each.
    const int width = std::max(1, (area.width() - (columns + 1) * gap) / columns);
    int y = gap;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && column[i] != column[i - 1]) {
            y = gap;
        }
        placeRow(rows[i], area.left() + gap + column[i] * (width + gap), area.top() + y, width);
        y += rows[i].height + gap;
    }
}

void FingerColumns::placeRow(const Row& row, int x, int y, int width) const {
    const int gap = FingerSizes::kGap;
    int fixed = 0;
    int stretching = 0;
    for (const Item& item : row.items) {
        if (item.stretch) {
            ++stretching;
        } else {
            fixed += item.width > 0 ? item.width : item.widget->sizeHint().width();
        }
    }
    fixed += gap * static_cast<int>(row.items.size() - 1);
    // In a width of 188, one control of 40 and two stretching ones leave (188 - 56) / 2 = 66 for
    // each stretching one.
    const int share = stretching > 0 ? std::max(1, (width - fixed) / stretching) : 0;
    for (const Item& item : row.items) {
        const int w = item.stretch     ? share
                      : item.width > 0 ? item.width
                                       : item.widget->sizeHint().width();
        // Placing a hidden control keeps it hidden.
        item.widget->setGeometry(x, y, w, row.height);
        x += w + gap;
    }
}
