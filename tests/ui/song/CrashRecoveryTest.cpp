// The window over a song whose journal names unsaved takes, as a crash leaves it: it tells that
// the take is back on its track, and shows the song as changed. What the session does with the
// journal and the take is tested in tests/engine/session/CrashRecoveryTest.cpp.
#include "engine/session/SongSession.h"
#include "model/Song.h"
#include "model/Track.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/song/SongWindow.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

namespace {

using WindowRecoveryTest = SongWindowFixture;

TEST_F(WindowRecoveryTest, ASongWithAJournaledTakeOpensSayingItIsBackOnItsTrack) {
    {
        Song song(project());
        song.addTrack()->setName(u"Drums");
        song.addTrack()->setName(u"Guitar");
        ASSERT_TRUE(song.save());
    }
    {
        // Recorded and never saved; the session saves nothing as it goes, as after a crash.
        SongSession session(project(), scriptedSettings(), nullptr);
        Track* second = session.song().tracks()[1].get();
        session.selectTrack(second);
        ASSERT_TRUE(session.transport().record(second));
        ASSERT_TRUE(inputStream()->complete(std::vector<uint8_t>(2 * SongWindow::kBufferFrames)));
        QCoreApplication::sendPostedEvents();
    }
    open(scriptedSettings(0, true, true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("back on its track")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].caption, "Korvalt");
    EXPECT_TRUE(window->song().isModified());
    EXPECT_TRUE(window->title().startsWith("*"));
    ASSERT_EQ(window->song().tracks()[1]->segments().size(), 1u);
}

} // namespace
