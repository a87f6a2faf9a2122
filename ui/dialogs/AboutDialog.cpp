/*
 * Shows the program's notices in one word-wrapped label that fills the dialog apart from a margin.
 */
#include "ui/dialogs/AboutDialog.h"

#include "ui/framework/ChildWidgets.h"

#include <QLabel>

namespace {

// %1 is the version.
constexpr const char16_t* kAboutFormat =
    u"Korvalt %1\n"
    u"Copyright \u00A9 2026 the Korvalt developers\n"
    u"\n"
    u"This program comes with ABSOLUTELY NO WARRANTY. It is free software, licensed "
    u"GPL-3.0-or-later: you may redistribute it and/or modify it under the terms of the GNU "
    u"General Public License, version 3 or (at your option) any later version.\n"
    u"The licence text is in the file COPYING that comes with the program, and at "
    u"https://www.gnu.org/licenses/gpl-3.0.html\n"
    u"\n"
    u"For news and the most recent releases, see the README file that comes with the "
    u"program.";

} // namespace

AboutDialog::AboutDialog() : Dialog(QStringLiteral("About Korvalt"), DialogStyle::Ok) {
    label = makeLabel(client(), text());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Called again here because the label has only now been made.
    layOut();
}

void AboutDialog::layOut() {
    // Before the constructor has made the label there is nothing to place.
    if (label) {
        // Four units on each side, hence 8 off the width and the height.
        placeInUnits(label.get(), 4, 4, clientWidthUnits() - 8, clientHeightUnits() - 8);
    }
}

// Defined here, where QLabel is a complete type, as the unique_ptr needs it to delete the label.
AboutDialog::~AboutDialog() = default;

QString AboutDialog::text() {
    return QString::fromUtf16(kAboutFormat).arg(QString::fromLatin1(kVersion));
}

bool AboutDialog::canClose(int) {
    return true;
}

void AboutDialog::onNotify(const QObject*, int) {}

void AboutDialog::onCommand(int) {}
