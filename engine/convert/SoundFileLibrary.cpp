/*
 * Fills one process-wide table of libsndfile functions on the first call of get. The outcome is
 * kept: after a failed load, later calls return null too, without another try.
 */
#include "engine/convert/SoundFileLibrary.h"

#include "engine/convert/LoadedLibrary.h"

const SoundFileLibrary* SoundFileLibrary::get(std::string& why) {
    static const LoadedTable<SoundFileLibrary> loaded(
        KORVALT_SNDFILE_SONAME, [](LoadedLibrary& library, SoundFileLibrary& table) {
            // The pointer's type comes from the table's field and dlsym cannot check it, so each
            // field must match the signature of the function named.
            library.bind(table.openVirtual, "sf_open_virtual");
            library.bind(table.openFd, "sf_open_fd");
            library.bind(table.close, "sf_close");
            library.bind(table.command, "sf_command");
            library.bind(table.strerror, "sf_strerror");
            library.bind(table.errorNumber, "sf_error_number");
            library.bind(table.error, "sf_error");
            library.bind(table.writeShort, "sf_write_short");
            library.bind(table.writeInt, "sf_write_int");
            library.bind(table.readfFloat, "sf_readf_float");
        });
    return loaded.get(why);
}
