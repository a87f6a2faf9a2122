// The style of a touch screen: the application's style with the controls that layouts place
// (the menu bar's softkeys and buttons, rows of buttons, combo boxes and fields in layouts),
// tabs, list rows and combo boxes' drop-down rows at least FingerSizes::kTarget pixels high,
// with layouts' gaps at least FingerSizes::kGap. A control a dialog places by dialog units
// keeps its size; the title strip's button and the lists' column headers keep theirs.
// Installed at start-up when FingerSizes::active(). UI thread.
#pragma once

#include <QProxyStyle>

class FingerStyle : public QProxyStyle {
public:
    FingerStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    // A menu taller than a phone's screen scrolls, so that its last items can be reached.
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    // Installs it for the whole application when a touch screen is present.
    static void installIfTouch();
};
