// "Import audio..." and files dropped on the song window: each file becomes a new take of the
// song (ImportWorker, on a worker thread) in the format the song records in, and the session
// puts a segment of it onto a track, one undoable step "Import" each. A long file shows its
// progress with a Cancel; a file that cannot be imported is said to be so, naming it and why,
// and changes nothing. UI thread.
#pragma once

#include "core/TimeTicks.h"
#include "engine/import/AudioImport.h"

#include <QStringList>
#include <functional>

class ImportProgressDialog;
class QWidget;
class SongSession;
class Track;

class AudioImporter {
public:
    // How long an import runs before its progress shows (milliseconds): a short file comes in
    // without a page flashing up.
    static constexpr int kDefaultProgressDelayMs = 300;

    // The session must outlive the importer; messages show over `owner`.
    AudioImporter(QWidget* owner, SongSession& session);

    // Where the files go: one after the other onto one track, or each onto a new track of its
    // own, all at the position (files dropped below the last lane).
    enum class Placement { OneAfterAnother, EachOnANewTrack };

    // Imports the files one after the other, the first at `position`, each next where the one
    // before ends: onto `track`, or, with none, onto a new track named after the first file;
    // or, EachOnANewTrack, each at `position` onto a new track named after it. A cancel stops
    // the files still to come. What could not be imported is said once at the end, naming it
    // and why, and with several files also what went in. Returns the last track segments went
    // to; none when no file came in.
    Track* importFiles(const QStringList& paths, Track* track, TimeTicks position,
                       Placement placement = Placement::OneAfterAnother);

    // For tests: the delay before the progress shows (0: at once), and a function that hears
    // every progress the page shows (it may press the page's Cancel, or take its picture).
    static void setProgressDelay(int milliseconds);
    using ProgressObserver = std::function<void(ImportProgressDialog& page)>;
    static void setProgressObserver(ProgressObserver observer);

private:
    // One file; false when the user cancelled. `track` is filled when a new track was made;
    // `why` says why the file did not come in (empty when it did).
    bool importOne(const QString& path, Track*& track, TimeTicks& position, QString& why);
    // What went in (file names) and what did not (names and why), in one message.
    void tell(const QStringList& imported, const QList<std::pair<QString, QString>>& refused) const;

    QWidget* owner;
    SongSession& session;
};
