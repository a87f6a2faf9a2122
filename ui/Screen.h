// The one application window. The running dialog fills it; a dialog run from inside another
// covers it and uncovers it when it ends. The window's title is the running dialog's title,
// and the window manager's close button acts as that dialog's title-bar button.
#pragma once

#include <QSize>
#include <QWidget>
#include <vector>

class Dialog;
class QStackedWidget;

class Screen : public QWidget {
public:
    // The screen of the process, made on first use (a QApplication must exist). Also sets the
    // dialog base units from the interface font.
    static Screen& instance();

    // The size every dialog page gets: about 480 × 640, or the whole display where it is smaller.
    QSize pageSize() const;
    void push(Dialog* dialog);
    void pop(Dialog* dialog);
    Dialog* runningDialog() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Screen();
    ~Screen() override;

    QStackedWidget* stack = nullptr;
    std::vector<Dialog*> running;
    bool fullScreen = false;
};
