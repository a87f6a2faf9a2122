// korvalt-latency run as a child process: its answers to help, version and bad arguments, and
// over a PulseAudio server of the test's own, whose null sink's monitor is the input, the
// lines it prints, its exit codes and the residual it stores.
#include "KorvaltVersion.h"
#include "device/StoredSettings.h"
#include "engine/session/LatencyCalibration.h"
#include "platform/host/SettingsKey.h"
#include "tests/device/PulseServer.h"
#include "tests/support/ExternalTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// Checks a command-line latency tool from the outside, by starting it as a separate process and
// comparing its exit code, standard output and standard error. Argument handling is checked with
// no sound server. The measuring tests start a server first, save device settings from the test
// process, then run the tool and read its results back from its text and from the stored settings.
// The settings have to be saved before a run that should store a residual, because the tool
// refuses to store without them.
externaltool::SeparateResult latency(const std::vector<std::string>& arguments) {
    return externaltool::runSeparately(KORVALT_LATENCY_PATH, arguments);
}

TEST(LatencyTool, AnswersHelpVersionAndBadArguments) {
    const auto help = latency({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test and
    // the text after the usage line is free to change.
    EXPECT_EQ(help.standardOutput.rfind("usage: korvalt-latency [--store] [--runs N]\n", 0), 0u);
    const auto version = latency({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.standardOutput, "korvalt-latency " KORVALT_VERSION "\n");
    // Covers a missing value, the values just outside the range at 0 and 101, a non-number, a
    // negative, a larger number, an unknown option and a bare word without dashes.
    const std::vector<std::vector<std::string>> bad = {
        {"--runs"},       {"--runs", "0"},    {"--runs", "101"}, {"--runs", "x"},
        {"--runs", "-3"}, {"--runs", "1000"}, {"--loud"},        {"store"},
    };
    for (const auto& arguments : bad) {
        SCOPED_TRACE(arguments.back());
        const auto r = latency(arguments);
        EXPECT_EQ(r.exitCode, 2);
        // A rejected command line leaves standard output empty, so a caller that parses it never
        // reads usage text as a result.
        EXPECT_EQ(r.standardOutput, "");
        EXPECT_NE(r.standardError.find("usage: korvalt-latency"), std::string::npos)
            << r.standardError;
    }
}

class LatencyToolOverPulse : public testing::Test {
protected:
    void SetUp() override {
        if (!externaltool::available("pulseaudio") || !externaltool::available("pactl") ||
            !externaltool::available("parec")) {
            // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests
            // can rely on a started server.
            GTEST_SKIP() << "needs pulseaudio, pactl and parec";
        }
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(server.startMonitorReader(error)) << error;
        config = std::getenv("XDG_CONFIG_HOME");
    }

    // Every line of standard output, and the run lines' residuals.
    static std::vector<int> runResiduals(const std::string& out, int runs) {
        std::vector<int> residuals;
        // Kept as a named local because the iterators below point to it for the whole loop.
        const std::regex line(R"(run (\d+): round trip (\d+) samples, residual (-?\d+)\n)");
        auto it = std::sregex_iterator(out.begin(), out.end(), line);
        for (; it != std::sregex_iterator(); ++it) {
            // Runs are numbered from 1 in printed order: before the first push the list is empty,
            // so the first match must say 1.
            EXPECT_EQ(std::stoi((*it)[1].str()), static_cast<int>(residuals.size()) + 1);
            residuals.push_back(std::stoi((*it)[3].str()));
        }
        EXPECT_EQ(static_cast<int>(residuals.size()), runs) << out;
        return residuals;
    }

    PulseServer server;
    std::string config;
};

TEST_F(LatencyToolOverPulse, MeasuresPrintsAndStoresTheResidual) {
    // Without stored settings it measures the default devices but will not store.
    const auto refused = latency({"--store", "--runs", "1"});
    // Exit code 1 marks a run that could not finish its job, unlike the 2 given for bad arguments.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.standardError.find("no settings are stored yet"), std::string::npos)
        << refused.standardError;

    StoredSettings values;
    values.present = true;
    values.input = {u"pulse", platform::WaveFormat::pcm(1, 44100, 16)};
    values.output = {u"pulse", platform::WaveFormat::pcm(2, 44100, 16)};
    values.latencyMs = 50;
    values.countInMeasures = 1; // the same alignment with a count-in
    ASSERT_FALSE(saveStoredSettings(config, values).failed());

    const auto measured = latency({"--runs", "3", "--store"});
    ASSERT_EQ(measured.exitCode, 0) << measured.standardOutput << measured.standardError;
    const std::vector<int> residuals = runResiduals(measured.standardOutput, 3);
    // The matches refer into measured.standardOutput, which has to outlive them.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(
        measured.standardOutput, summary,
        std::regex(R"(\nround trip (\d+) samples \((\d+\.\d) ms\), residual (-?\d+) samples, )"
                   R"(spread (\d+) samples\n)")))
        << measured.standardOutput;
    const int roundTrip = std::stoi(summary[1].str());
    EXPECT_GT(roundTrip, 0);
    // The milliseconds are printed with one decimal, so rounding may shift them by up to 0.05. For
    // example, 2207 samples at 44100 Hz are about 50.045 ms and print as 50.0.
    EXPECT_NEAR(std::stod(summary[2].str()), roundTrip * 1000.0 / 44100, 0.05);
    const int residual = std::stoi(summary[3].str());
    EXPECT_LE(std::stoi(summary[4].str()), LatencyCalibration::kStableSpread);
    // With an odd number of runs the median is one of the measured values; an even number could
    // give a value between two of them.
    EXPECT_NE(std::find(residuals.begin(), residuals.end(), residual), residuals.end())
        << "the median of the runs";
    EXPECT_NE(measured.standardOutput.find("stored residual " + std::to_string(residual) +
                                           " samples for pulse (mono, 44100Hz, 16 bits) and "
                                           "pulse (stereo, 44100Hz, 16 bits)\n"),
              std::string::npos)
        << measured.standardOutput;
    // Looks the residual up with the same device and format pairs that were saved above.
    EXPECT_EQ(loadLatencyResidual(config, values.input, values.output), residual);
    StoredSettings after;
    ASSERT_TRUE(loadStoredSettings(after, config));
    EXPECT_EQ(after.latencyMs, 50) << "the other values stay";
}

TEST_F(LatencyToolOverPulse, NoSignalIsExitOneWithTheReasonAndStoresNothing) {
    // The input listens to another sink, where nothing plays.
    ASSERT_EQ(
        externaltool::run("pactl", {"load-module", "module-null-sink", "sink_name=quiet"}).exitCode,
        0);
    // The sink has to be loaded first, since its monitor source exists only along with it. Both
    // steps are asserted because with the earlier source the signal would come back.
    ASSERT_EQ(externaltool::run("pactl", {"set-default-source", "quiet.monitor"}).exitCode, 0);
    StoredSettings values;
    values.present = true;
    values.input = {u"pulse", platform::WaveFormat::pcm(1, 44100, 16)};
    values.output = {u"pulse", platform::WaveFormat::pcm(2, 44100, 16)};
    values.countInMeasures = 0;
    // With settings in place, the failure below comes from the measurement and not from the
    // refusal to store without settings.
    ASSERT_FALSE(saveStoredSettings(config, values).failed());

    const auto r = latency({"--runs", "2", "--store"});
    EXPECT_EQ(r.exitCode, 1);
    // Comparing the whole output also proves that no summary or stored line follows the failed
    // runs.
    EXPECT_EQ(r.standardOutput, "run 1: no signal came back\nrun 2: no signal came back\n");
    EXPECT_EQ(r.standardError,
              "korvalt-latency: no stable signal came back: no signal came back\n");
    // Reads the settings file as text, so the key's mere presence would fail the test, whatever
    // its value.
    const auto ini = externaltool::run("cat", {platform::SettingsKey::storeFile(config).string()});
    EXPECT_EQ(ini.output.find("LatencyResidual"), std::string::npos) << ini.output;
}

} // namespace
