/*
 * Ownership of the edits moves between the done and undone vectors; the clean mark is a length of
 * done, so undo and redo reach or leave it with no bookkeeping. A change notes whether the history
 * was clean, ends or uses the withdrawable step, runs the edit on the song, tells the listeners,
 * and last lets tellModified compare clean before with clean after. While a step is withdrawable,
 * undoneBefore and cleanAtBefore hold what withdrawNewest puts back.
 */
#include "model/EditHistory.h"

#include "model/SongListener.h"

#include <algorithm>

EditHistory::EditHistory(Song& owner) : song(owner) {}

EditHistory::~EditHistory() = default;

bool EditHistory::apply(std::unique_ptr<SongEdit> edit, Step step) {
    if (!edit) {
        return false;
    }
    // A join leaves done.size() as it was, so joining at the clean mark would still count as clean
    // though the song changed. Withdrawable is not touched either: a withdraw after several joins
    // reverts them all with the one step.
    if (step == Step::JoinNewest && !done.empty() && undone.empty() && cleanAt != done.size() &&
        done.back()->absorbs(*edit)) {
        // The newest step keeps what it reverts to; the joining edit has nothing left to do.
        edit->apply(song);
        edit.reset();
        for (SongListener* listener : listeners) {
            listener->onEditApplied(*done.back());
        }
        return true;
    }
    const bool wasClean = isClean();
    endWithdrawable();
    if (step == Step::Withdrawable) {
        // Kept aside, not destroyed, until the step can no longer be withdrawn.
        withdrawable = true;
        // Noted before the check below can drop the mark. With 3 edits done and the mark at 5,
        // cleanAt becomes kNoMark here, yet a withdraw brings back 5 and two redos are clean
        // again.
        cleanAtBefore = cleanAt;
        undoneBefore = std::move(undone);
        undone.clear();
    }
    // With 2 edits done and the mark at 4, two new edits would make the size 4 again and pass for
    // the saved state.
    if (cleanAt != kNoMark && cleanAt > done.size()) {
        cleanAt = kNoMark; // the saved state was among the reverted edits, which go now
    }
    // The newest reverted edit goes first: an older one may hold what a newer one names.
    while (!undone.empty()) {
        undone.pop_back();
    }
    edit->apply(song);
    done.push_back(std::move(edit));
    for (SongListener* listener : listeners) {
        listener->onEditApplied(*done.back());
    }
    tellModified(wasClean);
    return true;
}

bool EditHistory::undo() {
    endWithdrawable();
    return step(done, undone, false);
}

bool EditHistory::redo() {
    endWithdrawable();
    return step(undone, done, true);
}

bool EditHistory::withdrawNewest() {
    if (!withdrawable || done.empty()) {
        return false;
    }
    withdrawable = false;
    const bool wasClean = isClean();
    std::unique_ptr<SongEdit> edit = std::move(done.back());
    done.pop_back();
    edit->revert(song);
    for (SongListener* listener : listeners) {
        listener->onEditReverted(*edit);
    }
    // The withdrawn edit goes onto neither stack, so it cannot be redone.
    edit.reset();
    undone = std::move(undoneBefore);
    undoneBefore.clear();
    cleanAt = cleanAtBefore;
    tellModified(wasClean);
    return true;
}

void EditHistory::endWithdrawable() {
    withdrawable = false;
    // The newest reverted edit goes first, as in apply.
    while (!undoneBefore.empty()) {
        undoneBefore.pop_back();
    }
}

bool EditHistory::step(std::vector<std::unique_ptr<SongEdit>>& from,
                       std::vector<std::unique_ptr<SongEdit>>& to, bool forward) {
    if (from.empty()) {
        return false;
    }
    const bool wasClean = isClean();
    std::unique_ptr<SongEdit> edit = std::move(from.back());
    from.pop_back();
    if (forward) {
        edit->apply(song);
    } else {
        edit->revert(song);
    }
    to.push_back(std::move(edit));
    for (SongListener* listener : listeners) {
        if (forward) {
            listener->onEditApplied(*to.back());
        } else {
            listener->onEditReverted(*to.back());
        }
    }
    tellModified(wasClean);
    return true;
}

// Withdrawing ends here because it would put back the mark from before this save.
void EditHistory::markClean() {
    endWithdrawable();
    const bool wasClean = isClean();
    cleanAt = done.size();
    tellModified(wasClean);
}

void EditHistory::forgetClean() {
    endWithdrawable();
    const bool wasClean = isClean();
    cleanAt = kNoMark;
    tellModified(wasClean);
}

// Edits go in the reverse of the order they were applied: the redo stack first, then the done ones
// from the newest. Nobody is told, since clean or modified stays as it was.
void EditHistory::clear() {
    endWithdrawable();
    const bool clean = isClean();
    while (!undone.empty()) {
        undone.pop_back();
    }
    while (!done.empty()) {
        done.pop_back();
    }
    cleanAt = clean ? 0 : kNoMark;
}

void EditHistory::addListener(SongListener* listener) {
    if (listener != nullptr &&
        std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

// The notifying loops walk this vector in place, so a listener must not be added or removed from
// inside a listener's call.
void EditHistory::removeListener(SongListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void EditHistory::tellModified(bool wasClean) {
    if (wasClean == isClean()) {
        return;
    }
    for (SongListener* listener : listeners) {
        listener->onModifiedChanged(!isClean());
    }
}
