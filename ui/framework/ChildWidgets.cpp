#include "ui/framework/ChildWidgets.h"

#include "platform/core/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>

void placeInUnits(QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                        unitsToPixelsY(height));
    widget->show();
}

std::unique_ptr<QLabel> makeLabel(QWidget* parent, const QString& text) {
    auto label = std::make_unique<QLabel>(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void acceptDigitsOnly(QLineEdit* edit) {
    // Parented to the edit, which deletes it.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void widenToText(QLabel* label, int rightLimitUnits) {
    const int wanted = label->sizeHint().width();
    const int limit = unitsToPixelsX(rightLimitUnits) - label->x();
    if (label->width() < wanted) {
        label->resize(std::min(wanted, limit), label->height());
    }
}
