// The style of a touch screen: the application's style with every control at least
// FingerSizes::kTarget pixels high (buttons, fields, lists' combo boxes, check boxes, tabs,
// list rows) and larger check box indicators. The title strip's button and the lists' column
// headers keep their sizes. Installed at start-up when FingerSizes::active(). UI thread.
#pragma once

#include <QProxyStyle>

class FingerStyle : public QProxyStyle {
public:
    FingerStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // Installs it for the whole application when a touch screen is present.
    static void installIfTouch();
};
