/*
 * Shows how far an import has come and lets the user cancel it. The importing code drives it
 * through showProgress and finish; closing and the Cancel softkey both lead to cancel, which
 * passes the request on once. The dialog stays open until finish is called, also after a cancel.
 */
#include "ui/dialogs/ImportProgressDialog.h"

#include "ui/framework/ChildWidgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

// The bar counts in tenths of a per cent.
constexpr int kBarSteps = 1000;

} // namespace

ImportProgressDialog::ImportProgressDialog(const QString& fileName, std::function<void()> onCancel)
    : Dialog(QStringLiteral("Import audio"), DialogStyle::Close),
      cancelImport(std::move(onCancel)) {
    label = makeLabel(client(), "Importing " + fileName + " ...");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar = std::make_unique<QProgressBar>(client());
    bar->setRange(0, kBarSteps);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat(QStringLiteral("%p%"));
    setActionLabel("Cancel");
    layOut();
}

ImportProgressDialog::~ImportProgressDialog() = default;

void ImportProgressDialog::layOut() {
    if (!bar) {
        return;
    }
    const int w = clientWidthUnits();
    placeInUnits(label.get(), 4, 8, w - 8, 24);
    placeInUnits(bar.get(), 4, 36, w - 8, 12);
}

bool ImportProgressDialog::canClose(int) {
    if (!finished) {
        cancel();
    }
    return finished;
}

void ImportProgressDialog::onCommand(int id) {
    if (id == kActionSoftkey) {
        cancel();
    }
}

void ImportProgressDialog::cancel() {
    if (cancelling || finished) {
        return;
    }
    // Set before the callback runs, so that a second request, even one made from inside it, does
    // nothing.
    cancelling = true;
    label->setText("Cancelling ...");
    actionSoftkey()->setEnabled(false);
    if (cancelImport) {
        cancelImport();
    }
}

void ImportProgressDialog::showProgress(uint64_t done, uint64_t total) {
    if (total > 0) {
        // Limited to the total: 150 of 100 shows 1000 steps, a full bar. An unknown total of 0
        // leaves the bar as it is.
        bar->setValue(static_cast<int>(std::min<uint64_t>(done, total) * kBarSteps / total));
    }
}

void ImportProgressDialog::finish() {
    // Before end, since canClose agrees only once this is set.
    finished = true;
    end(0);
}
