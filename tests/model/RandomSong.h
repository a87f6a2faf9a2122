// Random songs for the render tests: takes of random lengths at positions off every block and
// frame boundary, some in another format than the output (another width, another rate, stereo),
// some cut short or with bytes after their samples, some faded in or out, loud enough to clip where
// they meet, on tracks at the gains and pans that matter, some muted (and, through solo, some
// soloed), and a segment whose file is gone.
#pragma once

#include "model/Song.h"
#include "tests/model/TakeFile.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace randomsong {

struct Shape {
    uint32_t rate = 44100;       // the output's
    uint32_t bytesPerSample = 2; // the output's
    int tracks = 6;
    int segmentsPerTrack = 4;
    uint32_t maxTakeFrames = 3 * 8192;
    int64_t spanTicks = 6 * 17833; // positions fall in [0, spanTicks)
};

inline void addRandomTracks(Song& song, const Shape& shape, uint32_t seed) {
    std::mt19937 random(seed);
    auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto below = [&random](uint64_t n) {
        return std::uniform_int_distribution<uint64_t>(0, n - 1)(random);
    };
    const uint8_t gains[] = {0, 1, 128, 254, 255, 255, 255, 200, 77};
    const int8_t pans[] = {0, 0, -64, 64, -128, 127, -1, 1, -100, 33};
    for (int t = 0; t < shape.tracks; ++t) {
        Track* track = song.addTrack();
        track->setVolume(gains[below(sizeof gains)]);
        track->setPan(pans[below(sizeof pans)]);
        if (chance(15)) {
            track->toggleMuted();
        }
        for (int n = 0; n < shape.segmentsPerTrack; ++n) {
            auto segment = std::make_unique<Segment>(
                TimeTicks(static_cast<int64_t>(below(static_cast<uint64_t>(shape.spanTicks)))));
            if (chance(4)) {
                segment->setFile(song.audioFolder() / "gone.wav");
                track->addSegment(std::move(segment));
                continue;
            }
            uint32_t rate = shape.rate;
            uint32_t width = shape.bytesPerSample;
            if (chance(10)) {
                const uint32_t rates[] = {11025, 22050, 44100, 48000};
                rate = rates[below(4)];
            }
            if (chance(15)) {
                width = 3 - width;
            }
            const uint32_t channels = chance(20) ? 2 : 1;
            const auto frames = static_cast<uint32_t>(
                chance(20) ? below(12) : below(uint64_t{shape.maxTakeFrames} + 1));
            // Loud takes clip where they meet; quiet ones show every step of the gain.
            const int32_t amplitude = chance(40) ? 32767 : static_cast<int32_t>(below(3000)) + 1;
            const std::filesystem::path path = song.takes().makeTakePath();
            std::vector<uint8_t> samples(size_t{frames} * channels * width);
            for (size_t i = 0; i < samples.size(); i += width) {
                if (width == 2) {
                    const auto v = static_cast<uint16_t>(
                        static_cast<int32_t>(below(2 * static_cast<uint64_t>(amplitude) + 1)) -
                        amplitude);
                    samples[i] = static_cast<uint8_t>(v & 0xFF);
                    samples[i + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    samples[i] = static_cast<uint8_t>(below(256));
                }
            }
            const bool ok = takefile::writeBytes(path, rate, channels, width, samples);
            if (!ok) {
                return;
            }
            segment->setFile(path);
            // The file changes after it was accepted: cut short, often in the middle of a
            // sample, or with bytes after the samples, which reads to the file's end take in.
            std::string bytes = takefile::readAll(path);
            if (chance(15) && bytes.size() > 44) {
                bytes.resize(44 + below(bytes.size() - 44));
                takefile::writeAll(path, bytes);
            } else if (chance(10)) {
                for (uint64_t i = below(300) + 1; i > 0; --i) {
                    bytes.push_back(static_cast<char>(below(256)));
                }
                takefile::writeAll(path, bytes);
            }
            // Fades short and long, some longer than the take, some overlapping.
            if (chance(30)) {
                const uint64_t most = uint64_t{frames} + 20;
                segment->setFades(chance(60) ? static_cast<uint32_t>(below(most)) : 0,
                                  chance(60) ? static_cast<uint32_t>(below(most)) : 0);
            }
            track->addSegment(std::move(segment));
        }
    }
}

// Solos the tracks at these places (those that exist), which leaves only them heard.
inline void solo(Song& song, std::initializer_list<size_t> places) {
    for (const size_t at : places) {
        if (at < song.tracks().size()) {
            song.tracks()[at]->toggleSolo();
        }
    }
}

} // namespace randomsong
