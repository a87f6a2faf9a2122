// Shows a folder in the desktop's file manager, through the desktop's URL handler
// (QDesktopServices); tests look instead, so that no file manager starts.
#pragma once

#include <QString>
#include <functional>

void showFolder(const QString& folder);

// Tests take the folder instead; an empty function restores the desktop's handler.
void setFolderShower(std::function<void(const QString& folder)> shower);
