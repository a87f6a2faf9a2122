// Runs programs we did not write (sox, soxi) from tests, and finds out whether they exist,
// so that a test can report itself skipped with the reason when they are missing.
#pragma once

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
