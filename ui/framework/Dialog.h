// A full-screen window with a title strip (title and its OK or close button), a client area
// for controls and a menu bar with the action softkey (left) and the menu softkey (right).
// The song window, the project chooser and every dialog derive from it.
#pragma once

#include "ui/framework/DialogMessage.h"
#include "ui/framework/DialogStyle.h"

#include <QString>
#include <memory>

class QEventLoop;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class QLabel;
class DialogPage;

class Dialog {
public:
    Dialog(const QString& title, DialogStyle style);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Asked whenever something requests the end with this result (0 accepted, 1 cancelled).
    virtual bool canClose(int result) = 0;
    // A notification from a child control.
    virtual void onNotify(const QObject* from, int code) = 0;
    // A menu item, a softkey, or a child control that reports code 0.
    virtual void onCommand(int id) = 0;
    // Places the dialog's children for the client area's size, whenever that changes (the
    // window was resized, or the page was first shown in it). The default places nothing.
    virtual void layOut() {}

    // Shows the dialog over whatever runs, runs the event loop until it has ended, uncovers
    // what was below and returns the result. A dialog runs once; later calls return at once.
    int runModal();
    // Ends with the result if canClose agrees.
    void end(int result);
    // Labels and enables the menu softkey; the caller fills the returned menu.
    QMenu* setMenuTitle(const QString& text);
    // Replaces the title in the title strip and, while the dialog runs, the window's.
    void setTitle(const QString& text);
    // Labels and enables the action softkey (command 100).
    void setActionLabel(const QString& text);
    // Puts a button of the caller's into the menu bar between the two softkeys, after those
    // added before it. With any such button, every button of the bar takes an equal share of
    // the width. The bar owns it.
    void addBarButton(QPushButton* button);

    // The framework's one dispatch of commands and notifications to the virtual operations.
    void dispatch(const DialogMessage& message);
    // What the title-bar button (and the window manager's close button) sends.
    void pressTitleButton();

    DialogStyle style() const { return dialogStyle; }
    bool hasEnded() const { return ended; }
    int result() const { return endResult; }
    const QString& title() const { return titleText; }
    // The whole page: title strip, client area, menu bar.
    QWidget* window() const;
    // The client area between the title strip and the menu bar, parent of the controls.
    QWidget* client() const { return clientArea; }
    QWidget* menuBar() const { return menuBarWidget; }
    QMenu* menu() const { return popupMenu.get(); }
    QPushButton* actionSoftkey() const { return actionButton; }
    QPushButton* menuSoftkey() const { return menuButton; }
    QToolButton* titleButton() const { return titleBarButton; }

    int clientWidthUnits() const;
    int clientHeightUnits() const;

private:
    void openMenu();
    void markEnded(int result);

    QString titleText;
    DialogStyle dialogStyle;
    bool ended = false;
    int endResult = 0;
    std::unique_ptr<DialogPage> page;
    std::unique_ptr<QMenu> popupMenu;
    QWidget* clientArea = nullptr;
    QWidget* menuBarWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QToolButton* titleBarButton = nullptr;
    QPushButton* actionButton = nullptr;
    QPushButton* menuButton = nullptr;
    QHBoxLayout* barRow = nullptr;
    QEventLoop* loop = nullptr; // the running modal loop, while there is one
};
