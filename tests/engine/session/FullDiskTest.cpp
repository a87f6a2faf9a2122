// Recording onto a real full file system: a small tmpfs mounted by the test (skipped where
// mounting is not permitted). The recording stops and the listener hears of the full disk, the
// take holds what fitted and is a valid WAV file, and the song's project file stays as it was.
#include "engine/session/SongSession.h"
#include "model/ProjectFile.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveReader.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TmpfsMount.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fills the file system until `leave` bytes are free, give or take a page.
void fill(const fs::path& file, uint64_t leave) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(file.parent_path().c_str(), &info), 0);
    const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    ASSERT_GT(free, leave);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> zeros(free - leave, 0);
    EXPECT_EQ(::write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
    ::close(fd);
}

using FullDiskTest = SessionFixture;

TEST_F(FullDiskTest, RecordingOntoAFullTmpfsStopsAndKeepsAValidTake) {
    const fs::path disk = dir / "disk";
    TmpfsMount mount(disk, "1m");
    if (!mount.isMounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << mount.why()
                     << "); CI runs as root, where it is";
    }
    const fs::path project = disk / "demo.zelproj";
    {
        Song song(project);
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    const std::string saved = takefile::readAll(project);

    open(project);
    Track* first = session->song().tracks()[0].get();
    session->selectTrack(first);
    Transport& transport = session->transport();
    ASSERT_TRUE(transport.record(first));

    // Room for two and a half buffers of 16 KiB.
    fill(disk / "filler", 40 * 1024);
    auto* input = inputStream();
    int buffers = 0;
    while (transport.isRecording() && buffers < 20) {
        ASSERT_TRUE(
            input->complete(std::vector<uint8_t>(2 * kFrames, static_cast<uint8_t>(buffers))));
        qtevents::deliverPosted();
        ++buffers;
    }
    EXPECT_FALSE(transport.isRecording());
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_EQ(buffers, 3) << "two buffers fit, the third one did not";
    EXPECT_EQ(heard.diskFull, 1);

    // The take holds what fitted, with sizes that say so.
    const Track& track = *session->song().tracks()[0];
    ASSERT_EQ(track.segments().size(), 1u);
    const fs::path take = track.segments()[0]->path();
    const std::string bytes = takefile::readAll(take);
    ASSERT_GT(bytes.size(), 44u + 2 * 2 * kFrames);
    ASSERT_LT(bytes.size(), 44u + 3 * 2 * kFrames);
    auto reader = WaveReader::open(take);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), (bytes.size() - 44) / 2);
    const auto le32 = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), bytes.size() - 8);
    EXPECT_EQ(le32(40), bytes.size() - 44);
    EXPECT_EQ(track.segments()[0]->length(), TimeTicks::fromFrames(reader->frames(), 44100));
    if (externaltool::available("soxi")) {
        const auto soxi = externaltool::run("soxi", {"-s", take.string()});
        EXPECT_EQ(soxi.exitCode, 0) << soxi.output;
        EXPECT_EQ(std::stoul(soxi.output), reader->frames()) << soxi.output;
    } else {
        std::cout << "soxi is not installed: the take was checked with WaveReader only\n";
    }

    // The song is intact: its file is as it was saved, and saving onto the full disk fails
    // without harming it.
    EXPECT_EQ(takefile::readAll(project), saved);
    EXPECT_FALSE(session->save());
    EXPECT_TRUE(session->song().lastSaveError().failed());
    EXPECT_EQ(takefile::readAll(project), saved);
    EXPECT_TRUE(session->song().isModified());

    // With room again, the song saves the take.
    fs::remove(disk / "filler");
    EXPECT_TRUE(session->save());
    EXPECT_FALSE(session->song().isModified());
    EXPECT_EQ(takefile::readAll(project), ProjectFile::text(session->song()));
    session.reset();
    Song loaded(project);
    ASSERT_EQ(loaded.tracks()[0]->segments().size(), 1u);
    EXPECT_TRUE(loaded.tracks()[0]->segments()[0]->hasAudio());
}

} // namespace
