/*
 * Answers each request with the installed function when there is one, and otherwise runs a modal
 * Qt dialog set up from the request; the function is looked up at every call, so replacing it
 * affects the next request.
 */
#include "ui/framework/FileChooser.h"

#include "ui/framework/Screen.h"
#include "ui/framework/SwipeScrolling.h"

#include <QFileDialog>

namespace {

// Built at first use and empty until one is set, which chooseFiles takes as no answerer.
FileChooserAnswerer& answerer() {
    static FileChooserAnswerer instance;
    return instance;
}

} // namespace

void setFileChooserAnswerer(FileChooserAnswerer a) {
    answerer() = std::move(a);
}

QStringList chooseFiles(QWidget* owner, const FileChooserRequest& request) {
    if (answerer()) {
        return answerer()(request);
    }
    QFileDialog dialog(owner != nullptr ? owner->window() : &Screen::instance(), request.caption,
                       request.folder, request.filter);
    if (request.kind == FileChooserRequest::Kind::SaveFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Without this Qt would ask about an existing file too, and the user would answer twice.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.suggestedName.isEmpty()) {
            dialog.selectFile(request.suggestedName);
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
    }
    // Qt's own dialog (where the platform offers none): its lists scroll by swiping.
    swipescrolling::enableInside(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}
