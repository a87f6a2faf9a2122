// On a touch screen, in portrait and in landscape: every control of the song window is at
// least a finger high, a gap apart from the next, inside the window and showing its whole
// text; and turning the phone while recording drops nothing.
#include "ui/framework/FingerSizes.h"

#include "device/DeviceFormatList.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/NewSongDialog.h"
#include "ui/dialogs/ProjectChooser.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SongPropertiesDialog.h"
#include "ui/framework/FingerStyle.h"
#include "ui/framework/Screen.h"
#include "ui/song/TrackPanel.h"
#include "ui/song/TrackView.h"
#include "ui/song/trackview/TrackLayout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the song window and the dialogs with finger sizes forced on, and holds the geometry checks
// that the tests share. The override and the style are global to the process, so both are undone
// after each test.
class FingerSizesTest : public SongWindowFixture {
protected:
    // The style's name is read before installIfTouch, which may put another style in its place;
    // TearDown needs the earlier one. The override comes before the install too, so that the
    // install already finds finger sizes active.
    void SetUp() override {
        SongWindowFixture::SetUp();
        styleName = QApplication::style()->name();
        FingerSizes::setActiveForTests(true);
        FingerStyle::installIfTouch();
    }
    // The fixture below is torn down first, while finger sizes still hold. Then the override is
    // lifted and a new style is made from the kept name; QApplication takes ownership of it.
    // Without this, later tests in the same process would be measured with finger sizes.
    void TearDown() override {
        SongWindowFixture::TearDown();
        FingerSizes::setActiveForTests(std::nullopt);
        QApplication::setStyle(QStyleFactory::create(styleName));
    }
    // Resizing and showing only post part of their work. The events are run here so that the
    // geometry a caller reads next is that of the new size.
    void showAt(QSize size) {
        window->window()->resize(size);
        window->window()->show();
        QCoreApplication::processEvents();
    }
    // What a finger can press: buttons, check boxes, fields.
    std::vector<QWidget*> targets() const {
        std::vector<QWidget*> found;
        for (QWidget* w : window->window()->findChildren<QWidget*>()) {
            const bool target = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                qobject_cast<QSlider*>(w);
            // isVisibleTo leaves out controls hidden inside the window. Qt gives the name
            // qt_scrollarea_hcontainer to the holder of a scroll area's horizontal bar and of
            // widgets set beside it, so those are not counted as targets. The parent is never null
            // here, since findChildren returns only descendants of the window.
            if (target && w->isVisibleTo(window->window()) &&
                w->objectName() != QLatin1String("TitleButton") &&
                w->parentWidget()->objectName() != QLatin1String("qt_scrollarea_hcontainer")) {
                found.push_back(w);
            }
        }
        return found;
    }
    // Geometry is relative to the parent, so controls with different parents can be compared only
    // after mapping to the window they share.
    static QRect inWindow(const QWidget* w) {
        return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    }
    // Every shown control of a dialog: at least a finger high, a gap apart from the others,
    // inside the window; its labels' texts and its list rows whole.
    static void expectFingerSized(const Dialog& dialog) {
        const QWidget* page = dialog.window();
        const QRect whole(QPoint(0, 0), page->size());
        std::vector<QWidget*> shown;
        // The search goes through all levels below the window, so the fields inside compound
        // controls turn up as well. They have to be left out, because a part always overlaps the
        // box that holds it and would fail the gap check.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool target = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                qobject_cast<QComboBox*>(w);
            // A spin box's or a combo box's own field is the box's part, not a target; the
            // title strip's button keeps its size.
            const bool part = qobject_cast<QComboBox*>(w->parentWidget()) ||
                              qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                              w->objectName() == QLatin1String("TitleButton");
            if (target && !part && w->isVisibleTo(page)) {
                shown.push_back(w);
            }
        }
        for (QWidget* w : shown) {
            const std::string name =
                (w->objectName() + " " + w->metaObject()->className()).toStdString();
            EXPECT_GE(w->height(), FingerSizes::kTarget) << name;
            EXPECT_TRUE(whole.contains(inWindow(w))) << name << " is cut by the window";
            for (QWidget* other : shown) {
                if (other != w) {
                    // The rectangle is grown by kGap - 1 on all four sides and must then not
                    // overlap another control, so neighbours above, beside and diagonal all count.
                    // Were kGap 8, a control whose last pixel is 99 would reach to 106 and clash
                    // with one that starts there.
                    EXPECT_FALSE(inWindow(w)
                                     .adjusted(1 - FingerSizes::kGap, 1 - FingerSizes::kGap,
                                               FingerSizes::kGap - 1, FingerSizes::kGap - 1)
                                     .intersects(inWindow(other)))
                        << name << " and " << other->metaObject()->className();
                }
            }
        }
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(page) || label->text().isEmpty() ||
                label->parentWidget()->objectName() == QLatin1String("TitleStrip")) {
                continue;
            }
            const std::string text = label->text().toStdString();
            // Wrapped text is cut at the bottom, so the height it needs at the label's present
            // width is compared. Text on one line is cut at the side, so its width is compared
            // instead.
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->contentsRect().width()),
                          label->contentsRect().height())
                    << text << " is cut";
            } else {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                          label->contentsRect().width())
                    << text << " is cut";
            }
            EXPECT_TRUE(whole.contains(inWindow(label))) << text << " is cut by the window";
        }
        for (QComboBox* box : page->findChildren<QComboBox*>()) {
            // The row height is asked of the list view directly, so the drop-down need not be
            // opened. An empty box has no row 0 and would give -1, which is why it is skipped.
            if (box->isVisibleTo(page) && box->count() > 0) {
                EXPECT_GE(box->view()->sizeHintForRow(0), FingerSizes::kTarget)
                    << "a drop-down row of " << box->currentText().toStdString();
            }
        }
        for (QTreeWidget* tree : page->findChildren<QTreeWidget*>()) {
            // topLevelItem(0) is null for an empty tree, so such a tree is skipped. Only the first
            // row is measured, as it is laid out now.
            if (tree->isVisibleTo(page) && tree->topLevelItemCount() > 0) {
                EXPECT_GE(tree->visualItemRect(tree->topLevelItem(0)).height(),
                          FingerSizes::kTarget)
                    << "a row of " << tree->objectName().toStdString();
            }
        }
    }
    // At least one whole lane shows between the measure strip and the scroll bar, and the
    // name of every lane that shows lies inside its lane, its line above the scroll bar and
    // wide enough for its text.
    void expectALaneAndWholeNames() const {
        const TrackView& view = window->trackView();
        const auto& tracks = window->song().tracks();
        const int count = static_cast<int>(tracks.size());
        // The view's lanes as it lays them out (the time shown plays no part here).
        const TrackLayout layout(view.window()->width(), view.clientWidthUnits(),
                                 view.clientHeightUnits(), count, view.firstLane(), TimeTicks(),
                                 TimeTicks::fromFrames(44100, 44100), view.laneHeight());
        const int bottom = layout.lanesBottomPixels();
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_GE(layout.visibleLanes(), 1) << "no whole lane shows";
        EXPECT_LE(layout.laneRect(0).bottom, bottom) << "the first lane is cut";
        const QFontMetrics metrics(view.window()->font());
        // Lanes are counted from the first one shown, tracks from the start of the song, so
        // firstLane is added to reach the track. With 3 tracks and firstLane 1, shown runs over 0
        // and 1 and stands for tracks 1 and 2.
        for (int shown = 0; shown + view.firstLane() < count; ++shown) {
            const platform::Rect lane = layout.laneRect(shown);
            if (lane.top >= bottom) {
                break; // below the lanes that show
            }
            SCOPED_TRACE("lane " + std::to_string(shown));
            const platform::Rect name = layout.nameRect(shown);
            EXPECT_GE(name.top, lane.top) << "the name is cut by its lane";
            // The bottom of the text is worked out from the font's line height, not taken from the
            // name's rectangle, so a larger font that no longer fits its lane fails here.
            EXPECT_LE(name.top + metrics.height(), lane.bottom) << "the name is cut by its lane";
            EXPECT_GE(name.left, lane.left) << "the name is cut by its lane";
            EXPECT_LE(name.right, lane.right) << "the name is cut by its lane";
            EXPECT_LE(name.top + metrics.height(), bottom) << "the name is cut by the scroll bar";
            const QString text = QString::fromStdU16String(
                tracks[static_cast<size_t>(shown + view.firstLane())]->name());
            EXPECT_LE(metrics.horizontalAdvance(text), name.width()) << "the name is cut";
        }
    }
    // Kept as a name and not as a pointer, because QApplication owns its style and may delete the
    // old one when another is set.
    QString styleName;
};

TEST_F(FingerSizesTest, EveryControlIsAFingerHighAGapApartAndShowsItsText) {
    for (const QSize size : {QSize(360, 720), QSize(720, 360)}) {
        const std::string shown =
            std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(shown);
        // A new window is opened for each size, so each layout is checked from a fresh start.
        // Turning one window that stays open is tested further down.
        open(scriptedSettings());
        window->song().addTrack();
        window->song().addTrack();
        // The widest decibels the panel shows.
        window->song().tracks()[0]->setVolume(1);
        window->trackView().selectTrack(window->song().tracks()[0].get());
        showAt(size);
        const QRect whole(QPoint(0, 0), size);
        expectALaneAndWholeNames();
        const std::vector<QWidget*> all = targets();
        // Guards the loops below, which would pass without checking anything if the search found
        // no controls.
        ASSERT_GE(all.size(), 9u) << "the bar's buttons, the panel's fields and box";
        for (QWidget* w : all) {
            const std::string name =
                (w->objectName() + " " + w->metaObject()->className()).toStdString();
            EXPECT_GE(w->height(), FingerSizes::kTarget) << name;
            EXPECT_TRUE(whole.contains(inWindow(w))) << name << " is cut by the window";
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
                // The text with the style's margin either side; the size hint would also hold
                // the style's minimum width for a button, which six across 360 px cannot have.
                const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
                EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 2 * margin, b->width())
                    << name << ": its text is cut";
            }
            // Each pair is tested from both sides, so a failure names both controls in turn. The
            // control itself is skipped, since it always overlaps itself.
            for (QWidget* other : all) {
                if (other != w) {
                    const QRect near =
                        inWindow(w).adjusted(-FingerSizes::kGap + 1, -FingerSizes::kGap + 1,
                                             FingerSizes::kGap - 1, FingerSizes::kGap - 1);
                    EXPECT_FALSE(near.intersects(inWindow(other)))
                        << name << " is within a gap of " << other->objectName().toStdString();
                }
            }
        }
        // Here each label is measured as one line, wrapped or not, and the title strip's labels
        // are included, unlike in expectFingerSized.
        for (QLabel* label : window->window()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window->window()) && !label->text().isEmpty()) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                          label->contentsRect().width())
                    << label->text().toStdString() << " is cut";
                EXPECT_TRUE(whole.contains(inWindow(label))) << label->text().toStdString();
            }
        }
        EXPECT_GT(window->trackView().window()->height(), 60) << "the lanes still show";
        // The picture is for people to look at. The test checks only that it could be written, not
        // what it shows; the size in its name keeps the two apart.
        QImage image(size, QImage::Format_RGB32);
        window->window()->render(&image);
        EXPECT_TRUE(image.save(QString::fromStdString(
            (screensFolder() / ("song-window-fingers-" + shown + ".png")).string())));
        // Dropped here so that this window is gone before the next turn opens its own.
        window.reset();
    }
}

// The first dialog a phone shows: the settings, each tab's controls a finger high in a column.
TEST_F(FingerSizesTest, TheSettingsControlsAreAFingerHighAndApart) {
    // Declared before the dialog, so the folder is removed only after the dialog that was given
    // its path is gone.
    TempDir config;
    SettingsDialog dialog(DeviceFormatList(driver), config.path());
    // The screen gets a pointer to a local object, so the dialog has to be popped again before
    // this function ends.
    Screen::instance().push(&dialog);
    Screen::instance().window()->resize(360, 720);
    Screen::instance().window()->show();
    QCoreApplication::processEvents();
    for (int tab = 0; tab < dialog.tabBar()->count(); ++tab) {
        SCOPED_TRACE(tab);
        // The controls of the newly chosen tab have their final places only after the events have
        // run, so nothing is measured before that.
        dialog.tabBar()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        std::vector<QWidget*> shown;
        for (QWidget* w : dialog.client()->findChildren<QWidget*>()) {
            const bool target = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                qobject_cast<QComboBox*>(w);
            // A spin box's or a combo box's own field is the box's part, not a target.
            const bool part = qobject_cast<QComboBox*>(w->parentWidget()) ||
                              qobject_cast<QAbstractSpinBox*>(w->parentWidget());
            // Controls of the tabs not chosen are still children of the client, but hidden; this
            // test keeps them out, so that controls of different tabs are not compared with each
            // other.
            if (target && !part && w->isVisibleTo(dialog.window())) {
                shown.push_back(w);
            }
        }
        // Each tab must bring at least three controls, or the checks below would say little about
        // it.
        ASSERT_GE(shown.size(), 3u);
        for (QWidget* w : shown) {
            const std::string name = w->metaObject()->className();
            EXPECT_GE(w->height(), FingerSizes::kTarget) << name;
            EXPECT_TRUE(QRect(QPoint(0, 0), dialog.window()->size()).contains(inWindow(w))) << name;
            for (QWidget* other : shown) {
                if (other != w) {
                    EXPECT_FALSE(inWindow(w)
                                     .adjusted(1 - FingerSizes::kGap, 1 - FingerSizes::kGap,
                                               FingerSizes::kGap - 1, FingerSizes::kGap - 1)
                                     .intersects(inWindow(other)))
                        << name << " and " << other->metaObject()->className();
                }
            }
        }
        QImage image(dialog.window()->size(), QImage::Format_RGB32);
        dialog.window()->render(&image);
        EXPECT_TRUE(image.save(QString::fromStdString(
            (screensFolder() / ("settings-fingers-" + std::to_string(tab) + ".png")).string())));
    }
    // Taken off the screen while the dialog still exists; it is destroyed when the function
    // returns.
    Screen::instance().pop(&dialog);
}

// The other dialogs, each in portrait and in landscape.
TEST_F(FingerSizesTest, TheDialogsControlsAreAFingerHighApartAndWhole) {
    TempDir home;
    const std::filesystem::path docs = home / "Documents";
    // Creates Documents as well as Songs, since the whole path is made in one call. The dialogs
    // below get Documents itself, and the saved song lies one level beneath it.
    std::filesystem::create_directories(docs / "Songs");
    // A song for the chooser's list to show a row of.
    ASSERT_TRUE(Song(docs / "Songs" / "Morning rehearsal.zelproj").save());
    // Made in memory for the properties and export dialogs, and not saved here. It has to outlive
    // them, as the properties dialog gets its address.
    Song song(docs / "Songs" / "song.zelproj");
    // The table holds functions that make the dialogs, not the dialogs themselves. Each one is
    // thus built anew for each size, after the one before it is gone: five dialogs at two sizes
    // make ten. The functions capture the song and the folder by reference, so they must be called
    // while this test's locals live.
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<Dialog>()>>> dialogs = {
        {"song-properties", [&] { return std::make_unique<SongPropertiesDialog>(&song); }},
        {"new-song", [&] { return std::make_unique<NewSongDialog>("New song", docs, docs); }},
        {"export", [&] { return std::make_unique<ExportDialog>(song, TimeTicks()); }},
        {"about", [] { return std::make_unique<AboutDialog>(); }},
        {"project-chooser",
         [&] { return std::make_unique<ProjectChooser>(Settings{}, SongWindowFactory{}, docs); }},
    };
    for (const auto& [name, make] : dialogs) {
        for (const QSize size : {QSize(360, 720), QSize(720, 360)}) {
            const std::string shown = name + "-fingers-" + std::to_string(size.width()) + "x" +
                                      std::to_string(size.height());
            SCOPED_TRACE(shown);
            std::unique_ptr<Dialog> dialog = make();
            // Shown before the resize, so that the dialog is laid out for the size of this turn
            // and not for the one the window was left with.
            Screen::instance().push(dialog.get());
            Screen::instance().window()->resize(size);
            Screen::instance().window()->show();
            QCoreApplication::processEvents();
            expectFingerSized(*dialog);
            QImage image(dialog->window()->size(), QImage::Format_RGB32);
            dialog->window()->render(&image);
            EXPECT_TRUE(
                image.save(QString::fromStdString((screensFolder() / (shown + ".png")).string())));
            // Popped before the unique_ptr destroys the dialog at the end of this turn. The checks
            // since the push are EXPECTs, which do not return, so a failed one still gets here.
            Screen::instance().pop(dialog.get());
        }
    }
}

// Turned sideways the panel's fields share a row and the lanes get the row it gives up;
// turned back they take their rows again. The panel stays below the lanes either way.
TEST_F(FingerSizesTest, TurningThePhoneLaysThePanelOutForTheWindow) {
    open(scriptedSettings());
    window->song().addTrack();
    window->song().addTrack();
    const TrackPanel& panel = window->trackPanel();
    // One window goes through all three turns. The last repeats the first size, so a layout that
    // changes for landscape but does not change back is caught.
    const struct {
        QSize size;
        bool oneRow;
    } turns[] = {{QSize(360, 720), false}, {QSize(720, 360), true}, {QSize(360, 720), false}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(std::to_string(turn.size.width()) + "x" + std::to_string(turn.size.height()));
        showAt(turn.size);
        // The name field and the mute box have the same y exactly when they share a row, so this
        // one comparison tells the two layouts apart in both directions.
        EXPECT_EQ(panel.nameEdit()->y() == panel.muteBox()->y(), turn.oneRow);
        // QRect::bottom is the last pixel inside, so 1 is added to reach the first one below. A
        // box at y 100 and 48 high has its bottom at 147; the slider must start at 148 plus the
        // gap, neither closer nor further.
        EXPECT_EQ(panel.volumeSlider()->y(),
                  panel.muteBox()->geometry().bottom() + 1 + FingerSizes::kGap);
        // The lanes and the panel's controls are mapped to the window first, as their own
        // positions may be relative to different parents.
        EXPECT_LE(inWindow(window->trackView().window()).bottom(),
                  inWindow(panel.nameEdit()).top() - FingerSizes::kGap);
        EXPECT_LE(inWindow(panel.panSlider()).bottom(), window->window()->height());
        expectALaneAndWholeNames();
    }
}

TEST_F(FingerSizesTest, TurningThePhoneWhileRecordingDropsNothing) {
    open(scriptedSettings());
    showAt(QSize(360, 720));
    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    // Recording starts in portrait, and each size differs from the one before, so each buffer is
    // followed by a real turn.
    const QSize sizes[] = {QSize(720, 360), QSize(360, 720), QSize(720, 360)};
    for (const QSize size : sizes) {
        // Two bytes make a frame here, so this completes one whole buffer of kBufferFrames frames.
        // ASSERT is used because a buffer that was not taken would make the length checked at the
        // end meaningless.
        ASSERT_TRUE(
            inputStream()->complete(std::vector<uint8_t>(2 * SongWindow::kBufferFrames, 5)));
        ASSERT_TRUE(outputStream()->complete());
        // Delivers what the finished buffers posted before the window is turned, so that the turn
        // falls between two buffers of a running recording.
        QCoreApplication::sendPostedEvents();
        showAt(size);
    }
    // Ends the recording; the take is looked at only after this.
    window->onCommand(kActionSoftkey);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    // Exactly one segment: the turns must not split the take into pieces.
    ASSERT_EQ(window->song().tracks()[0]->segments().size(), 1u);
    // Compared exactly, not roughly. Three buffers of 8192 frames are 24576 frames, about 0.56
    // seconds at 44100 per second; a single buffer lost in a turn would leave 16384.
    EXPECT_EQ(window->song().tracks()[0]->segments()[0]->length(),
              TimeTicks::fromFrames(3 * SongWindow::kBufferFrames, 44100));
}

// A menu taller than the screen (the song window's is, on a phone) scrolls in one column, so
// that its last items can be reached, instead of running off the screen.
TEST_F(FingerSizesTest, AMenuTallerThanTheScreenScrolls) {
    QMenu menu;
    for (int i = 0; i < 60; ++i) {
        menu.addAction(QString("Item %1").arg(i + 1));
    }
    // popup returns at once, where exec would wait for a choice. The menu is then laid out while
    // the events run.
    menu.popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QRect screen = menu.screen()->availableGeometry();
    const QList<QAction*> items = menu.actions();
    int rows = 0;
    for (QAction* a : items) {
        // Adds up the height all items need, whether or not they are in view, because the menu's
        // own height is already limited when it scrolls.
        rows += menu.actionGeometry(a).height();
    }
    // The condition for the rest to mean anything: if the items fitted, the height check below
    // would pass without any scrolling. Rows of 48 pixels, say, would need 2880 for the sixty.
    ASSERT_GT(rows, screen.height()) << "the menu is taller than the screen";
    EXPECT_LE(menu.height(), screen.height());
    for (QAction* a : items) {
        // A menu that does not scroll breaks into further columns when it runs out of height, and
        // the items there start further right. The same left edge for all items rules that out,
        // which the height alone would not.
        EXPECT_EQ(menu.actionGeometry(a).left(), menu.actionGeometry(items.front()).left())
            << a->text().toStdString() << ": one column";
    }
    EXPECT_TRUE(menu.grab().save(
        QString::fromStdString((screensFolder() / "menu-fingers-scrolls.png").string())));
    menu.hide();
}

} // namespace
