// Edits the song's tempo (beats per minute) and time signature (beats per measure over beat
// note type). Writes into the song only when accepted with valid values.
#pragma once

#include "ui/framework/Dialog.h"

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class Song;

class SongPropertiesDialog : public Dialog {
public:
    // The tempos accepted; a tempo past 999 is no use and the measure strip cannot draw it.
    static constexpr int32_t kMinTempo = 1;
    static constexpr int32_t kMaxTempo = 999;

    // Filled from the song; each list selects the entry equal to the song's value, or none.
    explicit SongPropertiesDialog(Song* song);
    ~SongPropertiesDialog() override;

    // Result 0 (OK): refuses a tempo outside kMinTempo..kMaxTempo with a message box and
    // stays open; otherwise writes the tempo and the selected list values into the song.
    // Result 1 (Cancel) writes nothing.
    bool canClose(int result) override;
    void onNotify(const QObject* from, int code) override;
    void onCommand(int id) override;

    QLineEdit* tempoEdit() const { return tempo.get(); }
    QComboBox* beatsList() const { return beats.get(); }
    QComboBox* noteList() const { return note.get(); }

    // The labels and the tempo edit take the width.
    void layOut() override;

private:
    // On a touch screen: labels above, the edit and the lists a finger high, a gap apart.
    void layOutForFingers();

    Song* song; // not owned
    // Declared in creation order, so they are destroyed the note list first; the labels go
    // with the dialog's window.
    std::unique_ptr<QLineEdit> tempo;
    std::unique_ptr<QComboBox> beats;
    std::unique_ptr<QComboBox> note;
    QLabel* tempoLabel = nullptr;     // owned by the client area
    QLabel* signatureLabel = nullptr; // owned by the client area
    QLabel* separator = nullptr;      // owned by the client area
};
