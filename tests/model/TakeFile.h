// Small take files for the model's tests, written with the system's own WaveWriter.
#pragma once

#include "audio/AudioBuffer.h"
#include "model/WaveWriter.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace takefile {

// A mono take of 16-bit samples.
inline bool write16(const std::filesystem::path& path, uint32_t rate,
                    const std::vector<int16_t>& samples) {
    auto writer = WaveWriter::create(path, rate, 1, 2);
    if (!writer) {
        return false;
    }
    AudioBuffer block(static_cast<uint32_t>(samples.size()), 1, static_cast<int32_t>(rate), 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<uint16_t>(samples[i]);
        block.data()[2 * i] = static_cast<uint8_t>(u & 0xFF);
        block.data()[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    const bool ok = samples.empty() || writer->append(block);
    return writer->finish() && ok;
}

// A mono take of 8-bit samples.
inline bool write8(const std::filesystem::path& path, uint32_t rate,
                   const std::vector<uint8_t>& samples) {
    auto writer = WaveWriter::create(path, rate, 1, 1);
    if (!writer) {
        return false;
    }
    AudioBuffer block(static_cast<uint32_t>(samples.size()), 1, static_cast<int32_t>(rate), 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        block.data()[i] = samples[i];
    }
    const bool ok = samples.empty() || writer->append(block);
    return writer->finish() && ok;
}

// A take of any channel count and width, from its sample bytes as a device captures them.
inline bool writeBytes(const std::filesystem::path& path, uint32_t rate, uint32_t channels,
                       uint32_t bytesPerSample, const std::vector<uint8_t>& bytes) {
    auto writer = WaveWriter::create(path, rate, channels, bytesPerSample);
    if (!writer) {
        return false;
    }
    const auto frames = static_cast<uint32_t>(bytes.size() / (channels * bytesPerSample));
    AudioBuffer block(frames, static_cast<int32_t>(channels), static_cast<int32_t>(rate),
                      static_cast<int32_t>(bytesPerSample));
    std::copy(bytes.begin(), bytes.begin() + block.sizeInBytes(), block.data());
    const bool ok = frames == 0 || writer->append(block);
    return writer->finish() && ok;
}

// A stereo take of 16-bit samples, left and right interleaved.
inline bool writeStereo16(const std::filesystem::path& path, uint32_t rate,
                          const std::vector<int16_t>& interleaved) {
    std::vector<uint8_t> bytes(2 * interleaved.size());
    for (size_t i = 0; i < interleaved.size(); ++i) {
        const auto u = static_cast<uint16_t>(interleaved[i]);
        bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    return writeBytes(path, rate, 2, 2, bytes);
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every file below the folder with its bytes, by its path relative to the folder.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] =
                readAll(entry.path());
        }
    }
    return files;
}

} // namespace takefile
