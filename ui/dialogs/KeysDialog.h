// "Keys and gestures": a page of every command of the song window with its keys and the
// gesture that does the same, one row each, under the title-bar OK. The rows come from the
// window's command table, so the page shows what the keys do, never a copy of it.
#pragma once

#include "ui/framework/Dialog.h"

#include <QString>
#include <memory>
#include <vector>

class QFontMetrics;
class QTreeWidget;

class KeysDialog : public Dialog {
public:
    struct Row {
        QString command; // as the menu says it
        QString keys;    // "Ctrl+Z, Ctrl+Y"; empty for none
        QString gesture; // empty for none
    };

    explicit KeysDialog(std::vector<Row> rows);
    ~KeysDialog() override;

    // Always true: the title-bar OK ends the dialog.
    bool canClose(int result) override;
    void onNotify(const QObject* from, int code) override;
    void onCommand(int id) override;
    void layOut() override;

    QTreeWidget* table() const { return list.get(); }
    const std::vector<Row>& rows() const { return shown; }

    // The keys, and the gesture on a line of its own.
    static QString keysAndGesture(const Row& row);
    // The text broken at spaces into lines no wider than the width (pixels), its own line
    // breaks kept; a word wider than that stays whole on its line.
    static QString wrapped(const QString& text, const QFontMetrics& metrics, int width);

private:
    std::vector<Row> shown;
    std::unique_ptr<QTreeWidget> list;
};
