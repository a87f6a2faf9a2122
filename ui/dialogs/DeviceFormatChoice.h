// An input or an output of the settings shown as two choices: the device, then one of its
// formats. Behind them stays the one list of device-and-format entries (hidden), whose
// selection index is what the settings store: choosing a device selects its entry of the
// format shown before (its first where it has none such), choosing a format selects that
// entry, and a selection made on the list shows in the two. UI thread only.
#pragma once

#include "device/DeviceFormat.h"

#include <QString>
#include <functional>
#include <vector>

class QComboBox;
class QWidget;

class DeviceFormatChoice {
public:
    using Entries = std::function<const std::vector<DeviceFormat>&()>;

    // The two lists are made as children of `parent`, which deletes them; `list` is not owned
    // and must outlive this.
    DeviceFormatChoice(QWidget* parent, QComboBox* list, Entries entries);

    QComboBox* deviceList() const { return devices; }
    QComboBox* formatList() const { return formatsShown; }
    // The two side by side across the width (pixels), the device's the wider.
    void place(int x, int y, int width, int height);
    void setVisible(bool visible);
    // Both lists anew from the entries and the list's selection (after a fill or a rescan).
    void refresh();

private:
    // The format's words of an entry: its text after the device's name.
    static QString formatText(const DeviceFormat& entry);
    void showSelection();
    void deviceChosen(int item);
    void formatChosen(int item);

    QComboBox* list;
    Entries entries;
    QComboBox* devices;
    QComboBox* formatsShown;
    bool showing = false; // the two are being filled from the list: no choice of the user's
};
