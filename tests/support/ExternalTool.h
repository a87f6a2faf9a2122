// Runs programs we did not write (sox, soxi) from tests, and finds out whether they exist,
// so that a test can report itself skipped with the reason when they are missing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace externaltool {

// True when the program is found on PATH.
bool available(const std::string& program);

struct Result {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs the program with the arguments, without a shell; no argument is interpreted.
Result run(const std::string& program, const std::vector<std::string>& arguments);
// The same, calling `inChild` in the child just before it runs the program, with only the
// standard descriptors open: to lower a limit (open files, memory) or drop privileges for the
// program alone. It must not allocate.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           const std::function<void()>& inChild);

struct SeparateResult {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// As run, keeping what the program writes to standard output apart from standard error.
SeparateResult runSeparately(const std::string& program, const std::vector<std::string>& arguments);

} // namespace externaltool

// Skips the current test, with the reason, when a program is missing.
#define KORVALT_REQUIRE_TOOL(program)                                                              \
    do {                                                                                           \
        if (!externaltool::available(program)) {                                                   \
            GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";         \
        }                                                                                          \
    } while (0)
