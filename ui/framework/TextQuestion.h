// Every question for a line of text (a marker's new name) runs through here, so that tests can
// answer it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Asks for a line of text under the title and label, starting from `text`; none when the
// user cancels.
std::optional<QString> askForText(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text);

// Tests answer instead of a user (none: cancel); an empty function restores the real question.
using TextAnswerer =
    std::function<std::optional<QString>(const QString& label, const QString& text)>;
void setTextAnswerer(TextAnswerer answerer);
