/*
 * Builds a row of buttons in a dialog, one for each of a fixed list of command ids, and keeps them
 * in step with the command table. The constructor makes the buttons, gives each a symbol painted
 * in code and connects its click to running the command. Refreshing then reads each command's
 * name, checked state and availability back from the table. It runs once at construction and after
 * every click on one of these buttons; state that changes in another way shows only when the owner
 * calls it.
 */
#include "ui/song/TransportBar.h"

#include "ui/framework/Dialog.h"
#include "ui/song/SongCommands.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace {

// The shapes below use literal coordinates in a 24 by 24 square, so another size here would crop
// or misplace them unless they are redrawn too.
constexpr int kIconSize = 24; // device-independent pixels

QIcon drawn(int id) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap picture(QSize(kIconSize, kIconSize) * ratio);
    // Set before the painter begins, so that it scales the coordinates: at a ratio of 2 the
    // picture has 48 by 48 pixels but is still drawn in units of 24.
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Read when the icon is made; refresh() does not make icons again, so a later palette change
    // leaves them as they are.
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    p.setPen(Qt::NoPen);
    switch (id) {
    case SongCommands::kStartRecording:
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QRectF(4, 4, 16, 16));
        break;
    case SongCommands::kGoToStart: {
        p.setBrush(ink);
        p.drawRect(QRectF(4, 5, 3, 14));
        QPainterPath arrow;
        arrow.moveTo(20, 5);
        arrow.lineTo(8, 12);
        arrow.lineTo(20, 19);
        arrow.closeSubpath();
        p.drawPath(arrow);
        break;
    }
    case SongCommands::kLoop: {
        // Two arrows chasing each other round a ring: the range plays again and again.
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. These run
        // from 30 to 170 and from 210 to 350 degrees, leaving gaps of 40 degrees at both sides for
        // the arrow heads.
        p.drawArc(QRectF(4, 6, 16, 12), 30 * 16, 140 * 16);
        p.drawArc(QRectF(4, 6, 16, 12), 210 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath heads;
        heads.moveTo(3, 9);
        heads.lineTo(9, 9);
        heads.lineTo(6, 13);
        heads.closeSubpath();
        heads.moveTo(21, 15);
        heads.lineTo(15, 15);
        heads.lineTo(18, 11);
        heads.closeSubpath();
        p.drawPath(heads);
        break;
    }
    case SongCommands::kUndo: {
        // A hook bending back to the left, with its arrow head.
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath hook;
        hook.moveTo(8, 9);
        hook.lineTo(14, 9);
        hook.cubicTo(22, 9, 22, 20, 14, 20);
        hook.lineTo(9, 20);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath head;
        head.moveTo(3, 9);
        head.lineTo(9, 4);
        head.lineTo(9, 14);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    default:
        // The null icon is what makes refresh() put the command's name on the button instead.
        return QIcon();
    }
    return QIcon(picture);
}

} // namespace

const std::vector<int>& TransportBar::commandIds() {
    static const std::vector<int> ids = {SongCommands::kStartRecording, SongCommands::kGoToStart,
                                         SongCommands::kLoop, SongCommands::kUndo};
    return ids;
}

QIcon TransportBar::iconFor(int id) {
    return drawn(id);
}

TransportBar::TransportBar(Dialog& dialog, const SongCommands& commands) : table(commands) {
    for (int id : commandIds()) {
        auto* b = new QPushButton();
        b->setObjectName(QStringLiteral("BarButton%1").arg(id));
        b->setIcon(iconFor(id));
        b->setIconSize(QSize(kIconSize, kIconSize));
        dialog.addBarButton(b);
        // The connection lasts as long as the button, but the lambda uses this bar, so the bar
        // must stay alive and in place while its buttons can be clicked.
        QObject::connect(b, &QPushButton::clicked, b, [this, id] {
            table.run(id);
            refresh(); // a command that did not start (no input device) shows so too
        });
        entries.push_back({id, b});
    }
    for (QPushButton* b : {dialog.actionSoftkey(), dialog.menuSoftkey()}) {
        b->setMinimumHeight(kMinimumHeight);
    }
    for (const Entry& e : entries) {
        e.button->setMinimumHeight(kMinimumHeight);
    }
    refresh();
}

void TransportBar::refresh() {
    for (const Entry& e : entries) {
        const SongCommand* command = table.find(e.id);
        // The id is not in the table: the button stays in the row, disabled, with whatever name it
        // had.
        if (command == nullptr) {
            e.button->setEnabled(false);
            continue;
        }
        const QString name = command->text();
        const bool on = command->checked && command->checked();
        if (e.button->icon().isNull()) {
            e.button->setText(name);
        }
        e.button->setToolTip(name);
        e.button->setAccessibleName(name);
        // Must come before setChecked(), which Qt ignores on a button that is not checkable. A
        // click has already toggled a checkable button by itself; setting the state here puts it
        // back to what the command reports.
        e.button->setCheckable(command->checked != nullptr);
        e.button->setChecked(on);
        // A command that is on can always be turned off from its button.
        e.button->setEnabled(on || command->enabled());
    }
}

QPushButton* TransportBar::button(int id) const {
    for (const Entry& e : entries) {
        if (e.id == id) {
            return e.button;
        }
    }
    return nullptr;
}
