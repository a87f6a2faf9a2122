// What reaches a dialog from its own widgets: menu items, softkeys, the title-bar button and
// the notifications of child controls. Dialog::dispatch turns one into a virtual operation.
#pragma once

class QObject;

// The dialog's command identifiers.
constexpr int kActionSoftkey = 100; // the left softkey
constexpr int kIdOk = 1;            // the title-bar OK
constexpr int kIdCancel = 2;        // the title-bar close

// Notification codes the controls report, with the values the dialogs expect.
constexpr int kCodeClicked = 0;          // a button or menu command
constexpr int kCodeTitleButton = 0x1000; // any non-zero code: the title-bar button
constexpr int kEditChange = 768;         // an edit's text changed
constexpr int kTabSelChange = -551;      // a tab bar's selection changed

// The document list's notifications.
constexpr int kDocumentActivated = 11000; // a project was tapped: open it
constexpr int kDocumentDeleting = 11006;  // a project is about to be deleted; its path is
                                          // still selected and the file still there

struct DialogMessage {
    enum class Kind {
        Command, // a command: id, code and the sending control (none for menu items)
        Notify,  // a child's notification: its sender and code
    };
    Kind kind = Kind::Command;
    const QObject* from = nullptr;
    int id = 0;
    int code = 0;
};
