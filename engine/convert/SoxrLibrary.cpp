#include "engine/convert/SoxrLibrary.h"

#include "engine/convert/LoadedLibrary.h"

namespace {

struct Loaded {
    Loaded() : library(KORVALT_SOXR_SONAME) {
        table.ioSpec = library.function<decltype(table.ioSpec)>("soxr_io_spec");
        table.qualitySpec = library.function<decltype(table.qualitySpec)>("soxr_quality_spec");
        table.runtimeSpec = library.function<decltype(table.runtimeSpec)>("soxr_runtime_spec");
        table.create = library.function<decltype(table.create)>("soxr_create");
        table.process = library.function<decltype(table.process)>("soxr_process");
        table.destroy = library.function<decltype(table.destroy)>("soxr_delete");
    }
    LoadedLibrary library;
    SoxrLibrary table;
};

} // namespace

const SoxrLibrary* SoxrLibrary::get(std::string& why) {
    static Loaded loaded; // thread-safe once
    if (loaded.library.failed()) {
        why = loaded.library.error();
        return nullptr;
    }
    return &loaded.table;
}
