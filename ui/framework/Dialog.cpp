#include "ui/framework/Dialog.h"

#include "platform/core/DialogUnits.h"
#include "ui/framework/FingerSizes.h"
#include "ui/framework/Screen.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

// The page of a dialog: it takes the keys that its focused child leaves, and tells when its
// client area changed size.
class DialogPage : public QWidget {
public:
    DialogPage() { setFocusPolicy(Qt::StrongFocus); }
    std::function<bool(int key)> onKey;
    std::function<void()> onClientResized;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize && onClientResized) {
            onClientResized();
        }
        return false;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (onKey && plain && onKey(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

Dialog::Dialog(const QString& title, DialogStyle style)
    : titleText(title), dialogStyle(style), page(std::make_unique<DialogPage>()),
      popupMenu(std::make_unique<QMenu>()) {
    page->setObjectName("DialogPage");
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title strip: the title, and the OK or close button of the style.
    auto* titleStrip = new QWidget(page.get());
    titleStrip->setObjectName("TitleStrip");
    titleStrip->setAutoFillBackground(true);
    QPalette stripPalette = titleStrip->palette();
    stripPalette.setColor(QPalette::Window, stripPalette.color(QPalette::Highlight));
    stripPalette.setColor(QPalette::WindowText, stripPalette.color(QPalette::HighlightedText));
    titleStrip->setPalette(stripPalette);
    auto* titleRow = new QHBoxLayout(titleStrip);
    titleRow->setContentsMargins(8, 4, 4, 4);
    titleLabel = new QLabel(title, titleStrip);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleRow->addWidget(titleLabel, 1);
    titleBarButton = new QToolButton(titleStrip);
    titleBarButton->setObjectName("TitleButton");
    titleBarButton->setText(style == DialogStyle::Close ? QStringLiteral("\u2715") : "OK");
    titleBarButton->setToolTip(style == DialogStyle::Close ? "Close" : "OK");
    titleBarButton->setAutoRaise(true);
    titleBarButton->setFocusPolicy(Qt::NoFocus);
    titleRow->addWidget(titleBarButton);
    column->addWidget(titleStrip);

    clientArea = new QWidget(page.get());
    clientArea->setObjectName("ClientArea");
    QPalette clientPalette = clientArea->palette();
    clientPalette.setColor(QPalette::Window, clientPalette.color(QPalette::Base));
    clientArea->setPalette(clientPalette);
    clientArea->setAutoFillBackground(true);
    column->addWidget(clientArea, 1);
    clientArea->installEventFilter(page.get());

    // Menu bar: the action softkey on the left, the menu softkey on the right; both start
    // empty and grayed.
    menuBarWidget = new QWidget(page.get());
    menuBarWidget->setObjectName("MenuBar");
    auto* bar = new QHBoxLayout(menuBarWidget);
    barRow = bar;
    bar->setContentsMargins(4, 2, 4, 2);
    if (FingerSizes::active()) {
        bar->setSpacing(FingerSizes::kGap); // between the softkeys a finger tells apart
    }
    actionButton = new QPushButton(menuBarWidget);
    actionButton->setObjectName("ActionSoftkey");
    actionButton->setEnabled(false);
    // Hidden until it has a text; laid out all the same, so that showing it moves nothing.
    QSizePolicy keepsItsPlace = actionButton->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    actionButton->setSizePolicy(keepsItsPlace);
    actionButton->hide();
    actionButton->setFocusPolicy(Qt::NoFocus);
    menuButton = new QPushButton(menuBarWidget);
    menuButton->setObjectName("MenuSoftkey");
    menuButton->setToolTip(QStringLiteral("This screen's menu"));
    menuButton->setSizePolicy(keepsItsPlace);
    menuButton->hide(); // until it has a text
    menuButton->setEnabled(false);
    menuButton->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(actionButton);
    bar->addStretch(1);
    bar->addWidget(menuButton);
    column->addWidget(menuBarWidget);

    QObject::connect(titleBarButton, &QToolButton::clicked, [this] { pressTitleButton(); });
    QObject::connect(actionButton, &QPushButton::clicked, [this] {
        dispatch({DialogMessage::Kind::Command, menuBarWidget, kActionSoftkey, kCodeClicked});
    });
    QObject::connect(menuButton, &QPushButton::clicked, [this] { openMenu(); });
    QObject::connect(popupMenu.get(), &QMenu::triggered, [this](QAction* action) {
        dispatch({DialogMessage::Kind::Command, nullptr, action->data().toInt(), kCodeClicked});
    });

    // Keys: Return is the title-bar OK, Escape "Cancel" or close, F1 or Menu the menu softkey.
    // They come to the page when the focused child does not take them.
    page->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (dialogStyle == DialogStyle::Close) {
                return false;
            }
            pressTitleButton();
            return true;
        case Qt::Key_Escape:
            if (dialogStyle != DialogStyle::OkCancel) {
                pressTitleButton();
            } else if (actionButton->isEnabled()) {
                actionButton->click();
            }
            return true;
        case Qt::Key_F1:
        case Qt::Key_Menu:
            openMenu();
            return true;
        default:
            return false;
        }
    };

    // Set only now: a resize during construction is the base's, before any child exists.
    page->onClientResized = [this] { layOut(); };

    // The page has the window's size from the start, so that constructors can lay out controls
    // from the client area's size in dialog units.
    page->resize(Screen::instance().pageSize());
    column->activate();
    page->hide();

    if (style == DialogStyle::OkCancel) {
        setActionLabel("Cancel");
    }
}

Dialog::~Dialog() {
    if (loop != nullptr) {
        loop->quit();
    }
}

int Dialog::runModal() {
    if (ended) {
        return endResult;
    }
    Screen::instance().push(this);
    QEventLoop modalLoop;
    loop = &modalLoop;
    // The flag is tested between events only: the handler that ends the dialog runs to its end.
    if (!ended) {
        modalLoop.exec();
    }
    loop = nullptr;
    Screen::instance().pop(this);
    return endResult;
}

void Dialog::end(int result) {
    if (ended) {
        return;
    }
    if (canClose(result)) {
        markEnded(result);
    }
}

void Dialog::markEnded(int result) {
    ended = true;
    endResult = result;
    if (loop != nullptr) {
        loop->quit();
    }
}

QMenu* Dialog::setMenuTitle(const QString& text) {
    menuButton->setText(text);
    menuButton->setEnabled(true);
    menuButton->setVisible(!text.isEmpty());
    return popupMenu.get();
}

void Dialog::setTitle(const QString& text) {
    titleText = text;
    titleLabel->setText(text);
    if (Screen::instance().runningDialog() == this) {
        Screen::instance().setWindowTitle(text);
    }
}

void Dialog::setActionLabel(const QString& text) {
    actionButton->setText(text);
    actionButton->setEnabled(true);
    actionButton->setToolTip(text);
    // A softkey with nothing to say is not shown.
    actionButton->setVisible(!text.isEmpty());
}

void Dialog::addBarButton(QPushButton* button) {
    button->setParent(menuBarWidget);
    button->setFocusPolicy(Qt::NoFocus);
    // The first one takes the stretch's place between the softkeys.
    const int menuAt = barRow->indexOf(menuButton);
    if (QLayoutItem* spacer = barRow->itemAt(menuAt - 1); spacer && spacer->spacerItem()) {
        delete barRow->takeAt(menuAt - 1);
    }
    barRow->insertWidget(barRow->indexOf(menuButton), button);
    // Equal shares whatever the labels say.
    for (int i = 0; i < barRow->count(); ++i) {
        if (QWidget* w = barRow->itemAt(i)->widget()) {
            w->setSizePolicy(QSizePolicy::Ignored, w->sizePolicy().verticalPolicy());
            barRow->setStretch(i, 1);
        }
    }
}

void Dialog::pressTitleButton() {
    const int id = dialogStyle == DialogStyle::Close ? kIdCancel : kIdOk;
    dispatch({DialogMessage::Kind::Command, nullptr, id, kCodeTitleButton});
}

void Dialog::dispatch(const DialogMessage& message) {
    if (message.kind == DialogMessage::Kind::Notify) {
        // A dialog's own notifications are not passed on.
        if (message.from != page.get()) {
            onNotify(message.from, message.code);
        }
        return;
    }
    if (message.code != 0) {
        if (message.from != nullptr) {
            onNotify(message.from, message.code);
        } else if (message.id == kIdOk) {
            end(0);
        } else if (message.id == kIdCancel) {
            end(1);
        }
        return;
    }
    if (message.from != nullptr && message.id == kActionSoftkey &&
        dialogStyle == DialogStyle::OkCancel) {
        // "Cancel": ask to end with 1; if refused, the command goes on to the dialog.
        if (ended) {
            return;
        }
        if (canClose(1)) {
            markEnded(1);
        } else {
            onCommand(kActionSoftkey);
        }
        return;
    }
    onCommand(message.id);
}

void Dialog::openMenu() {
    if (!menuButton->isEnabled() || menuButton->isHidden()) {
        return;
    }
    const QSize wanted = popupMenu->sizeHint();
    const QPoint corner = menuButton->mapToGlobal(QPoint(menuButton->width(), 0));
    popupMenu->exec(QPoint(corner.x() - wanted.width(), corner.y() - wanted.height()));
}

QWidget* Dialog::window() const {
    return page.get();
}

int Dialog::clientWidthUnits() const {
    return ::clientWidthUnits(clientArea->width());
}

int Dialog::clientHeightUnits() const {
    return ::clientHeightUnits(clientArea->height());
}
