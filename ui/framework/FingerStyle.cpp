#include "ui/framework/FingerStyle.h"

#include "ui/framework/FingerSizes.h"

#include <QApplication>
#include <QComboBox>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

FingerStyle::FingerStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QSize FingerStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& size, const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // A control that a dialog places by its own dialog units keeps its size there, so that it
    // never covers the one below it; controls in layouts (the menu bar, rows of buttons), tabs
    // and list rows grow. A dialog laid out for fingers sizes its controls itself.
    const bool placed = widget != nullptr && widget->parentWidget() != nullptr &&
                        widget->parentWidget()->layout() == nullptr;
    // A combo box's drop-down rows are menu items measured for the box itself.
    const bool dropDownRow = type == CT_MenuItem && qobject_cast<const QComboBox*>(widget);
    if (placed && type != CT_TabBarTab && type != CT_ItemViewItem && !dropDownRow) {
        return s;
    }
    if (dropDownRow) {
        s.setHeight(std::max(s.height(), FingerSizes::kTarget));
        return s;
    }
    switch (type) {
    case CT_ToolButton:
        if (widget != nullptr && widget->objectName() == QLatin1String("TitleButton")) {
            break; // the title strip keeps its height
        }
        [[fallthrough]];
    case CT_PushButton:
    case CT_LineEdit:
    case CT_ComboBox:
    case CT_CheckBox:
    case CT_RadioButton:
    case CT_SpinBox:
    case CT_TabBarTab:
    case CT_ItemViewItem:
        s.setHeight(std::max(s.height(), FingerSizes::kTarget));
        break;
    default:
        break;
    }
    return s;
}

int FingerStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    switch (metric) {
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
        return std::max(FingerSizes::kGap, QProxyStyle::pixelMetric(metric, option, widget));
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int FingerStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_Menu_Scrollable) {
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void FingerStyle::installIfTouch() {
    if (FingerSizes::active()) {
        QApplication::setStyle(new FingerStyle); // the application owns it
    }
}
