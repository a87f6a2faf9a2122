// libsndfile, loaded at its first use: it brings every codec it knows (FLAC, Ogg, Vorbis,
// Opus, MPEG) with it, which a run that writes plain WAV or only shows its usage never needs.
// The export's writer and the import's reader call it through this table.
#pragma once

#include <sndfile.h>
#include <string>

struct SoundFileLibrary {
    decltype(&sf_open_virtual) openVirtual = nullptr;
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error_number) errorNumber = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_write_short) writeShort = nullptr;
    decltype(&sf_write_int) writeInt = nullptr;
    decltype(&sf_readf_float) readfFloat = nullptr;

    // The library, loaded on the first call (from any thread, once); null when it cannot be,
    // with the reason in `why`.
    static const SoundFileLibrary* get(std::string& why);
};
