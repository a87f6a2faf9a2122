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
    // The same into `f`, its type taken from it.
    template <class F> void bind(F& f, const char* name) { f = function<F>(name); }

private:
    void* symbol(const char* function);

    std::string name;
    void* handle = nullptr;
    std::string missing;
    std::string reason;
};

// A library's table of functions (a struct of pointers), filled by `fill` when the library is
// opened. Made a function's static, it is opened on the first call, from any thread, once.
template <class Table> class LoadedTable {
public:
    LoadedTable(const char* soname, void (*fill)(LoadedLibrary& library, Table& table))
        : library(soname) {
        fill(library, table);
    }
    // The table; null when the library could not be opened or lacks one of the functions, with
    // the reason in `why`.
    const Table* get(std::string& why) const {
        if (library.failed()) {
            why = library.error();
            return nullptr;
        }
        return &table;
    }

private:
    LoadedLibrary library;
    Table table;
};
