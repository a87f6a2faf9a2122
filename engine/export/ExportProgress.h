// What an export tells while it runs, and how it is stopped: the command line shows a percentage
// and stops on a signal; an export dialog would move a bar and offer Cancel. Called on the
// thread that runs the export.
#pragma once

#include <cstdint>

class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Frames written of the whole mixdown: 0 before the first block, then after every few
    // blocks, lastly done == total.
    virtual void onProgress(uint64_t done, uint64_t total) = 0;
    // Asked before every few blocks (a few milliseconds of work apart); true stops the export,
    // which then leaves no file of its own behind and the output as it was.
    virtual bool isCancelled() = 0;
};
