// Every pop-up menu of the program runs through here, so that tests can choose an item.
#pragma once

#include <QPoint>
#include <functional>

class QMenu;

// Shows the menu at the point (global pixels) and returns the chosen item's command id (its
// action's data), or 0 when the menu was dismissed.
int runPopupMenu(QMenu& menu, QPoint at);

// Tests choose instead of a user; an empty function restores the real menus.
using PopupMenuChooser = std::function<int(const QMenu& menu)>;
void setPopupMenuChooser(PopupMenuChooser chooser);
