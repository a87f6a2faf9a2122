// A dialog that ends when asked and does nothing else: a parent for controls under test, or a
// stand-in for the song window.
#pragma once

#include "ui/framework/Dialog.h"

#include <QString>

class PlainDialog : public Dialog {
public:
    explicit PlainDialog(const QString& title = "Song") : Dialog(title, DialogStyle::Close) {}
    bool canClose(int) override { return true; }
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
};
