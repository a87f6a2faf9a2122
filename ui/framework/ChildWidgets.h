// Helpers for the child widgets that dialogs and controls place in dialog units: labels,
// edit boxes and lists, as the handheld's STATIC, EDIT and COMBOBOX windows were.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QWidget;

// Gives the widget its place, converting each dialog unit value to pixels, and shows it.
void placeInUnits(QWidget* widget, int x, int y, int width, int height);

// A label of plain text: no mnemonics, no markup, '&' shown as it is.
std::unique_ptr<QLabel> makeLabel(QWidget* parent, const QString& text);

// Lets a label grow to show its whole text where the font is wider than the layout expects,
// but never past the given x in dialog units (where the next widget begins).
void widenToText(QLabel* label, int rightLimitUnits);

// An edit box that takes decimal digits only, as the handheld's number edits did.
void acceptDigitsOnly(QLineEdit* edit);

// Calls `done` when Return or Enter is pressed in the edit box and `restore` when Escape is;
// both keys are then the box's own, so they reach neither the dialog (OK, close) nor the
// window's commands. The watcher lives as long as the edit.
void onEditKeys(QLineEdit* edit, std::function<void()> done, std::function<void()> restore);
