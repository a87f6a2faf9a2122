// What the song window tells the user about its song and its devices, each in a message box of
// its own: what the load could not read, missing and unreadable takes, takes brought back after
// a crash, a full disk, a failed conversion or device, a missing device, a failed save. Some are
// told once (a take failure, the missing output) until forgotten. UI thread only.
#pragma once

#include "engine/transport/TransportListener.h"
#include "ui/framework/MessageBox.h"

#include <QString>
#include <cstddef>
#include <string>

class AudioDevice;
class QWidget;
class Song;

class SongNotices {
public:
    // `parent`: the window the boxes belong to. Both outlive this.
    SongNotices(QWidget* parent, const Song& song);

    // What the load of the project file could not read or use, and which take cannot be read.
    // True when the load lost something: a save would replace the file, so Save asks first.
    bool tellLoadProblems();
    // Once per take failure: a take that cannot be read plays as silence, and says why.
    void tellTakeFailure();
    // Which takes the song names that are missing or refused, each once.
    void tellMissingTakes();
    // `takes` takes of a recording cut short by a crash are back on their tracks.
    void tellRecovered(size_t takes);

    void tellDiskFull();
    void tellConversionFailed(const std::string& reason);
    void tellCacheUnusable(const std::string& reason);
    void tellDeviceFailed(TransportDevice device, const std::string& message);
    // Once, until forgetNoOutput: the song cannot be heard without an output device.
    void tellIfNoOutput(const AudioDevice& output);
    void forgetNoOutput() { toldNoOutput = false; }
    // Every time: a take of a silent input would hold nothing.
    void tellNoInput();
    void tellNoTakeFile();

    // The save failed; the song keeps its unsaved changes.
    void tellSaveFailed();
    // The save as `name` failed; this is still the song `current`.
    void tellSaveAsFailed(const QString& name, const QString& current);
    // Asks before saving over a file that could not be read completely: Save as, Yes or No.
    MessageBoxAnswer askSaveOverPartialFile();

private:
    void warn(const QString& text);

    QWidget* parent;
    const Song& song;
    std::string toldTakeFailure; // the last take failure told, as its message
    bool toldNoOutput = false;
};
