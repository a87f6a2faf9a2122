// The product name, the version and the program's notices in one block of text, under the
// title-bar OK.
#pragma once

#include "KorvaltVersion.h"
#include "ui/framework/Dialog.h"

#include <memory>

class QLabel;

class AboutDialog : public Dialog {
public:
    static constexpr const char* kVersion = KORVALT_VERSION;

    AboutDialog();
    ~AboutDialog() override;

    // Always true: the title-bar OK ends the dialog.
    bool canClose(int result) override;
    void onNotify(const QObject* from, int code) override;
    void onCommand(int id) override;
    void layOut() override;

    // The whole text, lines separated by line feeds; the first is "Korvalt 0.0.6".
    static QString text();
    QLabel* aboutText() const { return label.get(); }

private:
    std::unique_ptr<QLabel> label;
};
