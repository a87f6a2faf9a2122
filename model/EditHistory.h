// The edits of one song, in the order they were applied: an undo stack, a redo stack and the
// clean mark, the place in the history that the project file was last saved at. Every change
// of the song goes through `apply`; loading a project file goes around it. The song has
// unsaved changes exactly while the history is not at the clean mark. UI thread only.
#pragma once

#include "model/SongEdit.h"

#include <cstddef>
#include <memory>
#include <vector>

class Song;
class SongListener;

class EditHistory {
public:
    explicit EditHistory(Song& song);
    // Destroys the edits without telling anyone.
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // Applies the edit and puts it on the undo stack; the redo stack goes (and with it a clean
    // mark that stood in it). False, and nothing changes, for no edit.
    bool apply(std::unique_ptr<SongEdit> edit);
    bool canUndo() const { return !done.empty(); }
    bool canRedo() const { return !undone.empty(); }
    // Reverts the newest applied edit, or applies the newest reverted one again. False when
    // there is none.
    bool undo();
    bool redo();
    size_t undoCount() const { return done.size(); }
    size_t redoCount() const { return undone.size(); }

    // True while the song is as the project file last saved (or loaded) holds it.
    bool isClean() const { return cleanAt == done.size(); }
    // The song is as the project file holds it now: after a successful save.
    void markClean();
    // No place in the history is as the project file holds it any more: the song changed
    // outside the history.
    void forgetClean();
    // Drops both stacks; a clean history stays clean, one with unsaved changes stays so.
    void clear();

    // Listeners are not owned; a listener is heard once however often it was added.
    void addListener(SongListener* listener);
    void removeListener(SongListener* listener);

private:
    static constexpr size_t kNoMark = static_cast<size_t>(-1);
    void tellModified(bool wasClean);

    Song& song;
    std::vector<std::unique_ptr<SongEdit>> done;   // the newest last
    std::vector<std::unique_ptr<SongEdit>> undone; // the newest reverted last
    size_t cleanAt = 0;                            // done.size() at the mark, or kNoMark
    std::vector<SongListener*> listeners;
};
