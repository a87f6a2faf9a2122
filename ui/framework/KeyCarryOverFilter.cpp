#include "ui/framework/KeyCarryOverFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

KeyCarryOverFilter::KeyCarryOverFilter(std::function<QWidget*()> running)
    : runningNow(std::move(running)) {}

bool KeyCarryOverFilter::eventFilter(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !receiver->isWidgetType()) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    QWidget* now = runningNow();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        pressedIn.insert(key->key(), now);
        return false;
    }
    // A repeat or the release: delivered only where the key went down. One whose press was
    // never seen (it went down before the filter, or elsewhere) is let through.
    const auto at = pressedIn.constFind(key->key());
    const bool carriedOver = at != pressedIn.constEnd() && at.value().data() != now;
    if (type == QEvent::KeyRelease && !key->isAutoRepeat()) {
        pressedIn.remove(key->key());
    }
    return carriedOver;
}
