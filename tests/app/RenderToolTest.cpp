// korvalt-render run as a child process: its messages and exit codes, its output against the
// model's own playback rendering, and its mix against sox's.
#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "core/PlaybackClock.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/Unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 8192;

externaltool::Result runTool(const std::vector<std::string>& arguments) {
    return externaltool::run(KORVALT_RENDER_PATH, arguments);
}

std::vector<uint8_t> fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Output {
    uint32_t rate = 0;
    uint32_t bytesPerSample = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> data;
};

// The samples of a WAV file the tool wrote, read back with the take reader, which accepts only
// the plain 44-byte layout, mono or stereo.
Output readOutput(const fs::path& path) {
    Output out;
    auto reader = WaveReader::open(path);
    EXPECT_NE(reader, nullptr) << path;
    if (!reader) {
        return out;
    }
    out.rate = reader->sampleRate();
    out.bytesPerSample = reader->bytesPerSample();
    out.channels = reader->channels();
    out.data.resize(uint64_t{reader->frames()} * reader->bytesPerSample() * reader->channels());
    EXPECT_EQ(reader->read(out.data.data(), static_cast<uint32_t>(out.data.size()), 0),
              out.data.size());
    EXPECT_EQ(fs::file_size(path), 44 + out.data.size());
    return out;
}

// Everything in the folder but the project file and its audio folder.
std::vector<std::string> strayFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "song.zelproj" && name != "song.Audio") {
            names.push_back(name);
        }
    }
    return names;
}

class RenderTool : public ::testing::Test {
protected:
    RenderTool() : project(dir / "song.zelproj") {}

    // A saved song of two tracks; the second at volume 99 with a take that starts at 0.777 s.
    // Starts a render into `out` long enough (265 MB) to be caught at work and waits for its
    // partial file beside the output. True with the child still running; false, with its
    // `status`, when it ended first.
    bool renderCaughtAtWork(const fs::path& out, pid_t& child, int& status) {
        const std::vector<std::string> args = {KORVALT_RENDER_PATH, project.string(), out.string(),
                                               "--length", "3000"};
        child = ::fork();
        if (child == 0) {
            // Signals that dump core by default leave no core file in the working folder.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::vector<char*> argv;
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (;;) {
            if (strayFiles(dir.path()).size() > 1) {
                return true;
            }
            if (child < 0 || ::waitpid(child, &status, WNOHANG) != 0) {
                return false;
            }
        }
    }

    void makeSong(uint32_t rate = 44100, uint32_t bytesPerSample = 2, int8_t panB = 0) {
        Song song(project);
        song.setTempo(100);
        song.setBeatsPerMeasure(3);
        Track* a = song.addTrack();
        Track* b = song.addTrack();
        b->setVolume(99);
        b->setPan(panB);
        const struct {
            Track* track;
            int64_t atMs;
            uint32_t frames;
        } takes[] = {{a, 0, 3 * rate}, {a, 3500, rate / 3}, {b, 777, 2 * rate}};
        for (const auto& t : takes) {
            const fs::path take = song.takes().makeTakePath();
            if (bytesPerSample == 2) {
                std::vector<int16_t> samples(t.frames);
                for (uint32_t i = 0; i < t.frames; ++i) {
                    samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
                }
                ASSERT_TRUE(takefile::write16(take, rate, samples));
            } else {
                std::vector<uint8_t> samples(t.frames);
                for (uint32_t i = 0; i < t.frames; ++i) {
                    samples[i] = static_cast<uint8_t>(64 + (i * 7) % 128);
                }
                ASSERT_TRUE(takefile::write8(take, rate, samples));
            }
            auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(t.atMs));
            segment->setFile(take);
            t.track->addSegment(std::move(segment));
        }
        ASSERT_TRUE(song.save());
    }

    TempDir dir;
    fs::path project;
};

// A WAV mixdown and the usage load no codec and no rate converter: those libraries are loaded
// only by a run that writes another format (or converts a rate). The dynamic loader's own
// account of the files it loads (LD_DEBUG=files) shows which.
TEST_F(RenderTool, OnlyARunThatNeedsThemLoadsTheCodecs) {
    KORVALT_REQUIRE_TOOL("env");
    makeSong();
    const struct {
        std::vector<std::string> arguments;
        bool codecs;
    } cases[] = {
        {{project.string(), (dir / "out.wav").string()}, false},
        {{project.string(), (dir / "out.wav").string(), "--channels", "2", "--threads", "2"},
         false},
        {{"--help"}, false},
        {{project.string(), (dir / "out.flac").string()}, true},
    };
    const char* libraries[] = {"libsndfile", "libFLAC",   "libvorbis",  "libogg",
                               "libopus",    "libmpg123", "libmp3lame", "libsoxr"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> arguments = {"LD_DEBUG=files", KORVALT_RENDER_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto r = externaltool::run("env", arguments);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ASSERT_NE(r.output.find("file=libstdc++"), std::string::npos)
            << "the loader tells its files";
        for (const char* library : libraries) {
            const bool loaded = r.output.find(std::string("file=") + library) != std::string::npos;
            if (std::string_view(library) == "libsoxr") {
                EXPECT_FALSE(loaded) << "every take is at the output's rate";
            } else if (c.codecs && (std::string_view(library) == "libsndfile" ||
                                    std::string_view(library) == "libFLAC")) {
                EXPECT_TRUE(loaded) << library;
            } else if (!c.codecs) {
                EXPECT_FALSE(loaded) << library;
            }
        }
    }
}

TEST_F(RenderTool, BadArgumentsShowTheUsageAndExit2) {
    makeSong();
    const std::string p = project.string();
    const std::string o = (dir / "out.wav").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {p},
        {p, o, "extra.wav"},
        {p, o, "--loud"},
        {p, o, "--rate"},
        {p, o, "--rate", "96000"},
        {p, o, "--channels", "3"},
        {p, o, "--channels", "0"},
        {p, o, "--channels"},
        {p, o, "--rate", "44100.0"},
        {p, o, "--bits", "32"},
        {p, o, "--bits", "12"},
        {p, o, "--start", "-1"},
        {p, o, "--start", "abc"},
        {p, o, "--start", ""},
        {p, o, "--start", "."},
        {p, o, "--start", "+1"},
        {p, o, "--start", " 1"},
        {p, o, "--start", "1e3"},
        {p, o, "--start", "inf"},
        {p, o, "--start", "nan"},
        {p, o, "--length", "1.2.3"},
        {p, o, "--length", "1,5"},
        {p, o, "--length", "0x10"},
        {p, o, "--length", "1234567890"},
        {p, o, "--length"},
        {p, o, "--threads", "0"},
        {p, o, "--threads", "1025"},
        {p, o, "--threads", "-2"},
        {p, o, "--threads", "2.5"},
        {p, o, "--threads", "many"},
        {p, o, "--threads", ""},
        {p, o, "--threads"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args) {
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        const auto r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("usage: korvalt-render PROJECT.zelproj OUT.wav"), std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// The threads split the song between them; the output is the same for any number of them.
TEST_F(RenderTool, TheThreadCountChangesNoByte) {
    makeSong(44100, 2, -50);
    const std::vector<std::string> options = {"--channels", "2", "--click", "--length", "9.3"};
    auto rendered = [&](const std::vector<std::string>& threads) {
        std::vector<std::string> args = {project.string(), (dir / "out.wav").string()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), threads.begin(), threads.end());
        const auto r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return fileBytes(dir / "out.wav");
    };
    const std::vector<uint8_t> one = rendered({"--threads", "1"});
    EXPECT_EQ(one.size(), 44 + 4u * 410130);
    for (const char* threads : {"2", "3", "1024"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(rendered({"--threads", threads}), one);
    }
    EXPECT_EQ(rendered({}), one);
}

// A project file whose second track is soloed renders as the file with the first track muted;
// written back without the solo, it renders both tracks again.
TEST_F(RenderTool, ASoloedTrackIsHeardAlone) {
    makeSong(44100, 2, -50);
    const std::string saved = takefile::readAll(project);
    auto rendered = [&](const std::string& text) {
        takefile::writeAll(project, text);
        const auto r = runTool({project.string(), (dir / "out.wav").string(), "--channels", "2"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return fileBytes(dir / "out.wav");
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = saved;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::vector<uint8_t> both = rendered(saved);
    const std::vector<uint8_t> secondAlone =
        rendered(replaced(R"(name="Track 1" volume="255" pan="0" muted="false")",
                          R"(name="Track 1" volume="255" pan="0" muted="true")"));
    ASSERT_NE(secondAlone, both);
    EXPECT_EQ(
        rendered(replaced(R"(name="Track 2" volume="99" pan="-50" muted="false")",
                          R"(name="Track 2" volume="99" pan="-50" muted="false" solo="true")")),
        secondAlone);
}

TEST_F(RenderTool, AProjectThatCannotBeReadIsRefusedWithItsCause) {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(dir / "folder.zelproj");
    ASSERT_EQ(::mkfifo((dir / "fifo.zelproj").c_str(), 0644), 0);
    takefile::writeAll(dir / "secret.zelproj", "<zelProject/>");
    ::chmod((dir / "secret.zelproj").c_str(), 0200);
    const struct {
        const char* what;
        fs::path project;
        std::string message;
    } cases[] = {
        {"missing", dir / "missing.zelproj",
         "no such project file: " + (dir / "missing.zelproj").native()},
        {"a folder", dir / "folder.zelproj",
         "cannot read the project file " + (dir / "folder.zelproj").native() + ": Is a directory"},
        // Without O_NONBLOCK the open would wait for a writer for ever.
        {"a FIFO", dir / "fifo.zelproj",
         "cannot read the project file " + (dir / "fifo.zelproj").native() +
             ": not a regular file (a FIFO)"},
        {"not readable", dir / "secret.zelproj",
         "cannot read the project file " + (dir / "secret.zelproj").native() +
             ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As an ordinary user, whom the file's mode stops (root it would not).
        const auto r =
            externaltool::run(KORVALT_RENDER_PATH, {c.project.string(), (dir / "out.wav").string()},
                              [] { unprivileged::become(); });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "korvalt-render: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        // Nothing is made for a song that is not there, not even its audio folder.
        EXPECT_FALSE(fs::exists(Song::audioFolderFor(c.project)));
    }
}

// A file that is not a project, or not all of one, is an error with the parser's reason and
// place, and nothing is written.
TEST_F(RenderTool, AProjectReadOnlyInPartIsAnErrorWithThePlace) {
    const std::string root =
        R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">)";
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"random bytes", std::string("\x89\x12\xff\xfe\x00RIFF", 10),
         "not well-formed (invalid token) at line 1, column 1"},
        {"UTF-32", std::string("\0\0\0<\0\0\0z", 8),
         "not well-formed (invalid token) at line 1, column 1"},
        {"cut inside a segment element",
         root + "\n<tracks><track name=\"a\"><segment waveFile=\"zel1.wav\" pos",
         "unclosed token at line 2, column 25"},
        {"a DOCTYPE with an entity",
         "<!DOCTYPE zelProject [<!ENTITY e \"x\">]>" + root + "</zelProject>",
         "an entity is declared, which a project file never does at line 1, column 34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        takefile::writeAll(project, c.text);
        const auto r = externaltool::runSeparately(KORVALT_RENDER_PATH,
                                                   {project.string(), (dir / "out.wav").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.standardError, "korvalt-render: cannot read the project file " +
                                       project.native() + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

// A take placed beyond 2^60 ticks is placed there, with a warning; the render goes on.
TEST_F(RenderTool, APositionBeyondTheLatestIsClampedWithAWarning) {
    takefile::writeAll(project, R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" )"
                                R"(beatNoteType="4"><tracks><track name="a">)"
                                "\n"
                                R"(<segment waveFile="zel1.wav" position="99999999999999999999"/>)"
                                "</track></tracks></zelProject>");
    const auto r = externaltool::runSeparately(
        KORVALT_RENDER_PATH, {project.string(), (dir / "out.wav").string(), "--length", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardError,
              "korvalt-render: " + project.native() +
                  ": line 2: the position 99999999999999999999 is beyond the latest a song can "
                  "hold; the segment is placed at 1152921504606846976 instead\n");
    EXPECT_EQ(readOutput(dir / "out.wav").data.size(), 2u * 44100);
}

// A take of 44 bytes whose header claims 50 MB of samples is as long as what it holds: no
// 50 MB of silence.
TEST_F(RenderTool, ATakeIsAsLongAsWhatItHolds) {
    fs::create_directories(dir / "song.Audio");
    ASSERT_TRUE(takefile::write16(dir / "song.Audio" / "zel0001.wav", 44100, {}));
    std::string header = takefile::readAll(dir / "song.Audio" / "zel0001.wav");
    ASSERT_EQ(header.size(), 44u);
    const uint32_t claimed = 50'000'000;
    for (int i = 0; i < 4; ++i) {
        header[40 + i] = static_cast<char>(claimed >> (8 * i));
    }
    takefile::writeAll(dir / "song.Audio" / "zel0001.wav", header);
    takefile::writeAll(project, R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" )"
                                R"(beatNoteType="4"><tracks><track name="a">)"
                                R"(<segment waveFile="zel0001.wav" position="0"/>)"
                                "</track></tracks></zelProject>");
    const auto r = runTool({project.string(), (dir / "out.wav").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(fs::file_size(dir / "out.wav"), 44u);
}

// A take that is there but cannot be opened (no permission, a FIFO in its place) is an error
// that names it; one that is gone is silent, as before.
TEST_F(RenderTool, ATakeThatCannotBeOpenedIsAnErrorThatNamesIt) {
    makeSong();
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "song.Audio").c_str(), 0755);
    ::chmod(project.c_str(), 0644);
    std::vector<fs::path> takes;
    for (const auto& entry : fs::directory_iterator(dir / "song.Audio")) {
        takes.push_back(entry.path());
    }
    std::sort(takes.begin(), takes.end());
    ASSERT_EQ(takes.size(), 3u);
    for (const fs::path& take : takes) {
        ::chmod(take.c_str(), 0644);
    }
    fs::create_directory(dir / "out");
    ::chmod((dir / "out").c_str(), 0777);
    const fs::path out = dir / "out" / "out.wav";
    ::chmod(takes[0].c_str(), 0200);
    fs::remove(takes[1]);
    ASSERT_EQ(::mkfifo(takes[1].c_str(), 0644), 0);
    auto asNobody = [] { unprivileged::become(); };
    auto r = externaltool::run(KORVALT_RENDER_PATH, {project.string(), out.string()}, asNobody);
    EXPECT_EQ(r.exitCode, 1);
    const std::string denied =
        "korvalt-render: a take cannot be read: Permission denied (opening " + takes[0].native() +
        ")\n";
    const std::string fifo = "korvalt-render: a take cannot be read: not a regular file (a FIFO) "
                             "(opening " +
                             takes[1].native() + ")\n";
    EXPECT_TRUE(r.output == denied || r.output == fifo) << r.output;
    EXPECT_FALSE(fs::exists(out));

    fs::remove(takes[0]);
    r = externaltool::run(KORVALT_RENDER_PATH, {project.string(), out.string()}, asNobody);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, fifo);

    fs::remove(takes[1]);
    r = externaltool::run(KORVALT_RENDER_PATH, {project.string(), out.string()}, asNobody);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(out));
}

// Too few descriptors for the mixdown, its output and a take at a time: an error that says so,
// never a mixdown without the takes. A few more, and the song renders whole, as without a limit.
TEST_F(RenderTool, TooFewOpenFilesIsAnErrorNeverASilentMixdown) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe for each check "
                    "of an object's type), so a limit this low breaks it, not the render";
#endif
    makeSong();
    const fs::path whole = dir / "whole.wav";
    ASSERT_EQ(runTool({project.string(), whole.string()}).exitCode, 0);
    for (const rlim_t limit : {4, 5, 6, 8}) {
        SCOPED_TRACE(testing::Message() << limit << " open files");
        const fs::path limited = dir / "limited.wav";
        fs::remove(limited);
        const auto r =
            externaltool::run(KORVALT_RENDER_PATH, {project.string(), limited.string()}, [limit] {
                const rlimit files{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &files);
            });
        if (r.exitCode == 0) {
            EXPECT_EQ(fileBytes(limited), fileBytes(whole));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.output.find("Too many open files"), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(limited));
        }
        if (limit == 8) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
        }
    }
}

// A render reads the song and writes the output, nothing else: a project without its audio
// folder (or a file that is no project at all) gets none.
TEST_F(RenderTool, TheRenderMakesNoFolder) {
    takefile::writeAll(dir / "empty.zelproj",
                       "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                       "beatNoteType=\"4\"><tracks/></zelProject>");
    takefile::writeAll(dir / "noise.zelproj", std::string("\x00\xff\xfeRIFF\x01\x02", 9));
    for (const char* name : {"empty", "noise"}) {
        SCOPED_TRACE(name);
        runTool({(dir / (std::string(name) + ".zelproj")).string(), (dir / "out.wav").string(),
                 "--click"});
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".Audio")));
    }
}

TEST_F(RenderTool, AnOutputThatCannotBeWrittenFailsWithExit1) {
    makeSong();
    const std::string take = fs::directory_iterator(dir / "song.Audio")->path().string();
    const std::vector<uint8_t> projectBefore = fileBytes(project);
    const std::vector<uint8_t> takeBefore = fileBytes(take);
    fs::create_directory(dir / "a folder");
    // The crash-recovery journal, naming a take recorded since the last save.
    const fs::path journal = RecordingJournal::pathFor(project);
    takefile::writeAll(journal, "zelBEEF.wav\t0\t0\tTrack%201\n");
    const fs::path unsaved = dir / "song.Audio" / "zelBEEF.wav";
    takefile::writeAll(unsaved, "an unsaved take");
    const struct {
        const char* what;
        std::string output;
    } cases[] = {
        {"a missing folder", (dir / "no such folder" / "out.wav").string()},
        {"a folder", (dir / "a folder").string()},
        {"the project file", project.string()},
        {"one of its takes", take},
        {"its journal", journal.string()},
        {"the unsaved take its journal names", unsaved.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = runTool({project.string(), c.output});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("cannot write " + c.output), std::string::npos) << r.output;
    }
    EXPECT_EQ(fileBytes(project), projectBefore);
    EXPECT_EQ(fileBytes(take), takeBefore);
    EXPECT_EQ(takefile::readAll(journal), "zelBEEF.wav\t0\t0\tTrack%201\n");
    EXPECT_EQ(takefile::readAll(unsaved), "an unsaved take");
    EXPECT_TRUE(fs::is_directory(dir / "a folder"));
    std::vector<std::string> stray = strayFiles(dir.path());
    std::sort(stray.begin(), stray.end());
    EXPECT_EQ(stray, (std::vector<std::string>{"a folder", journal.filename().native()}));
}

// The output's extension chooses the format, --bits its width; sox reads each file back as that
// format. The default stays the 16-bit mono WAV of the take writer.
TEST_F(RenderTool, TheExtensionChoosesTheFormat) {
    KORVALT_REQUIRE_TOOL("soxi");
    makeSong();
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* type; // as soxi tells them
        const char* bits;
    } cases[] = {
        {"out.wav", {}, "wav", "16"},
        {"out8.wav", {"--bits", "8"}, "wav", "8"},
        {"out24.wav", {"--bits", "24"}, "wav", "24"},
        {"out.flac", {}, "flac", "16"},
        {"out24.flac", {"--bits", "24", "--channels", "2"}, "flac", "24"},
        {"OUT.FLAC", {"--bits", "16"}, "flac", "16"},
        {"out.ogg", {"--rate", "48000"}, "vorbis", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        std::vector<std::string> args = {project.string(), out.string(), "--length", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto type = externaltool::runSeparately("soxi", {"-t", out.string()});
        EXPECT_EQ(type.standardOutput, std::string(c.type) + "\n");
        const auto bits = externaltool::runSeparately("soxi", {"-b", out.string()});
        EXPECT_EQ(bits.standardOutput, std::string(c.bits) + "\n");
        fs::remove(out);
    }
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// Any other extension, or bits the format lacks, is a usage error and nothing is written; but
// an output that is one of the song's own files is refused as such (exit 1), whatever its
// extension (AnOutputThatCannotBeWrittenFailsWithExit1).
TEST_F(RenderTool, AnUnknownExtensionExits2AndWritesNothing) {
    makeSong();
    const std::string p = project.string();
    const struct {
        std::string output;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"out.mp3",
         {},
         "cannot tell the format of OUT from its extension: use .wav, .flac or .ogg"},
        {"out", {}, "cannot tell the format of OUT from its extension: use .wav, .flac or .ogg"},
        {"out.wav.part",
         {},
         "cannot tell the format of OUT from its extension: use .wav, .flac or .ogg"},
        {"out.flac", {"--bits", "8"}, "bad value for --bits: '8' (16 or 24 for FLAC)"},
        {"out.ogg", {"--bits", "16"}, "--bits is for WAV and FLAC, not Ogg Vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const fs::path out = dir / c.output;
        std::vector<std::string> args = {p, out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = externaltool::runSeparately(KORVALT_RENDER_PATH, args);
        EXPECT_EQ(r.exitCode, 2);
        std::string message = c.message;
        if (const size_t at = message.find("OUT"); at != std::string::npos) {
            message.replace(at, 3, out.string());
        }
        EXPECT_TRUE(r.standardError.starts_with("korvalt-render: " + message + "\nusage: "))
            << r.standardError;
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// A folder the tool may not write into: exit 1 with the system's reason, in every format, and
// nothing left there.
TEST_F(RenderTool, AnUnwritableFolderFailsWithTheReason) {
    makeSong();
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    ReadOnlyFolder readOnly(locked);
    if (!readOnly.ok()) {
        GTEST_SKIP() << "cannot make a folder read-only: " << readOnly.error;
    }
    for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
        SCOPED_TRACE(name);
        const fs::path out = locked / name;
        const auto r =
            externaltool::runSeparately(KORVALT_RENDER_PATH, {project.string(), out.string()});
        EXPECT_EQ(r.exitCode, 1);
        // Root meets the read-only mount, a user the folder's mode.
        const std::string why = ::geteuid() == 0 ? std::strerror(EROFS) : std::strerror(EACCES);
        EXPECT_EQ(r.standardError, "korvalt-render: cannot write " + out.native() + ": " + why +
                                       " (creating a new file beside " + out.native() + ")\n");
    }
    readOnly.restore();
    EXPECT_EQ(folderEntries(locked), std::vector<std::string>{});
}

// Every output name the file system takes works: the temporary file beside it has a short
// name of its own.
TEST_F(RenderTool, AnOutputOfTheLongestNameIsWritten) {
    makeSong();
    const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 30);
    const fs::path out = dir / (std::string(static_cast<size_t>(longest) - 4, 'o') + ".wav");
    const auto r = runTool({project.string(), out.string(), "--length", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readOutput(out).data.size(), 2u * 44100);
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{out.filename().native()});
}

// A song too big for the memory the tool may have: a message and exit 1, never an abort.
TEST_F(RenderTool, ASongTooBigForTheMemoryFailsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more memory than any limit this test could set";
#endif
    std::string tracks;
    for (int i = 0; i < 1'000'000; ++i) {
        tracks += R"(<track name="t"/>)";
    }
    takefile::writeAll(project, R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" )"
                                R"(beatNoteType="4"><tracks>)" +
                                    tracks + "</tracks></zelProject>");
    const fs::path out = dir / "out.wav";
    // A million tracks need far more than 64 MiB of data; the tool itself, and the file's
    // 17 MB, far less.
    const auto r = externaltool::run(KORVALT_RENDER_PATH, {project.string(), out.string()}, [] {
        const rlimit data{64u << 20, 64u << 20};
        ::setrlimit(RLIMIT_DATA, &data);
    });
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output, "korvalt-render: not enough memory to load the project file " +
                            project.native() + "\n");
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// A disk that fills up while the mixdown is written: exit 1, the old output stays as it was,
// and no partial file is left behind.
TEST_F(RenderTool, AFullDiskLeavesNoHalfWrittenOutput) {
    makeSong();
    const fs::path out = dir / "out.wav";
    takefile::writeAll(out, "an older mixdown");
    externaltool::Result r;
    {
        const FileSizeLimit limit(100000); // the song needs 44 + 2 × 3 × 44100 bytes and more
        r = runTool({project.string(), out.string()});
    }
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write " + out.string()), std::string::npos) << r.output;
    EXPECT_EQ(takefile::readAll(out), "an older mixdown");
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"out.wav"});
}

// A signal in the middle of the mixdown: the tool ends by that signal and leaves no partial
// file, and an older output stays as it was. The tool is stopped once its partial file is
// there, so that the signal finds it at work whatever the machine's speed.
TEST_F(RenderTool, AnInterruptedMixdownLeavesNoPartialFile) {
    makeSong();
    const fs::path out = dir / "out.wav";
    // Every signal whose default ends the process (but SIGKILL, which cannot be caught).
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
          SIGPROF, SIGPOLL, SIGPWR, SIGABRT, SIGSEGV, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(signal));
        takefile::writeAll(out, "an older mixdown");
        pid_t child = 0;
        int status = 0;
        const bool atWork = renderCaughtAtWork(out, child, status);
        ASSERT_GE(child, 0);
        if (atWork) {
            ::kill(child, SIGSTOP);
            ::kill(child, signal);
            ::kill(child, SIGCONT);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(atWork) << "the tool ended before writing";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(takefile::readAll(out), "an older mixdown");
        EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"out.wav"});
    }
}

// SIGKILL, which no process can catch, leaves the tool's partial file behind; the next render
// into that folder removes it, its process being gone.
TEST_F(RenderTool, TheNextRenderRemovesThePartialFileOfAKilledOne) {
    makeSong();
    const fs::path out = dir / "out.wav";
    takefile::writeAll(out, "an older mixdown");
    pid_t child = 0;
    int status = 0;
    const bool atWork = renderCaughtAtWork(out, child, status);
    ASSERT_GE(child, 0);
    if (atWork) {
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(atWork) << "the tool ended before writing";
    ASSERT_EQ(strayFiles(dir.path()).size(), 2u) << "the output and the partial file";

    const auto r = runTool({project.string(), out.string(), "--length", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readOutput(out).data.size(), 2 * 44100u);
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"out.wav"});
}

TEST_F(RenderTool, SecondsMayBeFractional) {
    makeSong();
    const struct {
        const char* seconds;
        uint64_t frames;
    } cases[] = {
        {"1.5", 66150},     {".5", 22050}, {"2.", 88200},
        {"000003", 132300}, {"0", 0},      {"0.0001", 4}, // 9.6 ticks, truncated to 9: 4.1 frames
        {"10.25", 452025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const fs::path out = dir / "out.wav";
        const auto r = runTool({project.string(), out.string(), "--length", c.seconds});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(readOutput(out).data.size(), 2 * c.frames);
    }
}

// Nothing to write (a length of 0, or a start after the song): the tool writes a file of no
// samples in the output's format, and sox opens it.
TEST_F(RenderTool, NothingToWriteIsAnEmptyFileOfTheFormat) {
    KORVALT_REQUIRE_TOOL("sox");
    KORVALT_REQUIRE_TOOL("soxi");
    makeSong();
    for (const char* name : {"out.flac", "out.ogg", "out.wav"}) {
        for (const std::vector<std::string>& range : {std::vector<std::string>{"--length", "0"},
                                                      std::vector<std::string>{"--start", "60"}}) {
            SCOPED_TRACE(testing::Message() << name << " " << range[0]);
            const fs::path out = dir / name;
            std::vector<std::string> arguments = {project.string(), out.string()};
            arguments.insert(arguments.end(), range.begin(), range.end());
            const auto r = runTool(arguments);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const auto samples = externaltool::run("soxi", {"-s", out.string()});
            EXPECT_EQ(samples.exitCode, 0) << samples.output;
            EXPECT_EQ(samples.output, "0\n");
            fs::remove(out);
        }
    }
}

// With the same format the file holds exactly what playback would send to the device with a
// latency of 0: the metronome started at the start, each 8192-frame buffer clicked or silenced,
// then the song added for the buffer's position, start + fromFrames(n × 8192).
TEST_F(RenderTool, TheOutputIsWhatPlaybackWouldSend) {
    struct Case {
        const char* what;
        uint32_t rate;
        uint32_t bytesPerSample;
        std::vector<std::string> options;
        bool click;
        int64_t startTicks;
        uint64_t frames;
        int32_t channels = 1;
    };
    const Case cases[] = {
        {"stereo at 48000 with the click, 1 s",
         48000,
         2,
         {"--rate", "48000", "--channels", "2", "--click", "--length", "1"},
         true,
         0,
         48000,
         2},
        {"mono at 48000 from 0.5 s, 8-bit",
         48000,
         1,
         {"--rate", "48000", "--bits", "8", "--start", "0.5", "--length", "1.5"},
         false,
         48000,
         72000},
        {"stereo 8-bit 22050 from 0.5 s",
         22050,
         1,
         {"--rate", "22050", "--bits", "8", "--channels", "2", "--start", "0.5", "--length", "1"},
         false,
         48000,
         22050,
         2},
        {"defaults: to the last end, 3.8333 s, in whole blocks",
         44100,
         2,
         {},
         false,
         0,
         21 * kBlock},
        {"click from 1.25 s", 44100, 2, {"--click", "--start", "1.25"}, true, 120000, 14 * kBlock},
        {"8-bit 22050 with the click, 2.5 s long",
         22050,
         1,
         {"--bits", "8", "--rate", "22050", "--click", "--length", "2.5"},
         true,
         0,
         55125},
        {"11025 from 0.3333 s for 1 s",
         11025,
         2,
         {"--rate", "11025", "--start", "0.3333", "--length", "1"},
         false,
         31996,
         11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSong(c.rate, c.bytesPerSample, c.channels == 2 ? -100 : 0);
        const fs::path out = dir / "out.wav";
        std::vector<std::string> args = {project.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, ""); // no progress where standard error is not a terminal
        const Output got = readOutput(out);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.bytesPerSample, c.bytesPerSample);
        ASSERT_EQ(got.data.size(), c.frames * c.bytesPerSample * c.channels);

        Song song(project);
        Metronome metronome;
        metronome.clear();
        if (c.click) {
            metronome.startAt(TimeTicks(c.startTicks), song.tempo(), song.beatsPerMeasure(),
                              song.beatNoteType());
        }
        AudioBuffer buffer(kBlock, c.channels, static_cast<int32_t>(c.rate),
                           static_cast<int32_t>(c.bytesPerSample));
        std::vector<uint8_t> want;
        const PlaybackClock run(TimeTicks(c.startTicks), TimeTicks(), c.rate);
        for (uint64_t f = 0; f < c.frames; f += kBlock) {
            if (c.click) {
                metronome.render(buffer);
            } else {
                buffer.silence();
            }
            SongRenderer(song).render(buffer, run, f);
            want.insert(want.end(), buffer.data(), buffer.data() + buffer.sizeInBytes());
        }
        want.resize(got.data.size());
        EXPECT_EQ(got.data, want);
        EXPECT_NE(got.data, std::vector<uint8_t>(got.data.size(), got.data[0]));

        while (!song.tracks().empty()) {
            song.removeTrack(song.tracks().back().get());
        }
        fs::remove(project);
    }
}

// A segment that plays part of its take: the output holds exactly the take's frames F..F+N at
// the segment's position, and a second segment over the same take plays its own part.
TEST_F(RenderTool, APartialSegmentRendersExactlyItsFrames) {
    const fs::path take = dir / "song.Audio" / "zel0001.wav";
    fs::create_directories(take.parent_path());
    std::vector<int16_t> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i + 1); // frame i holds i + 1
    }
    ASSERT_TRUE(takefile::write16(take, 44100, samples));
    const struct {
        uint32_t atFrame;
        uint32_t offset;
        uint32_t frames;
    } parts[] = {{1000, 5000, 3000}, {9000, 123, 77}};
    std::string segments;
    for (const auto& part : parts) {
        segments += "<segment waveFile=\"zel0001.wav\" position=\"" +
                    std::to_string(TimeTicks::fromFrames(part.atFrame, 44100).count()) +
                    "\" offset=\"" + std::to_string(part.offset) + "\" length=\"" +
                    std::to_string(part.frames) + "\"/>";
    }
    takefile::writeAll(project, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                                "beatNoteType=\"4\"><tracks><track name=\"T\" volume=\"255\" "
                                "pan=\"0\" muted=\"false\">" +
                                    segments + "</track></tracks></zelProject>");
    const fs::path out = dir / "out.wav";
    const auto r = runTool({project.string(), out.string(), "--length", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Output got = readOutput(out);
    ASSERT_EQ(got.data.size(), 2u * 22050);
    std::vector<int16_t> want(22050, 0);
    for (const auto& part : parts) {
        for (uint32_t i = 0; i < part.frames; ++i) {
            want[part.atFrame + i] = static_cast<int16_t>(part.offset + i + 1);
        }
    }
    std::vector<int16_t> heard(22050);
    for (size_t i = 0; i < heard.size(); ++i) {
        heard[i] = static_cast<int16_t>(
            static_cast<uint16_t>(got.data[2 * i] | (got.data[2 * i + 1] << 8)));
    }
    EXPECT_EQ(heard, want);
}

TEST_F(RenderTool, FadesRenderByTheRule) {
    const fs::path take = dir / "song.Audio" / "zel0001.wav";
    fs::create_directories(take.parent_path());
    ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(20000, -3000)));
    // Frames [5000, 8000) at frame 1000, faded in over 500 and out over 64, at volume 200.
    takefile::writeAll(project,
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                       "beatNoteType=\"4\"><tracks><track name=\"T\" volume=\"200\" "
                       "pan=\"0\" muted=\"false\"><segment waveFile=\"zel0001.wav\" position=\"" +
                           std::to_string(TimeTicks::fromFrames(1000, 44100).count()) +
                           "\" offset=\"5000\" length=\"3000\" fadeIn=\"500\" "
                           "fadeOut=\"64\"/></track></tracks></zelProject>");
    const fs::path out = dir / "out.wav";
    const auto r = runTool({project.string(), out.string(), "--length", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Output got = readOutput(out);
    ASSERT_EQ(got.data.size(), 2u * 22050);
    const auto heard = [&got](size_t i) {
        return static_cast<int16_t>(
            static_cast<uint16_t>(got.data[2 * i] | (got.data[2 * i + 1] << 8)));
    };
    // −3000 × i / 500, then × 200 / 255, truncating toward zero.
    EXPECT_EQ(heard(999), 0);
    EXPECT_EQ(heard(1000), 0);
    EXPECT_EQ(heard(1001), -4);                // −6 × 200 / 255
    EXPECT_EQ(heard(1250), -1176);             // −1500
    EXPECT_EQ(heard(1500), -2352);             // −3000
    EXPECT_EQ(heard(1000 + 2999 - 32), -1176); // −3000 × 32 / 64
    EXPECT_EQ(heard(1000 + 2999), 0);
    EXPECT_EQ(heard(1000 + 3000), 0);
}

// A song of takes at 22050 Hz rendered at 44100 Hz through a cache folder of the test's own:
// every take goes through its converted copy there.
class RenderThroughTheCache : public RenderTool {
protected:
    RenderThroughTheCache() : cache(dir / "cache"), cacheHome("XDG_CACHE_HOME", cache.string()) {}

    void SetUp() override { makeSong(22050); }

    fs::path converted() const { return cache / "korvalt" / "converted"; }

    // The cache's files with the extension, sorted.
    std::vector<fs::path> cached(const std::string& extension) const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(converted(), ignored)) {
            if (entry.path().extension() == extension) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Renders into out.wav under a guard that kills a render that hangs (it then exits 137);
    // `inChild` runs in the render's process first.
    externaltool::Result render(const std::function<void()>& inChild = [] {}) {
        const fs::path out = dir / "out.wav";
        fs::remove(out);
        return externaltool::run("timeout",
                                 {"-s", "KILL", "30", KORVALT_RENDER_PATH, project.string(),
                                  out.string(), "--rate", "44100"},
                                 inChild);
    }

    fs::path cache;
    ScopedEnv cacheHome;
};

// A copy's key that is a FIFO or a link to an endless device is never waited on nor read
// without end: the key is remade, and the mixdown is the one the good cache gives.
TEST_F(RenderThroughTheCache, AKeyThatIsNoPlainFileIsMadeAgain) {
    auto r = render();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> want = fileBytes(dir / "out.wav");
    const std::vector<fs::path> keys = cached(".key");
    ASSERT_EQ(keys.size(), 3u);
    const std::string goodKey = takefile::readAll(keys[0]);

    fs::remove(keys[0]);
    ASSERT_EQ(::mkfifo(keys[0].c_str(), 0644), 0);
    r = render();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(fileBytes(dir / "out.wav"), want);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(keys[0])));
    EXPECT_EQ(takefile::readAll(keys[0]), goodKey);

    fs::remove(keys[1]);
    fs::create_symlink("/dev/zero", keys[1]);
    // Memory enough for the render, far too little for an endless key.
    r = render([] {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit data{256u << 20, 256u << 20};
        ::setrlimit(RLIMIT_DATA, &data);
#endif
    });
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(fileBytes(dir / "out.wav"), want);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(keys[1])));
}

// Copies damaged since they were made, their keys still matching: made again, and the mixdown
// is the one the good copies give.
TEST_F(RenderThroughTheCache, ADamagedCopyIsMadeAgain) {
    auto r = render();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> want = fileBytes(dir / "out.wav");
    const std::vector<fs::path> copies = cached(".wav");
    ASSERT_EQ(copies.size(), 3u);
    const std::string whole = takefile::readAll(copies[0]);
    takefile::writeAll(copies[0], whole.substr(0, whole.size() / 2));
    takefile::writeAll(copies[1], std::string(44, '\0') + takefile::readAll(copies[1]).substr(44));
    std::string overwritten = takefile::readAll(copies[2]);
    std::fill(overwritten.begin() + 1000, overwritten.begin() + 3000, '\x40');
    takefile::writeAll(copies[2], overwritten);
    r = render();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(fileBytes(dir / "out.wav") == want);
    EXPECT_TRUE(takefile::readAll(copies[0]) == whole);
}

// A cache that cannot be used, its folder or the one above it a file: the takes are converted
// without it and heard, with one note that says so; nothing is made in the cache.
TEST_F(RenderThroughTheCache, ACacheFolderThatIsAFileConvertsWithoutIt) {
    auto r = render();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> want = fileBytes(dir / "out.wav");
    for (const fs::path& file : {cache / "korvalt", converted()}) {
        SCOPED_TRACE(file);
        fs::remove_all(cache);
        fs::create_directories(file.parent_path());
        takefile::writeAll(file, "a file");
        r = render();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.output.starts_with("korvalt-render: the cache folder cannot be used, so "
                                         "takes are converted without it: "))
            << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_TRUE(fileBytes(dir / "out.wav") == want);
        EXPECT_EQ(
            takefile::filesBelow(cache),
            (std::map<std::string, std::string>{{fs::relative(file, cache).string(), "a file"}}));
    }
}

// A cache on a full file system: the same, and nothing half made is left in it.
TEST_F(RenderThroughTheCache, AFullCacheConvertsWithoutItAndLeavesNothingHalfMade) {
    auto r = render();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> want = fileBytes(dir / "out.wav");
    fs::remove_all(cache);
    // Room for the folders, not for a copy of 3 s at 44100 Hz (264 kB).
    TmpfsMount full(cache, "64k");
    if (!full.isMounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << full.why()
                     << "); CI runs as root, where it is";
    }
    r = render();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
    EXPECT_TRUE(fileBytes(dir / "out.wav") == want);
    // A copy that fitted stays, with its key; nothing else does.
    size_t copies = 0;
    for (const auto& [name, bytes] : takefile::filesBelow(cache)) {
        SCOPED_TRACE(name);
        const fs::path file(name);
        EXPECT_EQ(file.parent_path(), fs::path("korvalt/converted"));
        ASSERT_TRUE(file.extension() == ".wav" || file.extension() == ".key");
        if (file.extension() == ".wav") {
            ++copies;
            EXPECT_TRUE(fs::exists(cache / fs::path(name).replace_extension(".key")));
        }
    }
    EXPECT_LT(copies, 3u);
}

// Neither the cache nor memory can hold a copy: an error of the render that names the take
// and the reason, and no output.
TEST_F(RenderThroughTheCache, ATakeThatCannotBeConvertedAtAllIsAnError) {
    fs::create_directories(cache);
    takefile::writeAll(cache / "korvalt", "a file");
    externaltool::Result r;
    {
        const FileSizeLimit nearlyFull(20000);
        r = render();
    }
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("korvalt-render: a take cannot be read: File too large (writing the "
                            "copy of " +
                            (dir / "song.Audio").native() + "/"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(r.output.ends_with(".wav in memory)\n")) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// Against sox's mixer. sox -m adds its inputs at the volumes given with -v, pads the shorter
// ones with silence and, like our mix, saturates each sum.
class RenderAgainstSox : public RenderTool {
protected:
    void SetUp() override { KORVALT_REQUIRE_TOOL("sox"); }

    // A take made by sox in the song's audio folder, in the format given by sox options.
    fs::path soxTake(const std::string& name, const std::vector<std::string>& format,
                     const std::vector<std::string>& synth) {
        const fs::path path = dir / "song.Audio" / name;
        fs::create_directories(path.parent_path());
        std::vector<std::string> args = {"-D", "-n"};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(path.string());
        args.push_back("synth");
        args.insert(args.end(), synth.begin(), synth.end());
        const auto r = externaltool::run("sox", args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path;
    }

    // The raw samples of what sox writes for the arguments.
    std::vector<uint8_t> soxRaw(std::vector<std::string> args) {
        const fs::path raw = dir / "sox.raw";
        args.insert(args.begin(), "-D");
        args.insert(args.end(), {"-t", "raw", raw.string()});
        const auto r = externaltool::run("sox", args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<uint8_t> bytes = fileBytes(raw);
        fs::remove(raw);
        return bytes;
    }

    // A saved song with one track per take, each segment at its position, every volume 255
    // unless given.
    void saveSong(const std::vector<std::pair<fs::path, TimeTicks>>& takes, int volume = 255) {
        Song song(project);
        for (const auto& [take, position] : takes) {
            Track* track = song.addTrack();
            track->setVolume(static_cast<uint8_t>(volume));
            auto segment = std::make_unique<Segment>(position);
            segment->setFile(take);
            ASSERT_TRUE(segment->hasAudio()) << take;
            track->addSegment(std::move(segment));
        }
        ASSERT_TRUE(song.save());
    }

    // The mixdown's samples, read back by sox.
    std::vector<uint8_t> render(const std::vector<std::string>& options) {
        const fs::path out = dir / "out.wav";
        std::vector<std::string> args = {project.string(), out.string()};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return soxRaw({out.string()});
    }
};

// Takes of different lengths, all at 0, at amplitudes whose sums stay in range, in each output
// format: the mixdown is sox -m -v 1 ... sample for sample.
TEST_F(RenderAgainstSox, TakesAtTheStartMixLikeSox) {
    const struct {
        const char* what;
        std::vector<std::string> format;
        std::vector<std::string> options;
        size_t bytesPerSample;
    } cases[] = {
        {"16-bit 44100", {"-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer"}, {}, 2},
        {"8-bit 22050",
         {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
         {"--rate", "22050", "--bits", "8"},
         1},
        {"16-bit 11025",
         {"-r", "11025", "-c", "1", "-b", "16", "-e", "signed-integer"},
         {"--rate", "11025"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path a = soxTake("a.wav", c.format, {"1.0", "sine", "440", "vol", "0.3"});
        const fs::path b = soxTake("b.wav", c.format, {"1.6", "sine", "557", "vol", "0.3"});
        const fs::path d = soxTake("d.wav", c.format, {"0.4", "square", "300", "vol", "0.2"});
        saveSong({{a, TimeTicks()}, {b, TimeTicks()}, {d, TimeTicks()}});
        const std::vector<uint8_t> want =
            soxRaw({"-m", "-v", "1", a.string(), "-v", "1", b.string(), "-v", "1", d.string()});
        ASSERT_FALSE(want.empty());

        // As long as the longest take: exactly sox's output.
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--length", "1.6"});
        EXPECT_EQ(render(options), want);

        // By default the mixdown goes on in whole blocks, silent after the takes.
        std::vector<uint8_t> whole = render(c.options);
        const size_t bytesPerSample = c.bytesPerSample;
        EXPECT_EQ(whole.size() % (kBlock * bytesPerSample), 0u);
        ASSERT_GE(whole.size(), want.size());
        const uint8_t zero = bytesPerSample == 1 ? 0x80 : 0x00;
        EXPECT_EQ(
            std::vector<uint8_t>(whole.begin() + static_cast<ptrdiff_t>(want.size()), whole.end()),
            std::vector<uint8_t>(whole.size() - want.size(), zero));
        whole.resize(want.size());
        EXPECT_EQ(whole, want);
        fs::remove(project);
    }
}

// Takes placed later in the song, against sox mixing copies padded with that much silence.
TEST_F(RenderAgainstSox, PlacedTakesMixLikeSoxWithPadding) {
    const std::vector<std::string> format = {"-r", "44100", "-c", "1",
                                             "-b", "16",    "-e", "signed-integer"};
    const fs::path a = soxTake("a.wav", format, {"2.0", "sine", "440", "vol", "0.3"});
    const fs::path b = soxTake("b.wav", format, {"0.9", "sine", "1000", "vol", "0.3"});
    const fs::path d = soxTake("d.wav", format, {"1.3", "triangle", "220", "vol", "0.3"});
    // 0.5 s and 1.25 s: whole frames at 44100 Hz.
    saveSong({{a, TimeTicks()},
              {b, TimeTicks::fromMilliseconds(500)},
              {d, TimeTicks::fromMilliseconds(1250)}});
    const fs::path bPadded = dir / "b-padded.wav";
    const fs::path dPadded = dir / "d-padded.wav";
    ASSERT_EQ(externaltool::run("sox", {"-D", b.string(), bPadded.string(), "pad", "0.5"}).exitCode,
              0);
    ASSERT_EQ(
        externaltool::run("sox", {"-D", d.string(), dPadded.string(), "pad", "1.25"}).exitCode, 0);
    const std::vector<uint8_t> want = soxRaw(
        {"-m", "-v", "1", a.string(), "-v", "1", bPadded.string(), "-v", "1", dPadded.string()});
    EXPECT_EQ(want.size(), 2u * 112455); // to the end of d: 2.55 s
    EXPECT_EQ(render({"--length", "2.55"}), want);
}

// Two loud takes whose sum leaves the 16-bit range: sox clips it where our mix saturates, to the
// same samples. (With three or more takes, where a sum clips and a later take pulls it back,
// sox saturates at its 32-bit level and can end one step away from our 16-bit saturation.)
TEST_F(RenderAgainstSox, ALoudSumClipsLikeSox) {
    const std::vector<std::string> format = {"-r", "44100", "-c", "1",
                                             "-b", "16",    "-e", "signed-integer"};
    const fs::path a = soxTake("a.wav", format, {"1.0", "sine", "440", "vol", "0.8"});
    const fs::path b = soxTake("b.wav", format, {"1.0", "sine", "440", "vol", "0.7"});
    saveSong({{a, TimeTicks()}, {b, TimeTicks()}});
    const std::vector<uint8_t> want = soxRaw({"-m", "-v", "1", a.string(), "-v", "1", b.string()});
    const std::vector<uint8_t> got = render({"--length", "1"});
    EXPECT_EQ(got, want);
    // The sum did leave the range: the peaks are held at full scale.
    size_t atTop = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        atTop += got[i] == 0xFF && got[i + 1] == 0x7F ? 1 : 0;
    }
    EXPECT_GT(atTop, 100u);
}

// Equal volumes below 255 against sox's -v with the same gain, g / 255. Our gain truncates and
// sox rounds, so the take holds multiples of 255, for which both are exact: 255 k × g / 255 is
// g × k either way.
TEST_F(RenderAgainstSox, EqualVolumesMixLikeSoxVolumes) {
    std::vector<int16_t> samples(30000);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto k = static_cast<int>(std::lround(127 * std::sin(0.01 * static_cast<double>(i))));
        samples[i] = static_cast<int16_t>(255 * k);
    }
    const fs::path take = dir / "song.Audio" / "take.wav";
    fs::create_directories(take.parent_path());
    ASSERT_TRUE(takefile::write16(take, 44100, samples));
    for (const int gain : {128, 51, 100}) {
        SCOPED_TRACE(testing::Message() << "volume " << gain);
        // The same take on three tracks: three times g × k stays in range for g up to 86.
        const int copies = gain <= 86 ? 3 : 2;
        saveSong(std::vector<std::pair<fs::path, TimeTicks>>(copies, {take, TimeTicks()}), gain);
        char volume[32];
        std::snprintf(volume, sizeof volume, "%.17g", gain / 255.0);
        std::vector<std::string> args = {"-m"};
        for (int i = 0; i < copies; ++i) {
            args.insert(args.end(), {"-v", volume, take.string()});
        }
        const std::vector<uint8_t> want = soxRaw(args);
        ASSERT_EQ(want.size(), 2 * samples.size());
        std::vector<uint8_t> got = render({});
        ASSERT_EQ(got.size(), 2u * 4 * kBlock);
        got.resize(want.size());
        EXPECT_EQ(got, want);
        fs::remove(project);
    }
}

} // namespace

namespace {

std::vector<double> samples16(const std::vector<uint8_t>& bytes) {
    std::vector<double> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return out;
}

// A take at another rate than the output's is heard, resampled as closely as sox's own high
// quality resampler does it: the signal over the difference at least 40 dB.
TEST_F(RenderAgainstSox, ATakeAtAnotherRateIsHeardCloseToSoxsResampling) {
    const struct {
        const char* takeRate;
        const char* outRate;
        const char* channels;
    } cases[] = {{"22050", "44100", "1"}, {"44100", "48000", "1"}, {"48000", "22050", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.takeRate) + " Hz in " + c.outRate + " Hz, " + c.channels +
                     " channels");
        const fs::path take = soxTake(std::string("zel") + c.takeRate + ".wav",
                                      {"-r", c.takeRate, "-c", c.channels, "-b", "16"},
                                      {"2", "sine", "440", "sine", "1500", "vol", "0.4"});
        saveSong({{take, TimeTicks()}});
        const std::vector<double> got =
            samples16(render({"--rate", c.outRate, "--channels", c.channels, "--length", "2"}));
        const std::vector<double> want =
            samples16(soxRaw({take.string(), "-r", c.outRate, "-b", "16"}));
        ASSERT_EQ(got.size(), want.size());
        double signal = 0;
        double noise = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            signal += want[i] * want[i];
            noise += (got[i] - want[i]) * (got[i] - want[i]);
        }
        ASSERT_GT(signal, 0.0);
        const double snr = noise == 0 ? 1000 : 10 * std::log10(signal / noise);
        EXPECT_GE(snr, 40.0) << "dB";
        RecordProperty(std::string("snr_") + c.takeRate + "_" + c.outRate, std::to_string(snr));
        fs::remove(project);
        fs::remove(take);
    }
}

} // namespace

namespace {

// The song's tracks renamed so that their file names collide once made safe.
void nameTracks(const fs::path& project, const std::vector<std::u16string>& names) {
    Song song(project);
    for (size_t i = 0; i < names.size(); ++i) {
        song.tracks()[i]->setName(names[i]);
    }
    ASSERT_TRUE(song.save());
}

// The song saved with only one track heard (the others muted), as a solo would play it.
void hearOnly(const fs::path& project, size_t heard) {
    Song song(project);
    for (size_t i = 0; i < song.tracks().size(); ++i) {
        Track& t = *song.tracks()[i];
        if (t.isMuted() != (i != heard)) {
            t.toggleMuted();
        }
    }
    ASSERT_TRUE(song.save());
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Each stem is the render of the song with only its track heard, in the mix's format and range
// and without the click; the mix is the render of the song. Names are made safe and repeats
// numbered.
TEST_F(RenderTool, StemsAreTheRendersOfEachTrackHeardAlone) {
    makeSong(44100, 2, -50);
    nameTracks(project, {u"Bass/Synth", u"Bass_Synth"});
    {
        Song song(project);
        song.tracks()[0]->toggleMuted(); // a muted track still gets its stem, heard
        ASSERT_TRUE(song.save());
    }
    const fs::path stems = dir / "stems";
    const std::vector<std::string> options = {"--channels", "2",   "--rate",   "22050", "--click",
                                              "--start",    "0.5", "--length", "3.2"};
    std::vector<std::string> args = {project.string(), (dir / "out.wav").string(), "--stems",
                                     stems.string()};
    args.insert(args.end(), options.begin(), options.end());
    auto r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(filesIn(stems), (std::vector<std::string>{"Bass_Synth 2.wav", "Bass_Synth.wav"}))
        << "the folder is made";
    const std::vector<uint8_t> mix = fileBytes(dir / "out.wav");

    auto renderNow = [&](bool click) {
        std::vector<std::string> plain = {project.string(), (dir / "alone.wav").string()};
        for (const std::string& o : options) {
            if (o != "--click" || click) {
                plain.push_back(o);
            }
        }
        const auto done = runTool(plain);
        EXPECT_EQ(done.exitCode, 0) << done.output;
        return fileBytes(dir / "alone.wav");
    };
    EXPECT_TRUE(renderNow(true) == mix) << "the mix as a render alone";
    const char* stemNames[] = {"Bass_Synth.wav", "Bass_Synth 2.wav"};
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(stemNames[t]);
        hearOnly(project, t);
        const std::vector<uint8_t> alone = renderNow(false);
        EXPECT_EQ(alone.size(), 44 + 4u * (32u * 22050 / 10));
        EXPECT_TRUE(fileBytes(stems / stemNames[t]) == alone);
    }
}

// A stem that cannot go where it would (a folder there), or a disk that fills during the
// stems: no stem and no mix of that run is left, and older files stay.
TEST_F(RenderTool, StemsAreAllOrNothing) {
    makeSong();
    const fs::path stems = dir / "stems";
    const fs::path out = dir / "out.wav";
    fs::create_directories(stems / "Track 2.wav");
    takefile::writeAll(stems / "Track 1.wav", "an older stem");
    auto r = runTool({project.string(), out.string(), "--stems", stems.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(
        r.output.find("cannot write " + (stems / "Track 2.wav").string() + ": not a regular file"),
        std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(takefile::readAll(stems / "Track 1.wav"), "an older stem");
    fs::remove_all(stems);

    // Room for one stem of 3 s at 44100 Hz (264 kB), not for two.
    TmpfsMount small(stems, "400k");
    if (!small.isMounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << small.why()
                     << "); CI runs as root, where it is";
    }
    r = runTool({project.string(), out.string(), "--stems", stems.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
    EXPECT_TRUE(filesIn(stems).empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"stems"});
}
