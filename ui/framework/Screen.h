// The one application window. The running dialog fills it; a dialog run from inside another
// covers it and uncovers it when it ends. The window's title is the running dialog's title,
// and the window manager's close button acts as that dialog's title-bar button.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <vector>

class Dialog;
class KeyCarryOverFilter;
class QStackedWidget;

class Screen : public QWidget {
public:
    // The screen of the process, made on first use (a QApplication must exist). Also sets the
    // dialog base units from the interface font.
    static Screen& instance();

    // The window's first size on a display of the available size: the portrait page of
    // 480 × 640 where the display is at most 800 pixels wide (the whole display, full screen,
    // where it is smaller than the page); else 1280 × 800 or 80 % of the display in each
    // direction, whichever is smaller.
    struct FirstSize {
        QSize size;
        bool fullScreen = false;
    };
    static FirstSize firstSize(QSize available);
    // True when enough of the window's top (where its title bar is) lies on one of the
    // screens for the user to grab it.
    static bool liesOnAScreen(const QRect& geometry, const QList<QRect>& screens);

    // The size every dialog page gets now: the window's. The window is resizable, and every
    // running page follows it.
    QSize pageSize() const;
    // Gives the window a remembered size and position before it is first shown. The position
    // is ignored where it lies on no screen, the size is kept within the display. A full-screen
    // window (a display smaller than the page) stays full screen.
    void placeAsRemembered(const QRect& geometry, bool maximized);
    // The window's size and position to remember (its normal one while it is maximised).
    QRect rememberedGeometry() const;
    bool rememberedMaximized() const;
    void push(Dialog* dialog);
    void pop(Dialog* dialog);
    Dialog* runningDialog() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Screen();
    ~Screen() override;

    QStackedWidget* stack = nullptr;
    std::unique_ptr<KeyCarryOverFilter> keyFilter;
    std::vector<Dialog*> running;
    bool fullScreen = false;
    bool startMaximized = false;
};
