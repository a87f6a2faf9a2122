// Sets an environment variable for its scope and puts back what was there.
#pragma once

#include <cstdlib>
#include <string>

class ScopedEnv {
public:
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* old = std::getenv(n);
        had = old != nullptr;
        saved = had ? old : "";
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) {
            ::setenv(name, saved.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    bool had;
    std::string saved;
};
