// A full disk while recording, in the window: the recording stops with the disk-full message
// (the process's file size limit stands in for the disk). What the session keeps of the take
// and the song is tested on a real full file system in tests/engine/session/FullDiskTest.cpp.
#include "model/Song.h"
#include "model/Track.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/MessageBox.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kFrames = SongWindow::kBufferFrames;

using FullDiskWindowTest = SongWindowFixture;

TEST_F(FullDiskWindowTest, ARecordingStoppedByAFullDiskSaysSo) {
    {
        Song song(project());
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    open(scriptedSettings(0, true, true));
    window->trackView().onTap(50, 12 + 5);
    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    {
        FileSizeLimit limit(44 + 2 * kFrames + 1000); // one buffer and 500 frames fit
        for (int i = 0; i < 3 && window->isRecording(); ++i) {
            ASSERT_TRUE(inputStream()->complete(std::vector<uint8_t>(2 * kFrames, 9)));
            QCoreApplication::sendPostedEvents();
        }
    }
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("disk is full")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
    EXPECT_EQ(window->song().tracks()[0]->segments().size(), 1u);
}

} // namespace
