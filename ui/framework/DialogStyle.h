// Chooses a dialog's title-bar button and what its action softkey starts as.
#pragma once

#include <cstdint>

enum class DialogStyle : int32_t {
    Ok = 0,       // title-bar OK; action softkey empty and grayed unless labelled
    Close = 1,    // title-bar close; action softkey empty and grayed unless labelled
    OkCancel = 2, // title-bar OK; action softkey "Cancel", which asks to end with result 1
};
