// The page an import shows while a long file comes in: the file's name, a progress bar and
// the action softkey "Cancel" (the title-bar close cancels too). It ends when told the import
// has finished, never before: a cancel asks the import to stop and waits for it to say so.
#pragma once

#include "ui/framework/Dialog.h"

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

class ImportProgressDialog : public Dialog {
public:
    // `fileName` is shown as it is; `onCancel` asks the import to stop.
    ImportProgressDialog(const QString& fileName, std::function<void()> onCancel);
    ~ImportProgressDialog() override;

    // Only once finished; before that an end asks the import to stop.
    bool canClose(int result) override;
    void onNotify(const QObject*, int) override {}
    // The action softkey cancels.
    void onCommand(int id) override;
    void layOut() override;

    // Frames of the file read, of all of them.
    void showProgress(uint64_t done, uint64_t total);
    // The import has ended, however it ended: the dialog ends (or will not run).
    void finish();
    bool isCancelling() const { return cancelling; }

    QLabel* fileLabel() const { return label.get(); }
    QProgressBar* progressBar() const { return bar.get(); }

private:
    void cancel();

    std::function<void()> cancelImport;
    bool finished = false;
    bool cancelling = false;
    std::unique_ptr<QLabel> label;
    std::unique_ptr<QProgressBar> bar;
};
