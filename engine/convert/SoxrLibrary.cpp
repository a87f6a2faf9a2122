/*
 * Binds libsoxr's functions into the table by symbol name when get() is first called; the static
 * local makes that one attempt serve the whole process, even when several threads arrive together.
 */
#include "engine/convert/SoxrLibrary.h"

#include "engine/convert/LoadedLibrary.h"

const SoxrLibrary* SoxrLibrary::get(std::string& why) {
    static const LoadedTable<SoxrLibrary> loaded(
        KORVALT_SOXR_SONAME, [](LoadedLibrary& library, SoxrLibrary& table) {
            library.bind(table.ioSpec, "soxr_io_spec");
            library.bind(table.qualitySpec, "soxr_quality_spec");
            library.bind(table.runtimeSpec, "soxr_runtime_spec");
            library.bind(table.create, "soxr_create");
            library.bind(table.process, "soxr_process");
            library.bind(table.destroy, "soxr_delete");
        });
    return loaded.get(why);
}
