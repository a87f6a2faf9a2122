/*
 * Presents one list of device-and-format entries as two boxes, devices and the chosen device's
 * formats. The list keeps the real selection: a choice in either box only sets the list's index,
 * and the list's signal then makes showSelection() refill the boxes. Row numbers of the list serve
 * as indexes into entries(), so both must have the same order. The showing flag marks changes made
 * by the code itself, which must not count as choices.
 */
#include "ui/dialogs/DeviceFormatChoice.h"

#include <QComboBox>
#include <algorithm>

DeviceFormatChoice::DeviceFormatChoice(QWidget* parent, QComboBox* entryList, Entries all)
    : list(entryList), entries(std::move(all)), devices(new QComboBox(parent)),
      formatsShown(new QComboBox(parent)) {
    devices->setToolTip(QStringLiteral("The device"));
    formatsShown->setToolTip(QStringLiteral("The device's format: channels, rate and bits"));
    QObject::connect(list, &QComboBox::currentIndexChanged, devices,
                     [this](int) { showSelection(); });
    QObject::connect(devices, &QComboBox::currentIndexChanged, devices,
                     [this](int item) { deviceChosen(item); });
    QObject::connect(formatsShown, &QComboBox::currentIndexChanged, formatsShown,
                     [this](int item) { formatChosen(item); });
    refresh();
}

QString DeviceFormatChoice::formatText(const DeviceFormat& entry) {
    const QString text = QString::fromStdU16String(entry.text);
    const QString name = QString::fromStdU16String(entry.name);
    return text.startsWith(name + u' ') ? text.mid(name.size() + 1) : text;
}

void DeviceFormatChoice::place(int x, int y, int width, int height) {
    const int gap = 4;
    // A width of 204 gives 200 * 11 / 20 = 110 for the devices and 90 for the formats.
    const int deviceWidth = std::max(0, (width - gap) * 11 / 20);
    devices->setGeometry(x, y, deviceWidth, height);
    formatsShown->setGeometry(x + deviceWidth + gap, y, std::max(0, width - deviceWidth - gap),
                              height);
}

void DeviceFormatChoice::setVisible(bool visible) {
    devices->setVisible(visible);
    formatsShown->setVisible(visible);
}

// Devices are told apart by id, so two with the same name both appear, in order of first
// appearance. Call it when the entries have changed.
void DeviceFormatChoice::refresh() {
    showing = true;
    devices->clear();
    std::vector<uint32_t> listed;
    for (const DeviceFormat& entry : entries()) {
        if (std::find(listed.begin(), listed.end(), entry.deviceId) == listed.end()) {
            listed.push_back(entry.deviceId);
            devices->addItem(QString::fromStdU16String(entry.name), entry.deviceId);
        }
    }
    devices->setPlaceholderText(list->placeholderText());
    showing = false;
    showSelection();
}

void DeviceFormatChoice::showSelection() {
    showing = true;
    const std::vector<DeviceFormat>& all = entries();
    const int selected = list->currentIndex();
    formatsShown->clear();
    // Also covers a list whose row has no entry.
    if (selected < 0 || static_cast<size_t>(selected) >= all.size()) {
        devices->setCurrentIndex(-1);
        formatsShown->setEnabled(false); // no device: no format to choose
        showing = false;
        return;
    }
    formatsShown->setEnabled(true);
    const uint32_t device = all[static_cast<size_t>(selected)].deviceId;
    devices->setCurrentIndex(devices->findData(device));
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].deviceId == device) {
            // The entry's index goes along as item data, so formatChosen() can hand it straight to
            // the list.
            formatsShown->addItem(formatText(all[i]), static_cast<int>(i));
        }
    }
    formatsShown->setCurrentIndex(formatsShown->findData(selected));
    showing = false;
}

void DeviceFormatChoice::deviceChosen(int item) {
    if (showing || item < 0) {
        return;
    }
    const std::vector<DeviceFormat>& all = entries();
    const auto device = devices->itemData(item).toUInt();
    // The format box still holds the previous device's formats here. Its text is looked for among
    // the new device's entries, and the first entry is taken when none matches.
    const QString format = formatsShown->currentText();
    int first = -1;
    int same = -1;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].deviceId != device) {
            continue;
        }
        if (first < 0) {
            first = static_cast<int>(i);
        }
        if (same < 0 && formatText(all[i]) == format) {
            same = static_cast<int>(i);
        }
    }
    list->setCurrentIndex(same >= 0 ? same : first);
}

void DeviceFormatChoice::formatChosen(int item) {
    if (!showing && item >= 0) {
        list->setCurrentIndex(formatsShown->itemData(item).toInt());
    }
}
