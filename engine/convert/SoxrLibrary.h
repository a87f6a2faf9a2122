// libsoxr, loaded at its first use: it brings an OpenMP run-time with it, which a run whose
// takes are all at the output's rate never needs. The resampler calls it through this table.
#pragma once

#include <soxr.h>
#include <string>

struct SoxrLibrary {
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
    decltype(&soxr_runtime_spec) runtimeSpec = nullptr;
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;

    // The library, loaded on the first call (from any thread, once); null when it cannot be,
    // with the reason in `why`.
    static const SoxrLibrary* get(std::string& why);
};
