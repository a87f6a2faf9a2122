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

    // Whether an edit makes a step of its own or may join the newest one (typing into a field:
    // one step until the field loses focus). Withdrawable: a new step that withdrawNewest can
    // take back whole, bringing back the redo stack it replaced (the first change typed into a
    // field, which Escape takes back).
    enum class Step { New, JoinNewest, Withdrawable };

    // Applies the edit and puts it on the undo stack; the redo stack goes (and with it a clean
    // mark that stood in it). False, and nothing changes, for no edit. JoinNewest: the edit
    // joins the newest step instead when that step absorbs it (SongEdit::absorbs), nothing
    // is to redo and the song was not saved at that step; listeners hear the newest step
    // applied. Otherwise it makes a new step.
    bool apply(std::unique_ptr<SongEdit> edit, Step step = Step::New);
    bool canUndo() const { return !done.empty(); }
    bool canRedo() const { return !undone.empty(); }
    // Reverts the newest applied edit, or applies the newest reverted one again. False when
    // there is none.
    bool undo();
    bool redo();
    // Reverts the newest step and forgets it, and the redo stack and clean mark are as before
    // it was applied, as if it had never been: only while it is the newest Withdrawable step
    // and nothing else (another step, undo, redo, a save, clear) came after it. False, and
    // nothing changes, otherwise. Listeners hear it reverted.
    bool withdrawNewest();
    size_t undoCount() const { return done.size(); }
    size_t redoCount() const { return undone.size(); }
    // The step that undo would revert, or redo apply again; none when there is none.
    const SongEdit* nextUndo() const { return done.empty() ? nullptr : done.back().get(); }
    const SongEdit* nextRedo() const { return undone.empty() ? nullptr : undone.back().get(); }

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
    // Moves the newest edit of `from` onto `to`, applying it (redo) or reverting it (undo),
    // and tells the listeners. False when `from` is empty.
    bool step(std::vector<std::unique_ptr<SongEdit>>& from,
              std::vector<std::unique_ptr<SongEdit>>& to, bool forward);

    // The newest step may no longer be withdrawn; the redo stack it replaced goes.
    void endWithdrawable();

    Song& song;
    std::vector<std::unique_ptr<SongEdit>> done;   // the newest last
    std::vector<std::unique_ptr<SongEdit>> undone; // the newest reverted last
    size_t cleanAt = 0;                            // done.size() at the mark, or kNoMark
    std::vector<SongListener*> listeners;
    // While the newest step is withdrawable: the redo stack and clean mark from before it.
    bool withdrawable = false;
    std::vector<std::unique_ptr<SongEdit>> undoneBefore;
    size_t cleanAtBefore = 0;
};
