// A dialog that holds controls under test as the song window holds them, shown on the screen
// as if it ran, so that the controls' widgets take keys and clicks.
#pragma once

#include "ui/framework/Dialog.h"
#include "ui/framework/Screen.h"

class HostDialog : public Dialog {
public:
    HostDialog() : Dialog("Korvalt", DialogStyle::Close) { Screen::instance().push(this); }
    ~HostDialog() override { Screen::instance().pop(this); }
    bool canClose(int) override { return true; }
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
};
