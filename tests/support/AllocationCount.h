// Every allocation of the test program that links AllocationCount.cpp is counted, so a test can
// show that a loop makes none.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> allocations;
