// Turns samples of a take into the output's shape before they are mixed, in place: a stereo
// take made mono for a mono output, and 8-bit samples made 16-bit or the reverse. Plain loops,
// no allocation; integer arithmetic, exact where the wider format can hold the value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sampleconversion {

// `frames` interleaved stereo frames become as many mono samples at the start of the same
// memory: (left + right) / 2, truncating toward zero; for 8-bit samples on the samples minus
// 128, with 128 added back.
void downmixToMono(uint8_t* samples, size_t frames, int32_t bytesPerSample);

// `count` 8-bit samples at the start of the memory become 16-bit ones in its first 2 × count
// bytes: (s − 128) × 256, exactly. The memory must hold 2 × count bytes.
void widen8To16(uint8_t* samples, size_t count);

// `count` 16-bit samples become 8-bit ones in the first count bytes: the high byte, s >> 8
// (rounding down), plus 128.
void narrow16To8(uint8_t* samples, size_t count);

} // namespace sampleconversion
