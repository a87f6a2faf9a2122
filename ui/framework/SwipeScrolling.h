// Lists that a finger scrolls: a swipe over the list moves it with the finger and, let go,
// coasts on with momentum (Qt's QScroller on the list's viewport), while a tap still reaches
// the list as a click. The song list and the file choosers' lists use it. UI thread.
#pragma once

class QAbstractItemView;
class QWidget;

namespace swipescrolling {

// The list scrolls by pixels, so that it follows the finger.
void enable(QAbstractItemView& list);
// Every list inside the widget (a file dialog's).
void enableInside(QWidget& widget);

} // namespace swipescrolling
