/*
 * Sets up item views so that QScroller moves them with a finger swipe, either one view or all
 * those found beneath a widget.
 */
#include "ui/framework/SwipeScrolling.h"

#include <QAbstractItemView>
#include <QScroller>
#include <QScrollerProperties>

namespace swipescrolling {

void enable(QAbstractItemView& list) {
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(list.viewport(), QScroller::TouchGesture);
    // No springing past the ends: a list stops at its first and last rows.
    QScrollerProperties properties = QScroller::scroller(list.viewport())->scrollerProperties();
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    // This changes only the local copy of the properties; the list sees nothing until
    // setScrollerProperties hands it back.
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    QScroller::scroller(list.viewport())->setScrollerProperties(properties);
}

void enableInside(QWidget& widget) {
    // The search goes through all levels but finds only lists that exist at the time of the call.
    for (QAbstractItemView* list : widget.findChildren<QAbstractItemView*>()) {
        enable(*list);
    }
}

} // namespace swipescrolling
