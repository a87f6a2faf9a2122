/*
 * Runs a menu, or the chooser set in its place; an item whose data is 0 or not a number reads as
 * dismissed.
 */
#include "ui/framework/PopupMenu.h"

#include <QAction>
#include <QMenu>

namespace {

PopupMenuChooser& chooser() {
    static PopupMenuChooser instance;
    return instance;
}

} // namespace

void setPopupMenuChooser(PopupMenuChooser c) {
    chooser() = std::move(c);
}

int runPopupMenu(QMenu& menu, QPoint at) {
    if (chooser()) {
        return chooser()(menu);
    }
    const QAction* chosen = menu.exec(at);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}
