// A shared library opened at run time (dlopen) on its first use, rather than by the loader at
// start: for libraries that bring many others with them and that most runs never call.
#pragma once

#include <string>

class LoadedLibrary {
public:
    // Opens `soname`; failed() says whether that worked, error() why not.
    explicit LoadedLibrary(const char* soname);
    // Never closed: functions taken from it may be called until the process ends.
    ~LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool failed() const { return handle == nullptr || !missing.empty(); }
    // What went wrong: the loader's message, or the first function not found.
    const std::string& error() const { return reason; }

    // The function called `name` as a pointer of type F; null (and failed() true) when there
    // is none.
    template <class F> F function(const char* name) { return reinterpret_cast<F>(symbol(name)); }

private:
    void* symbol(const char* function);

    std::string name;
    void* handle = nullptr;
    std::string missing;
    std::string reason;
};
