#include "ui/framework/Screen.h"

#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/KeyCarryOverFilter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kPortraitWidth = 480;
constexpr int kPortraitHeight = 640;
constexpr int kNarrowDisplay = 800; // at most this wide: the portrait page
constexpr int kWideWidth = 1280;
constexpr int kWideHeight = 800;
// How much of the window's top must lie on a screen for its position to count.
constexpr int kGrabWidth = 64;
constexpr int kGrabHeight = 24;
} // namespace

Screen::FirstSize Screen::firstSize(QSize available) {
    if (available.width() <= kNarrowDisplay) {
        if (available.width() < kPortraitWidth || available.height() < kPortraitHeight) {
            return {available, true};
        }
        return {QSize(kPortraitWidth, kPortraitHeight), false};
    }
    return {QSize(std::min(kWideWidth, available.width() * 4 / 5),
                  std::min(kWideHeight, available.height() * 4 / 5)),
            false};
}

bool Screen::liesOnAScreen(const QRect& geometry, const QList<QRect>& screens) {
    const QRect top(geometry.topLeft(), QSize(geometry.width(), kGrabHeight));
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(top);
        if (shared.width() >= std::min(kGrabWidth, geometry.width()) &&
            shared.height() >= std::min(kGrabHeight, geometry.height())) {
            return true;
        }
    }
    return false;
}

Screen& Screen::instance() {
    // Lives until the process ends; pages are detached before it goes (see the destructor).
    static Screen* screen = new Screen();
    return *screen;
}

Screen::Screen() {
    setObjectName("KorvaltScreen");
    // What takes keys now: a message box or other modal window, else the running dialog's page.
    keyFilter = std::make_unique<KeyCarryOverFilter>([this]() -> QWidget* {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            return modal;
        }
        Dialog* dialog = runningDialog();
        return dialog != nullptr ? dialog->window() : nullptr;
    });
    qApp->installEventFilter(keyFilter.get());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    layout->addWidget(stack);

    // The colours the model and the controls share come from the palette.
    const QPalette& colours = palette();
    auto take = [&](platform::SystemColour which, QPalette::ColorRole role) {
        const QColor c = colours.color(role);
        platform::ColourTable::setColour(which, {static_cast<uint8_t>(c.red()),
                                                 static_cast<uint8_t>(c.green()),
                                                 static_cast<uint8_t>(c.blue())});
    };
    take(platform::SystemColour::Window, QPalette::Base);
    take(platform::SystemColour::WindowText, QPalette::Text);
    take(platform::SystemColour::ButtonFace, QPalette::Button);
    take(platform::SystemColour::InfoBackground, QPalette::ToolTipBase);
    take(platform::SystemColour::StaticText, QPalette::WindowText);

    // Dialog units follow the interface font: its average character width and line height.
    // The width is the average over the 52 letters A-Z and a-z, rounded, as dialog base
    // units have always been measured; a font's own average (its OS/2 table) may count every
    // glyph it has and come out far narrower, which clips labels laid out in units.
    const QFontMetrics metrics(font());
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    setDialogBaseUnits(std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height()));

    FirstSize first{QSize(kPortraitWidth, kPortraitHeight), false};
    if (const QScreen* display = QGuiApplication::primaryScreen()) {
        first = firstSize(display->availableGeometry().size());
    }
    fullScreen = first.fullScreen;
    resize(first.size);
}

void Screen::placeAsRemembered(const QRect& geometry, bool maximized) {
    if (fullScreen || geometry.width() <= 0 || geometry.height() <= 0) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen* display : QGuiApplication::screens()) {
        screens.append(display->availableGeometry());
    }
    QSize size = geometry.size();
    if (const QScreen* display = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(display->availableGeometry().size());
    }
    const QRect placed(geometry.topLeft(), size);
    if (liesOnAScreen(placed, screens)) {
        setGeometry(placed);
    } else {
        resize(size); // where the window manager puts it
    }
    startMaximized = maximized;
}

QRect Screen::rememberedGeometry() const {
    return isMaximized() ? normalGeometry() : geometry();
}

bool Screen::rememberedMaximized() const {
    return isMaximized();
}

Screen::~Screen() {
    // Dialogs own their pages: take them out so that the stack does not delete them.
    while (stack->count() > 0) {
        QWidget* page = stack->widget(0);
        stack->removeWidget(page);
        page->setParent(nullptr);
    }
}

QSize Screen::pageSize() const {
    return size();
}

void Screen::push(Dialog* dialog) {
    running.push_back(dialog);
    stack->addWidget(dialog->window());
    stack->setCurrentWidget(dialog->window());
    setWindowTitle(dialog->title());
    if (!isVisible()) {
        if (fullScreen) {
            showFullScreen();
        } else if (startMaximized) {
            startMaximized = false;
            showMaximized();
        } else {
            show();
        }
    }
    dialog->window()->setFocus();
}

void Screen::pop(Dialog* dialog) {
    running.erase(std::remove(running.begin(), running.end(), dialog), running.end());
    QWidget* page = dialog->window();
    stack->removeWidget(page);
    page->setParent(nullptr);
    page->hide();
    if (Dialog* below = runningDialog()) {
        stack->setCurrentWidget(below->window());
        setWindowTitle(below->title());
    } else {
        hide();
    }
}

Dialog* Screen::runningDialog() const {
    return running.empty() ? nullptr : running.back();
}

void Screen::closeEvent(QCloseEvent* event) {
    // The window stays; the running dialog decides, as with its own title-bar button.
    event->ignore();
    if (Dialog* dialog = runningDialog()) {
        dialog->pressTitleButton();
    }
}
