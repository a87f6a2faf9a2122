/*
 * Keeps a failed dlopen or dlsym as state and text for the caller to ask about, rather than
 * throwing.
 */
#include "engine/convert/LoadedLibrary.h"

#include <dlfcn.h>

LoadedLibrary::LoadedLibrary(const char* soname) : name(soname) {
    handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        reason = why != nullptr ? why : std::string(soname) + " cannot be loaded";
    }
}

void* LoadedLibrary::symbol(const char* function) {
    if (handle == nullptr) {
        return nullptr;
    }
    void* found = ::dlsym(handle, function);
    // Only the first missing name is kept, so later failed lookups leave the reason unchanged.
    if (found == nullptr && missing.empty()) {
        missing = function;
        reason = name + " has no " + function;
    }
    return found;
}
