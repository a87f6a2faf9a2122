/*
 * Puts a question for text to the installed answerer if there is one, else to a modal
 * QInputDialog.
 */
#include "ui/framework/TextQuestion.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {

TextAnswerer& answerer() {
    static TextAnswerer instance;
    return instance;
}

} // namespace

void setTextAnswerer(TextAnswerer a) {
    answerer() = std::move(a);
}

std::optional<QString> askForText(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text) {
    if (answerer()) {
        return answerer()(label, text);
    }
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    // The flag tells a cancel from an accepted empty line, which comes back as an empty string.
    if (!ok) {
        return std::nullopt;
    }
    return answer;
}
