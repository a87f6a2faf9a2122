/*
 * Helpers that place child widgets in dialog units, make plain labels and set up edit boxes. The
 * validator and the key watcher become children of the edit they serve, so callers keep no pointer
 * to them. Widening a label compares pixel sizes from its current position, so the label must be
 * placed first.
 */
#include "ui/framework/ChildWidgets.h"

#include "platform/core/DialogUnits.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>

void placeInUnits(QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                        unitsToPixelsY(height));
    widget->show();
}

std::unique_ptr<QLabel> makeLabel(QWidget* parent, const QString& text) {
    auto label = std::make_unique<QLabel>(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void acceptDigitsOnly(QLineEdit* edit) {
    // Parented to the edit, which deletes it.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

namespace {

class EditKeys : public QObject {
public:
    EditKeys(QLineEdit* edit, std::function<void()> onDone, std::function<void()> onRestore)
        : QObject(edit), done(std::move(onDone)), restore(std::move(onRestore)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool isDone = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (!isDone && key != Qt::Key_Escape) {
            return false;
        }
        // Qt sends ShortcutOverride before it looks for a shortcut; accepting it makes the key
        // come back as a KeyPress, and the callback runs only then, once per press.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the box's own key, not a shortcut's
            return false;
        }
        (isDone ? done : restore)();
        return true;
    }

private:
    std::function<void()> done;
    std::function<void()> restore;
};

} // namespace

void onEditKeys(QLineEdit* edit, std::function<void()> done, std::function<void()> restore) {
    // Parented to the edit, which deletes it.
    edit->installEventFilter(new EditKeys(edit, std::move(done), std::move(restore)));
}

void widenToText(QLabel* label, int rightLimitUnits) {
    const int wanted = label->sizeHint().width();
    const int limit = unitsToPixelsX(rightLimitUnits) - label->x();
    // A label at x 40 and 60 wide that wants 90, with the limit at pixel 120, becomes 80 wide. One
    // already wide enough is left alone, even past the limit.
    if (label->width() < wanted) {
        label->resize(std::min(wanted, limit), label->height());
    }
}
