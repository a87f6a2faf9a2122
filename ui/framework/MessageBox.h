// Every message box of the program goes through here, with its text, caption, icon and
// buttons, so that tests can answer them.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

enum class MessageBoxIcon { Information, Warning, Error, Question };
// SaveYesNo: Save, Yes and No, with No the default (what Return answers). SaveAsYesNo: "Save
// song as...", Yes and No, with No the default. ShowFolderOk: "Show folder" and OK, with OK the
// default.
enum class MessageBoxButtons { Ok, OkCancel, YesNo, SaveYesNo, SaveAsYesNo, ShowFolderOk };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No, Save, SaveAs, ShowFolder };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MessageBoxIcon icon = MessageBoxIcon::Information;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
};

// Shows a modal message box over the owner (or the screen) and returns the answer. Closing
// it without a button answers Cancel, or No for a question with Yes and No.
MessageBoxAnswer showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                MessageBoxIcon icon, MessageBoxButtons buttons);

// The box showMessageBox shows, not yet shown (for pictures of it).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const MessageBoxRequest& request);

// Tests answer message boxes instead of a user; an empty function restores the real boxes.
using MessageBoxAnswerer = std::function<MessageBoxAnswer(const MessageBoxRequest&)>;
void setMessageBoxAnswerer(MessageBoxAnswerer answerer);
