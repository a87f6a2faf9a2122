/*
 * Builds modal message boxes from a request and turns the button pressed into a MessageBoxAnswer.
 * showMessageBox first offers the request to the answerer, if one is set, and only without one
 * makes a box and runs it. makeMessageBox chooses the buttons, and showMessageBox later recognises
 * the two custom-labelled ones by their roles, so the two functions must be changed together.
 */
#include "ui/framework/MessageBox.h"

#include "ui/framework/Screen.h"

#include <QMessageBox>

namespace {

MessageBoxAnswerer& answerer() {
    static MessageBoxAnswerer instance;
    return instance;
}

QMessageBox::Icon qtIcon(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The window a box goes over: its owner's, once that is shown; else the screen. A window still
// being made (a song window telling what it found as it opens) is not shown yet, and a Wayland
// compositor shows no box over it: the program would wait on a box that nobody sees.
QWidget* parentFor(QWidget* owner) {
    // The owner may be a control inside a window, so its top-level window is tested and used as
    // the parent.
    if (owner != nullptr && owner->window()->isVisible()) {
        return owner->window();
    }
    return &Screen::instance();
}

} // namespace

void setMessageBoxAnswerer(MessageBoxAnswerer a) {
    answerer() = std::move(a);
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const MessageBoxRequest& request) {
    auto box = std::make_unique<QMessageBox>(qtIcon(request.icon), request.caption, request.text,
                                             QMessageBox::NoButton, parentFor(owner));
    // The escape button is what Esc or closing the window counts as, so each set names the answer
    // that results from it.
    switch (request.buttons) {
    case MessageBoxButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case MessageBoxButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case MessageBoxButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        break;
    case MessageBoxButtons::SaveYesNo:
        box->setStandardButtons(QMessageBox::Save | QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        break;
    case MessageBoxButtons::SaveAsYesNo:
        // A button with its own label has no StandardButton value. AcceptRole marks it for
        // showMessageBox; Yes and No have other roles.
        box->addButton(QStringLiteral("Save song as..."), QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Yes);
        box->addButton(QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        break;
    case MessageBoxButtons::ShowFolderOk:
        // ActionRole tells this button from OK, which has AcceptRole.
        box->addButton(QStringLiteral("Show folder"), QMessageBox::ActionRole);
        box->addButton(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    }
    return box;
}

MessageBoxAnswer showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                MessageBoxIcon icon, MessageBoxButtons buttons) {
    const MessageBoxRequest request{text, caption, icon, buttons};
    // Answered before makeMessageBox is called, so no box is built and parentFor does not create
    // the screen.
    if (answerer()) {
        return answerer()(request);
    }
    const std::unique_ptr<QMessageBox> box = makeMessageBox(owner, request);
    const int answer = box->exec();
    // For a custom button exec's result is no StandardButton, so its role decides. The role alone
    // is not enough: Save and OK have AcceptRole too, hence the test of `buttons` as well.
    if (buttons == MessageBoxButtons::SaveAsYesNo && box->clickedButton() != nullptr &&
        box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole) {
        return MessageBoxAnswer::SaveAs;
    }
    if (buttons == MessageBoxButtons::ShowFolderOk && box->clickedButton() != nullptr &&
        box->buttonRole(box->clickedButton()) == QMessageBox::ActionRole) {
        return MessageBoxAnswer::ShowFolder;
    }
    switch (answer) {
    case QMessageBox::Ok:
        return MessageBoxAnswer::Ok;
    case QMessageBox::Yes:
        return MessageBoxAnswer::Yes;
    case QMessageBox::No:
        return MessageBoxAnswer::No;
    case QMessageBox::Save:
        return MessageBoxAnswer::Save;
    default:
        // Cancel has no case above, so pressing it in an OkCancel box arrives here and gives
        // Cancel.
        return buttons == MessageBoxButtons::YesNo || buttons == MessageBoxButtons::SaveYesNo ||
                       buttons == MessageBoxButtons::SaveAsYesNo
                   ? MessageBoxAnswer::No
                   : MessageBoxAnswer::Cancel;
    }
}
