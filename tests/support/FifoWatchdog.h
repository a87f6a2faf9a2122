// Runs code that must not wait on a FIFO, so that a test of it fails rather than hangs: should
// the code still be running after a deadline, a writer is opened on each FIFO and closed again,
// which ends an open() waiting for one (and a read after it), until the code returns.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace fifowatchdog {

// The deadline is far beyond what the code takes on a loaded machine: it only turns a hang
// into a failure. True when the code returned without a writer being opened.
bool returnsWithoutAWriter(const std::vector<std::filesystem::path>& fifos,
                           const std::function<void()>& code,
                           std::chrono::seconds deadline = std::chrono::seconds(30));

} // namespace fifowatchdog
