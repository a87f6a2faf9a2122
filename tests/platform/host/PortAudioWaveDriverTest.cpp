// The PortAudio wave driver where no sound server runs: it starts quietly, and a device it
// cannot open leaves a silent stream-less device. Streaming itself is tested against a real
// PulseAudio server (tests/device/PulseRoundTripTest.cpp).
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using platform::PortAudioWaveDriver;
using platform::WaveDirection;

namespace {

TEST(PortAudioWaveDriver, ProductNamesAreCutTo31Characters) {
    const struct {
        const char* utf8;
        std::u16string expected;
    } cases[] = {
        {"pulse", u"pulse"},
        {"", u""},
        {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", u"HDA Intel PCH: ALC3246 Analog ("},
        {"0123456789012345678901234567890", u"0123456789012345678901234567890"},
        {"Gerät Ünterwegs", u"Gerät Ünterwegs"},
        // 30 characters, then a character outside the BMP: its surrogate pair would not fit.
        {"012345678901234567890123456789\xF0\x9F\x8E\xB5", u"012345678901234567890123456789"},
    };
    for (const auto& c : cases) {
        const std::u16string name = PortAudioWaveDriver::productName(c.utf8);
        EXPECT_EQ(name, c.expected) << c.utf8;
        EXPECT_LE(name.size(), 31u);
    }
}

// In a child process, so that PortAudio is initialised there for the first time, with its
// standard error going into a pipe.
TEST(PortAudioWaveDriver, StartsWithoutPrintingAnything) {
    TempDir home;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + (home / "no-server").string()).c_str(), 1);
        auto& driver = PortAudioWaveDriver::instance();
        platform::WaveCaps caps;
        for (auto d : {WaveDirection::Input, WaveDirection::Output}) {
            for (uint32_t i = 0; i < driver.deviceCount(d); ++i) {
                driver.capabilities(d, i, caps);
            }
        }
        ::_exit(driver.isAvailable() ? 0 : 3);
    }
    ::close(fds[1]);
    std::string printed;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) {
        printed.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "PortAudio did not initialise";
    EXPECT_EQ(printed, "");
}

TEST(PortAudioWaveDriver, ADeviceThatDoesNotExistDoesNotOpen) {
    auto& driver = PortAudioWaveDriver::instance();
    ASSERT_TRUE(driver.isAvailable());
    struct Client : platform::WaveClient {
        void onWaveDone(platform::WaveHeader*) override {}
    } client;
    const uint32_t beyond = driver.deviceCount(WaveDirection::Output) + 5;
    platform::WaveCaps caps;
    EXPECT_FALSE(driver.capabilities(WaveDirection::Output, beyond, caps));
    EXPECT_EQ(driver.open(WaveDirection::Output, beyond, platform::WaveFormat::pcm(1, 44100, 16),
                          &client),
              nullptr);
    EXPECT_EQ(
        driver.open(WaveDirection::Input, beyond, platform::WaveFormat::pcm(1, 44100, 16), &client),
        nullptr);
}

TEST(PortAudioWaveDriver, ReadingTheDevicesAgainKeepsPortAudioGoing) {
    // No stream is open, so PortAudio is terminated and initialised again; with no sound
    // server the devices are the same afterwards.
    auto& driver = PortAudioWaveDriver::instance();
    ASSERT_TRUE(driver.isAvailable());
    const uint32_t inputs = driver.deviceCount(WaveDirection::Input);
    const uint32_t outputs = driver.deviceCount(WaveDirection::Output);
    driver.refreshDevices();
    EXPECT_TRUE(driver.isAvailable());
    EXPECT_EQ(driver.deviceCount(WaveDirection::Input), inputs);
    EXPECT_EQ(driver.deviceCount(WaveDirection::Output), outputs);
}

} // namespace
