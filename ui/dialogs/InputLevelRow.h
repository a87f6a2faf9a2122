// The "Input level:" row of the settings dialog: the live level of the chosen input, so that
// the level can be set before recording. Only while the row shows (the "Audio setup" tab of a
// running dialog) does it listen to the input, through an InputMonitor of its own; hidden (the
// other tab, the dialog closed) or destroyed, it closes the input again, and a new choice of
// input closes the old one before the new one opens. An input that a recording is using is
// never opened a second time: the row shows the recording's own level instead.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class InputDevice;
class InputMonitor;
class LevelMeter;
class LevelMeterView;
class QLabel;

class InputLevelRow : public QWidget {
public:
    // Opens the input chosen now; null when none is chosen.
    using OpenInput = std::function<std::unique_ptr<InputDevice>()>;
    // The level of the input while a recording uses it; null otherwise.
    using RecordingLevel = std::function<LevelMeter*()>;

    InputLevelRow(QWidget* parent, OpenInput openInput);
    ~InputLevelRow() override;

    void setRecordingLevel(RecordingLevel level) { recordingLevel = std::move(level); }
    // The choice of input changed: while listening, the old input closes and the new opens.
    void inputChanged();
    // Closes the input and opens none until resume (the devices are scanned meanwhile, which
    // the host does only while no stream is open); resume listens again if the row shows.
    void suspend();
    void resume();
    // Listening to an input of its own now.
    bool isListening() const { return monitor != nullptr; }

    // The label's text in full and a meter beside it.
    QSize sizeHint() const override;

    QLabel* label() const { return caption; }
    LevelMeterView* meterView() const { return meter; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void listen();
    void stopListening();

    OpenInput openInput;
    RecordingLevel recordingLevel;
    QLabel* caption = nullptr; // owned by the row, as Qt children are
    LevelMeterView* meter = nullptr;
    std::unique_ptr<InputMonitor> monitor;
    bool listenPending = false;
    bool showing = false; // between a show and a hide event
    bool suspended = false;
};
