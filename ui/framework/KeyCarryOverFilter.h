// Keeps a key from carrying over into a dialog or message box that was not on screen when the
// key went down: the Return that opens a song must not also close the notice the song shows
// as it opens. A key's repeats and its release reach only what was running when it was
// pressed; elsewhere they are dropped. Installed on the application by the screen. UI thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class KeyCarryOverFilter : public QObject {
public:
    // `running` gives what is on screen to take keys now: the modal box, else the page.
    explicit KeyCarryOverFilter(std::function<QWidget*()> running);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    std::function<QWidget*()> runningNow;
    QHash<int, QPointer<QWidget>> pressedIn; // by key: what was running at its press
};
