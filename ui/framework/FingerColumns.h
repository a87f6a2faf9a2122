// Lays a dialog's controls out for fingers: rows one below the other, each a finger high (a
// label's row as high as its text), a gap between rows and between a row's controls. When the
// rows do not fit one column's height (a phone turned to landscape), they flow into two or
// three columns side by side, a row and the row it is kept with never apart. UI thread.
#pragma once

#include "ui/framework/FingerSizes.h"

#include <QRect>
#include <vector>

class QWidget;

class FingerColumns {
public:
    // A control of a row: as wide as its size hint or a given width in pixels, or sharing
    // what the row's width leaves with the row's other stretching controls.
    struct Item {
        QWidget* widget = nullptr;
        bool stretch = false;
        int width = 0; // pixels; 0 takes the size hint's
    };

    // Within `area`, in the client's pixels.
    explicit FingerColumns(QRect area);

    // A row of controls `height` pixels high; kept in one column with the next row.
    void addRow(std::vector<Item> items, int height = FingerSizes::kTarget,
                bool keepWithNext = false);
    // A row of one control alone, the column's width, `height` pixels high.
    void addLine(QWidget* widget, int height = FingerSizes::kTarget, bool keepWithNext = false);
    // A label's row, as high as its text, kept with the control below it.
    void addLabel(QWidget* label);

    // Places every row: in as few columns (at most kMaxColumns) as fit the area's height.
    void place() const;

    static constexpr int kMaxColumns = 3;

private:
    struct Row {
        std::vector<Item> items;
        int height = 0;
        bool keepWithNext = false;
    };
    // The column of each row for `columns` columns; empty when they do not fit.
    std::vector<int> columnsOf(int columns) const;
    void placeRow(const Row& row, int x, int y, int width) const;

    QRect area;
    std::vector<Row> rows;
};
