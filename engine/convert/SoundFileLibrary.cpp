#include "engine/convert/SoundFileLibrary.h"

#include "engine/convert/LoadedLibrary.h"

namespace {

struct Loaded {
    Loaded() : library(KORVALT_SNDFILE_SONAME) {
        table.openVirtual = library.function<decltype(table.openVirtual)>("sf_open_virtual");
        table.openFd = library.function<decltype(table.openFd)>("sf_open_fd");
        table.close = library.function<decltype(table.close)>("sf_close");
        table.command = library.function<decltype(table.command)>("sf_command");
        table.strerror = library.function<decltype(table.strerror)>("sf_strerror");
        table.errorNumber = library.function<decltype(table.errorNumber)>("sf_error_number");
        table.error = library.function<decltype(table.error)>("sf_error");
        table.writeShort = library.function<decltype(table.writeShort)>("sf_write_short");
        table.writeInt = library.function<decltype(table.writeInt)>("sf_write_int");
        table.readfFloat = library.function<decltype(table.readfFloat)>("sf_readf_float");
    }
    LoadedLibrary library;
    SoundFileLibrary table;
};

} // namespace

const SoundFileLibrary* SoundFileLibrary::get(std::string& why) {
    static Loaded loaded; // thread-safe once
    if (loaded.library.failed()) {
        why = loaded.library.error();
        return nullptr;
    }
    return &loaded.table;
}
