// Hears every change of a song: each edit applied (also when redone) or reverted (undone), and
// each change of whether the song has unsaved changes (an edit, an undo, a save). Called on the
// UI thread after the song has changed; a listener must not apply edits from inside a call.
#pragma once

class SongEdit;

class SongListener {
public:
    virtual ~SongListener() = default;
    virtual void onEditApplied(const SongEdit& edit) = 0;
    virtual void onEditReverted(const SongEdit& edit) = 0;
    virtual void onModifiedChanged(bool modified) = 0;
};
