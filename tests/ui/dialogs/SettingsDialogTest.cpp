// The settings dialog driven through its widgets: the stored values it opens with, the tabs,
// what OK and "Cancel" store, the Settings record made from the controls, an empty device list
// and stored indexes outside the lists. Devices come from the scripted driver, the store from
// a temporary configuration folder.
#include "ui/dialogs/SettingsDialog.h"

#include "device/DeviceFormatList.h"
#include "device/StoredSettings.h"
#include "engine/transport/InputMonitor.h"
#include "engine/transport/LevelMeter.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "platform/host/SettingsKey.h"
#include "tests/device/ChangingWaveDriver.h"
#include "tests/engine/session/ScriptedLoopback.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MessageBoxes.h"
#include "tests/ui/Retype.h"
#include "ui/dialogs/InputLevelRow.h"
#include "ui/framework/LevelMeterView.h"
#include "ui/framework/Screen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using platform::WaveDirection;

namespace {

// Input entries: Mic 11025/8, Mic 22050/16, Mic 44100/16, Line in 44100/16.
// Output entries: Speaker mono 44100/16, Speaker stereo 44100/16, Headset mono 22050/16.
void addDevices(platform::ScriptedWaveDriver& driver) {
    using namespace platform;
    // The order of the devices and of their formats fixes the indexes used as plain numbers
    // throughout these tests. Mic's three format flags give input entries 0 to 2, so Line in is
    // entry 3 although it is device 1; Speaker's two give output entries 0 and 1, so Headset is
    // entry 2 and device 1. A device or a flag added anywhere but at the end moves the entries
    // after it.
    driver.addDevice(WaveDirection::Input,
                     {u"Mic", kWaveFormat1M08 | kWaveFormat2M16 | kWaveFormat4M16, 1});
    driver.addDevice(WaveDirection::Input, {u"Line in", kWaveFormat4M16, 1});
    driver.addDevice(WaveDirection::Output, {u"Speaker", kWaveFormat4M16 | kWaveFormat4S16, 2});
    driver.addDevice(WaveDirection::Output, {u"Headset", kWaveFormat2M16, 1});
}

// Position in this list is the entry index that is picked, stored and compared: the text at 3,
// "Line in (mono, 44100Hz, 16 bits)", is what a stored input index of 3 selects.
const QStringList kInputTexts = {"Mic (mono, 11025Hz, 8 bits)", "Mic (mono, 22050Hz, 16 bits)",
                                 "Mic (mono, 44100Hz, 16 bits)",
                                 "Line in (mono, 44100Hz, 16 bits)"};
const QStringList kOutputTexts = {"Speaker (mono, 44100Hz, 16 bits)",
                                  "Speaker (stereo, 44100Hz, 16 bits)",
                                  "Headset (mono, 22050Hz, 16 bits)"};

// Reads the texts from the widget itself, in list order, so a comparison covers the number of
// entries and their order as well as the wording.
QStringList items(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->itemText(i);
    }
    return texts;
}

// A file that does not exist gives an empty string, not a failure. CancelStoresNothing relies on
// that: it compares the text before and after a run even where no store was ever written.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the store holds now. Every field starts at a value no save writes, so a value that was
// not written shows as 77.
StoredSettings storedIn(const std::filesystem::path& folder) {
    StoredSettings s;
    // The marker covers these five fields alone. The click volume and the count-in start from the
    // record's own initial values, so a test of those two has to store something different from
    // the defaults to show that it was written.
    s.inputIndex = s.outputIndex = s.latencyMs = s.playbackMetronome = s.recordingMetronome = 77;
    loadStoredSettings(s, folder);
    return s;
}

// The user's part, while the dialog runs.
void clickTab(QTabBar* tabs, int index) {
    // A real click at the tab's own rectangle, in the bar's coordinates, so the bar's mouse
    // handling and the dialog's reaction to the change both run, as they would for a user.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

// Near the box itself: the widget's centre may lie past the end of its text.
void clickCheckBox(QCheckBox* box) {
    // The style needs the widget's present size, state and font to place the indicator, and
    // initFrom copies these into the option. The rectangle that comes back is in the box's own
    // coordinates, which is what mouseClick expects.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Opens the list's pop-up and clicks the entry in it.
void pick(QComboBox* list, int index) {
    // The pop-up's entries are drawn by a view of their own, so the second click goes to that
    // view's viewport and its position comes from visualRect, not from the list. A failed ASSERT
    // in here leaves only this helper; the calling test goes on, and its later checks then fail as
    // well.
    QTest::mouseClick(list, Qt::LeftButton);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible()) << "the pop-up opened";
    const QPoint at = view->visualRect(view->model()->index(index, 0)).center();
    // A release right after the opening press is taken as part of it; a move first says that
    // the user is choosing.
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(view->isVisible()) << "the pop-up closed";
}

// In the OkCancel style the title button is OK. It ends the run with result 0 and stores what the
// controls show.
void pressOk(SettingsDialog& dialog) {
    dialog.titleButton()->click();
}

// The softkey is "Cancel": the run ends with result 1 and the store keeps what it had. The
// controls keep their values too, so makeSettings afterwards still sees what the user entered.
void pressCancel(SettingsDialog& dialog) {
    dialog.actionSoftkey()->click();
}

// Runs the dialog, doing what the user does once it shows; `user` ends it.
int run(SettingsDialog& dialog, const std::function<void()>& user) {
    // Queued before runModal starts, so the callback fires from the dialog's own event loop, with
    // the dialog on the screen. Capturing by reference holds because runModal does not return
    // until the dialog has ended, and `user` lives in the caller for that long.
    QTimer::singleShot(0, [&] {
        user();
        // Without this a callback that forgets to press a button, or leaves early through a failed
        // ASSERT, would keep the modal loop running and hang the whole test program. The failure
        // is reported first, then the dialog is ended with 1, the same result as "Cancel".
        if (!dialog.hasEnded()) {
            ADD_FAILURE() << "the dialog still runs";
            dialog.end(1);
        }
    });
    return dialog.runModal();
}

// The labels of the "Metronome" tab name its fields.
bool isMetronomeLabel(const SettingsDialog& d, const QLabel* label) {
    // The result line belongs to the audio tab, yet audioControls leaves it out as well, since it
    // is hidden while a calibration's progress bar takes its place. A false here therefore does
    // not mean that a label is counted among the audio controls.
    if (label == d.calibrationLine()) {
        return false; // a line of results, not a field's label; checked on its own
    }
    // The buddy ties a label to its field whatever its wording, so a changed text does not move a
    // label to the wrong tab. A new field on the "Metronome" tab has to be added here, or its
    // label counts as an audio one.
    return label->buddy() == d.clickVolumeField() || label->buddy() == d.countInCombo();
}

// The input level row holds a label of its own and counts as one control; an input or output
// is the device's list, with its format's list beside it.
std::vector<QWidget*> audioControls(const SettingsDialog& d) {
    // Labels come first, then the fields, not in the order they lie on the page; a caller that
    // compares neighbours has to sort. The search takes direct children only, which keeps out the
    // label inside the input level row. That leaves three labels and four controls, seven in all.
    std::vector<QWidget*> controls;
    for (QLabel* label :
         d.inputCombo()->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!isMetronomeLabel(d, label) && label != d.calibrationLine()) {
            controls.push_back(label);
        }
    }
    // The format lists are left out because each stands in the same row as its device list. In the
    // top to bottom check two controls at one height would look like an overlap.
    controls.insert(controls.end(), {d.inputDeviceCombo(), d.outputDeviceCombo(), d.latencyField(),
                                     static_cast<QWidget*>(d.inputLevelRow())});
    return controls;
}

// From the top: the two switches, the click volume's label and field, the count-in's.
std::vector<QWidget*> metronomeControls(const SettingsDialog& d) {
    // Two switches, two labels and two fields make six. The labels are found by buddy, so it does
    // not matter that this search also reaches nested ones such as the level row's.
    std::vector<QWidget*> controls = {d.playbackMetronomeCheck(), d.recordingMetronomeCheck()};
    for (QLabel* label : d.inputCombo()->parentWidget()->findChildren<QLabel*>()) {
        if (isMetronomeLabel(d, label)) {
            controls.push_back(label);
        }
    }
    controls.insert(controls.end(), {d.clickVolumeField(), d.countInCombo()});
    // Sorted by height on the page because the labels were collected apart from their fields. This
    // gives label, field, label, field below the switches, and a caller can then compare each
    // control with the next one down.
    std::sort(controls.begin(), controls.end(),
              [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return controls;
}

// The five values older versions stored, without the devices' names.
struct FiveValues {
    // The tests fill this by position: input, output, latency, playback, recording. The defaults,
    // first entries, no latency and both switches on, are what a test gets for values it does not
    // give.
    int32_t inputIndex = 0;
    int32_t outputIndex = 0;
    int32_t latencyMs = 0;
    int32_t playbackMetronome = 1;
    int32_t recordingMetronome = 1;
    bool unused = false;
};

// This form of saveStoredSettings takes no device names, so a dialog that opens from such a store
// has just the index to select an entry by. Tests of selection by name store through the dialog's
// OK instead.
void save(const std::filesystem::path& folder, const FiveValues& s) {
    saveStoredSettings(folder, s.inputIndex, s.outputIndex, s.latencyMs, s.playbackMetronome,
                       s.recordingMetronome);
}

// Each test gets a fresh driver with the four devices and an empty configuration folder. The
// dialogs open their devices through `driver`, in the level row and in makeSettings, so it has to
// outlive them; a member of the fixture does, since the test's local dialogs are destroyed first.
class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialogTest() { addDevices(driver); }

    // The dialog reads the store and lists the devices while it is constructed. A test must
    // therefore save its values and set the default devices before it calls this; later changes
    // show only in the next dialog.
    std::unique_ptr<SettingsDialog> makeDialog() {
        return std::make_unique<SettingsDialog>(DeviceFormatList(driver), config.path());
    }

    platform::ScriptedWaveDriver driver;
    TempDir config;
};

// Each case has a folder of its own, so nothing stored by one is seen by the next, while all share
// the driver. In the second case the stored 3, 2, 120, 1, 0 must come out as input entry 3, output
// entry 2, the text "120", playback on and recording off.
TEST_F(SettingsDialogTest, OpensWithTheStoredValuesOnTheAudioTab) {
    struct Case {
        const char* what;
        bool stored;
        FiveValues values;
        int input, output;
        const char* latency;
        bool playback, recording;
    };
    const Case cases[] = {
        // No default device named: the nearest entries of any device, Mic mono 44100 Hz 16-bit
        // and Speaker stereo 44100 Hz 16-bit.
        {"nothing stored: the defaults", false, {}, 2, 1, "0", true, true},
        {"stored values", true, {3, 2, 120, 1, 0, false}, 3, 2, "120", true, false},
        {"any non-zero switch is on", true, {1, 0, 0, 7, -1, false}, 1, 0, "0", true, true},
        {"switches off", true, {0, 1, 5000, 0, 0, false}, 0, 1, "5000", false, false},
        {"a negative latency as stored", true, {0, 0, -5, 1, 1, false}, 0, 0, "-5", true, true},
    };
    for (const Case& c : cases) {
        TempDir folder;
        if (c.stored) {
            save(folder.path(), c.values);
        }
        SettingsDialog dialog(DeviceFormatList(driver), folder.path());
        EXPECT_EQ(dialog.present(), c.stored) << c.what;
        EXPECT_EQ(items(dialog.inputCombo()), kInputTexts) << c.what;
        EXPECT_EQ(items(dialog.outputCombo()), kOutputTexts) << c.what;
        EXPECT_EQ(dialog.inputCombo()->currentIndex(), c.input) << c.what;
        EXPECT_EQ(dialog.outputCombo()->currentIndex(), c.output) << c.what;
        EXPECT_EQ(dialog.latencyField()->text(), c.latency) << c.what;
        EXPECT_EQ(dialog.playbackMetronomeCheck()->isChecked(), c.playback) << c.what;
        EXPECT_EQ(dialog.recordingMetronomeCheck()->isChecked(), c.recording) << c.what;
        EXPECT_EQ(dialog.tabBar()->currentIndex(), 0) << c.what;
        EXPECT_FALSE(dialog.window()->isVisible()) << "shown only by runModal";
    }
    // Checked after all five cases, so neither constructing a dialog nor selecting a stored entry
    // may open a device. The level row waits until the dialog is shown.
    EXPECT_TRUE(driver.calls().empty()) << "listing the devices opens none";
}

TEST_F(SettingsDialogTest, ShowsTheTextsAndTheTabsAlongTheBottom) {
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->title(), "Settings");
    EXPECT_EQ(dialog->style(), DialogStyle::OkCancel);
    EXPECT_EQ(dialog->actionSoftkey()->text(), "Cancel");
    QTabBar* tabs = dialog->tabBar();
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Audio setup");
    EXPECT_EQ(tabs->tabText(1), "Metronome");

    QStringList labels;
    // findChildren walks the tree of widgets, so this order is that of their creation and not of
    // their place on the page: "Input level:" comes after the two metronome labels though it is on
    // the audio tab. A label added or created earlier changes the list.
    for (const QLabel* label : dialog->client()->findChildren<QLabel*>()) {
        labels << label->text();
    }
    // Last, the calibration's result line, empty before a calibration.
    EXPECT_EQ(labels,
              QStringList({"Input device:", "Output device:", "Latency in milliseconds:",
                           "Click volume:", "Count-in before recording:", "Input level:", ""}));
    EXPECT_EQ(dialog->calibrateButton()->text(), "Calibrate...");
    EXPECT_EQ(dialog->playbackMetronomeCheck()->text(), "Enable metronome during playback");
    EXPECT_EQ(dialog->recordingMetronomeCheck()->text(), "Enable metronome during recording");
    EXPECT_EQ(dialog->clickVolumeField()->suffix(), " %");
    EXPECT_EQ(dialog->clickVolumeField()->minimum(), 0);
    EXPECT_EQ(dialog->clickVolumeField()->maximum(), 100);
    EXPECT_EQ(items(dialog->countInCombo()), QStringList({"None", "1 measure", "2 measures"}));

    // The tab bar lies along the bottom of the client area, the page with the controls above.
    const QRect client = dialog->client()->rect();
    QWidget* page = dialog->inputCombo()->parentWidget();
    // A gap of up to four pixels below the bar is allowed, but the bar may not reach past the
    // client area.
    EXPECT_GE(tabs->geometry().bottom(), client.bottom() - 4);
    EXPECT_LE(tabs->geometry().bottom(), client.bottom());
    // QRect's bottom is the last row inside the rectangle, top + height - 1, so the + 1 gives the
    // first row below the page. The tab bar has to begin right there, with neither a gap nor an
    // overlap.
    EXPECT_EQ(page->geometry().bottom() + 1, tabs->geometry().top());
    EXPECT_EQ(tabs->width(), page->width());
}

// The dialog is never run here: the geometry is already set when the dialog has been constructed.
// Sizes are compared with what the style asks for, so another style or font can fail this test
// without a change to the layout.
TEST_F(SettingsDialogTest, EveryControlFitsItsPlaceUnclipped) {
    auto dialog = makeDialog();
    QWidget* page = dialog->inputCombo()->parentWidget();
    std::vector<QWidget*> controls = audioControls(*dialog);
    std::sort(controls.begin(), controls.end(),
              [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    // Three labels, the two device lists, the latency field and the level row. The count is
    // asserted first so that a control the helper no longer finds cannot drop out of the checks
    // unnoticed.
    ASSERT_EQ(controls.size(), 7u);
    for (size_t i = 0; i < controls.size(); ++i) {
        QWidget* control = controls[i];
        const char* name = control->metaObject()->className();
        EXPECT_TRUE(page->rect().contains(control->geometry())) << name << i;
        if (qobject_cast<QLineEdit*>(control) != nullptr) {
            // The edit is 12 units high, a pixel or two under what the style would like:
            // the line of text still fits inside its frame.
            const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            EXPECT_LE(control->fontMetrics().height(), control->height() - 2 * frame) << name;
        } else {
            EXPECT_LE(control->sizeHint().height(), control->height()) << name << i;
        }
        // Because bottom is the last row a control covers, equality lets neighbours share one row
        // of pixels at most. A control at y 10 that is 20 high has bottom 29, and the next may
        // start at 29 or below.
        if (i + 1 < controls.size()) {
            EXPECT_LE(control->geometry().bottom(), controls[i + 1]->y()) << name << i;
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
    }
    // The switches carry their own text, so their width is checked like a label's: too narrow a
    // box would cut the sentence off.
    for (QCheckBox* box : {dialog->playbackMetronomeCheck(), dialog->recordingMetronomeCheck()}) {
        EXPECT_TRUE(page->rect().contains(box->geometry()));
        EXPECT_LE(box->sizeHint().width(), box->width());
        EXPECT_LE(box->sizeHint().height(), box->height());
    }
    const std::vector<QWidget*> metronome = metronomeControls(*dialog);
    // Two switches, two labels and two fields, already sorted by metronomeControls, so the loop
    // can compare each with its successor.
    ASSERT_EQ(metronome.size(), 6u);
    for (size_t i = 0; i < metronome.size(); ++i) {
        QWidget* control = metronome[i];
        const char* name = control->metaObject()->className();
        EXPECT_TRUE(page->rect().contains(control->geometry())) << name << i;
        EXPECT_LE(control->sizeHint().height(), control->height()) << name << i;
        if (i + 1 < metronome.size()) {
            EXPECT_LE(control->geometry().bottom(), metronome[i + 1]->y()) << name << i;
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
    }
}

// An input and an output are each a device and one of its formats: the device's list names
// each device once, the format's list that device's formats; choosing either selects the entry
// of the stored list (its index is what is stored), keeping the format where the new device
// has it; a selection of the entry list shows in the two.
TEST_F(SettingsDialogTest, AnInputIsADeviceThenOneOfItsFormats) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    auto items = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts << list->itemText(i);
        }
        return texts;
    };
    EXPECT_EQ(items(d.inputDeviceCombo()), (QStringList{"Mic", "Line in"}));
    EXPECT_EQ(items(d.outputDeviceCombo()), (QStringList{"Speaker", "Headset"}));
    EXPECT_TRUE(d.inputCombo()->isHidden()) << "the entry list stays behind the two";

    // Drives the link in one direction: a change of the entry list has to bring both visible lists
    // along. Entry 1 is Mic's second format, so the device list shows Mic and the format list
    // fills with Mic's three.
    d.inputCombo()->setCurrentIndex(1); // Mic 22050/16
    EXPECT_EQ(d.inputDeviceCombo()->currentText(), "Mic");
    EXPECT_EQ(items(d.inputFormatCombo()),
              (QStringList{"(mono, 11025Hz, 8 bits)", "(mono, 22050Hz, 16 bits)",
                           "(mono, 44100Hz, 16 bits)"}));
    EXPECT_EQ(d.inputFormatCombo()->currentText(), "(mono, 22050Hz, 16 bits)");

    // The format list counts within the device. Mic's entries begin at 0, so its format 2 is also
    // entry 2; for Line in, format 0 would be entry 3.
    d.inputFormatCombo()->setCurrentIndex(2);
    EXPECT_EQ(d.inputCombo()->currentIndex(), 2) << "Mic 44100/16";
    // Line in has the mono 44100 Hz 16-bit format that was just chosen for Mic, so the choice
    // carries over: the selected entry goes from 2 to 3, and the format list shrinks to the one
    // format.
    d.inputDeviceCombo()->setCurrentIndex(1);
    EXPECT_EQ(d.inputCombo()->currentIndex(), 3) << "Line in, in the same format";
    EXPECT_EQ(items(d.inputFormatCombo()), (QStringList{"(mono, 44100Hz, 16 bits)"}));

    // Stereo 44100 Hz is not among Headset's formats, so the selection falls to Headset's first
    // entry, 2. Going back then starts from mono 22050 Hz, which Speaker lacks, and falls to
    // Speaker's first, 0: the earlier stereo choice is not remembered.
    d.outputCombo()->setCurrentIndex(1); // Speaker stereo
    d.outputDeviceCombo()->setCurrentIndex(1);
    EXPECT_EQ(d.outputCombo()->currentIndex(), 2) << "Headset has no such format: its first";
    EXPECT_EQ(d.outputFormatCombo()->currentText(), "(mono, 22050Hz, 16 bits)");
    d.outputDeviceCombo()->setCurrentIndex(0);
    EXPECT_EQ(d.outputCombo()->currentIndex(), 0) << "Speaker: its first";

    // Side by side in one row, inside the page.
    EXPECT_EQ(d.inputDeviceCombo()->y(), d.inputFormatCombo()->y());
    EXPECT_LT(d.inputDeviceCombo()->geometry().right(), d.inputFormatCombo()->x());
    EXPECT_TRUE(
        d.inputDeviceCombo()->parentWidget()->rect().contains(d.inputFormatCombo()->geometry()));
    EXPECT_FALSE(d.inputFormatCombo()->toolTip().isEmpty());
}

TEST_F(SettingsDialogTest, TabsSwitchBetweenTheTwoSetsOfControls) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    // Both sets are checked each time, so a control that shows on both tabs fails just as one that
    // shows on neither.
    auto shows = [&](bool audio) {
        for (QWidget* control : audioControls(d)) {
            EXPECT_EQ(control->isVisible(), audio) << control->metaObject()->className();
        }
        for (QWidget* control : metronomeControls(d)) {
            EXPECT_EQ(control->isVisible(), !audio) << control->metaObject()->className();
        }
    };
    // isVisible is true only when the window itself is shown, so these checks have to be made
    // inside the run; before it, each control would count as hidden.
    const int result = run(d, [&] {
        shows(true);
        pick(d.inputCombo(), 2);
        retype(d.latencyField(), "75");

        clickTab(d.tabBar(), 1);
        EXPECT_EQ(d.tabBar()->currentIndex(), 1);
        shows(false);
        // Changed while its tab is in front and read back from the other one: switching tabs hides
        // controls and must not reset them.
        clickCheckBox(d.recordingMetronomeCheck());

        clickTab(d.tabBar(), 0);
        shows(true);
        // What the user left on the page is still there.
        EXPECT_EQ(d.inputCombo()->currentIndex(), 2);
        EXPECT_EQ(d.latencyField()->text(), "75");
        EXPECT_FALSE(d.recordingMetronomeCheck()->isChecked());
        pressCancel(d);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(SettingsDialogTest, OkStoresAllFiveValuesAsShownAndMakesThemPresent) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    ASSERT_FALSE(d.present());
    // Each value is moved away from its default, input 2 to 3, output 1 to 2, latency 0 to 250,
    // except the recording switch. That one is left alone to show that an untouched value is
    // written too.
    const int result = run(d, [&] {
        pick(d.inputCombo(), 3);
        pick(d.outputCombo(), 2);
        retype(d.latencyField(), "250");
        clickTab(d.tabBar(), 1);
        clickCheckBox(d.playbackMetronomeCheck());
        EXPECT_FALSE(d.playbackMetronomeCheck()->isChecked());
        // The field opens with 100 in it. Without selecting that first, the keys would be added to
        // the old number instead of replacing it.
        d.clickVolumeField()->selectAll();
        QTest::keyClicks(d.clickVolumeField(), "40");
        pick(d.countInCombo(), 2);
        // Read from the folder and not from the dialog: picks, typed text and switches stay in the
        // controls until OK.
        EXPECT_FALSE(storedIn(config.path()).present) << "nothing stored before OK";
        pressOk(d);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(d.present());
    const StoredSettings s = storedIn(config.path());
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.inputIndex, 3);
    EXPECT_EQ(s.outputIndex, 2);
    EXPECT_EQ(s.latencyMs, 250);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.recordingMetronome, 1);
    EXPECT_EQ(s.clickVolume, 40);
    EXPECT_EQ(s.countInMeasures, 2);
    // The same dialog can be asked for its settings after it has ended. They come from its
    // controls, so the volume and the count-in agree with what was stored.
    const Settings made = d.makeSettings();
    EXPECT_EQ(made.clickVolume, 40);
    EXPECT_EQ(made.countInMeasures, 2);
}

// Out of range values are brought to the nearest end: a stored 250 % opens as 100 and a count-in
// of 9 as 2, while -3 and -1 both become 0. This differs from the latency, which opens as stored
// even when negative, and from the device indexes, where a value outside the list means no
// selection.
TEST_F(SettingsDialogTest, TheClickVolumeAndTheCountInOpenAsStoredWithinTheirRanges) {
    const struct {
        int32_t storedVolume, storedCountIn;
        int volume, countIn;
    } cases[] = {{100, 1, 100, 1}, {0, 0, 0, 0}, {55, 2, 55, 2}, {250, 9, 100, 2}, {-3, -1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedVolume << " %, " << c.storedCountIn);
        TempDir folder;
        StoredSettings values;
        values.clickVolume = c.storedVolume;
        values.countInMeasures = c.storedCountIn;
        // The form that takes the whole record is needed here, since the one with five plain
        // values has no place for the volume or the count-in.
        saveStoredSettings(folder.path(), values);
        SettingsDialog d(DeviceFormatList(driver), folder.path());
        EXPECT_EQ(d.clickVolumeField()->value(), c.volume);
        EXPECT_EQ(d.countInCombo()->currentIndex(), c.countIn);
        // The record has to carry the limited values as well, so the engine never gets a volume of
        // 250 or a count-in of 9 from a store edited by hand.
        const Settings s = d.makeSettings();
        EXPECT_EQ(s.clickVolume, c.volume);
        EXPECT_EQ(s.countInMeasures, c.countIn);
    }
    // Nothing stored: full volume and one measure.
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->clickVolumeField()->value(), 100);
    EXPECT_EQ(dialog->countInCombo()->currentIndex(), 1);
}

// A store that cannot be written: the user is told why, and the values still serve this run.
TEST_F(SettingsDialogTest, SettingsThatCannotBeSavedAreToldAndKeptForThisRun) {
    // Made while the folder can still be written, so that OK is the first thing to meet the
    // read-only folder.
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    ReadOnlyFolder readOnly(config.path());
    // Where the folder could not be made read-only, saving would succeed and the checks below
    // would mean nothing. The test is then skipped with the reason, and does not fail.
    if (!readOnly.ok()) {
        GTEST_SKIP() << readOnly.error;
    }
    MessageBoxes boxes;
    const int result = run(d, [&] {
        retype(d.latencyField(), "75");
        pressOk(d);
    });
    // Writing is allowed again before the store is read back and before the temporary folder is
    // removed.
    readOnly.restore();
    EXPECT_EQ(result, 0);
    // The dialog counts as having settings although nothing reached the store: a failed save is
    // told in one message and does not keep OK from ending the run with 0.
    EXPECT_TRUE(d.present());
    ASSERT_EQ(boxes.asked.size(), 1u);
    const std::string text = boxes.asked[0].text.toStdString();
    EXPECT_TRUE(text.starts_with("The settings could not be saved: ")) << text;
    EXPECT_NE(text.find(config.path().native()), std::string::npos) << text;
    // The wording depends on how the folder was closed to writing, so either of the two system
    // messages passes. The message also has to name the folder.
    EXPECT_TRUE(text.find("Read-only file system") != std::string::npos ||
                text.find("Permission denied") != std::string::npos)
        << text;
    EXPECT_FALSE(storedIn(config.path()).present);
    const Settings made = d.makeSettings();
    EXPECT_EQ(made.latency, TimeTicks::fromMilliseconds(75));
}

TEST_F(SettingsDialogTest, OkWithoutChangesStillWritesEveryValue) {
    // Only one value stored, a switch as 7: OK writes all five, the switch as 1.
    {
        // The key lives in a block of its own, so it is gone before the dialog opens the same
        // store.
        auto key = platform::SettingsKey::create(config.path(), "Software/Korvalt");
        ASSERT_NE(key, nullptr);
        key->set("PlaybackMetronome", 7);
    }
    auto dialog = makeDialog();
    // A single stored value is enough to count as present. The missing indexes are then taken as 0
    // and not as the first run's defaults, which for these devices would be entries 2 and 1; the
    // checks below expect 0 and 0 for that reason.
    ASSERT_TRUE(dialog->present());
    EXPECT_EQ(run(*dialog, [&] { pressOk(*dialog); }), 0);
    const StoredSettings s = storedIn(config.path());
    EXPECT_EQ(s.inputIndex, 0);
    EXPECT_EQ(s.outputIndex, 0);
    EXPECT_EQ(s.latencyMs, 0);
    // The 7 becomes a checked box, and the box is written back as 1. The original number is not
    // kept.
    EXPECT_EQ(s.playbackMetronome, 1);
    EXPECT_EQ(s.recordingMetronome, 1);
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
    for (const bool storedBefore : {false, true}) {
        TempDir folder;
        if (storedBefore) {
            save(folder.path(), {1, 1, 40, 1, 1, false});
        }
        const auto file = platform::SettingsKey::storeFile(folder.path());
        // Taken before the dialog exists, so a write made while it is constructed would be caught
        // too. With nothing stored, this is the empty string.
        const std::string before = fileText(file);
        SettingsDialog d(DeviceFormatList(driver), folder.path());
        const int result = run(d, [&] {
            pick(d.inputCombo(), 3);
            pick(d.outputCombo(), 2);
            retype(d.latencyField(), "999");
            clickTab(d.tabBar(), 1);
            clickCheckBox(d.playbackMetronomeCheck());
            clickCheckBox(d.recordingMetronomeCheck());
            pressCancel(d);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(d.present(), storedBefore);
        // Without an earlier store, no file may appear: opening and cancelling the dialog must not
        // even create an empty one, or the next start could not tell that it is a first run.
        EXPECT_EQ(std::filesystem::exists(file), storedBefore);
        EXPECT_EQ(fileText(file), before);
    }
}

TEST_F(SettingsDialogTest, MakeSettingsOpensTheEntriesShownNow) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    run(d, [&] {
        pick(d.inputCombo(), 3);  // Line in, device 1
        pick(d.outputCombo(), 1); // Speaker stereo, device 0
        retype(d.latencyField(), "40");
        clickTab(d.tabBar(), 1);
        clickCheckBox(d.recordingMetronomeCheck());
        pressCancel(d); // the controls, not the store, make the record
    });
    // What the level row opened while the dialog showed is closed again.
    for (size_t i = 0; i < driver.openCount(); ++i) {
        EXPECT_EQ(driver.stream(i), nullptr) << i;
    }
    // The level row's openings were logged during the run. They are cleared here so that the
    // comparison below sees just those of makeSettings.
    driver.clearCalls();
    const size_t opened = driver.openCount();
    const Settings s = d.makeSettings();
    ASSERT_NE(s.input, nullptr);
    ASSERT_NE(s.output, nullptr);
    EXPECT_TRUE(s.input->isOpen());
    EXPECT_TRUE(s.output->isOpen());
    EXPECT_EQ(s.input->format(), platform::WaveFormat::pcm(1, 44100, 16));
    EXPECT_EQ(s.output->format(), platform::WaveFormat::pcm(2, 44100, 16));
    // Entry indexes turn into device ids here: input entry 3 is the second device, in1, and output
    // entry 1 is Speaker's second format, still out0. The input is opened before the output.
    EXPECT_EQ(driver.calls(), (std::vector<std::string>{"in1 open", "out0 open"}));
    // One millisecond is 96 ticks, so 40 ms give 3840.
    EXPECT_EQ(s.latency, TimeTicks(3840));
    EXPECT_TRUE(s.playbackMetronome);
    EXPECT_FALSE(s.recordingMetronome);

    // Each call makes two new devices.
    const Settings again = d.makeSettings();
    EXPECT_NE(again.input, s.input);
    // Two calls with an input and an output each make four openings. `s` still holds its own pair,
    // which is why the second call cannot be handing out the same devices again.
    EXPECT_EQ(driver.openCount(), opened + 4);
}

TEST_F(SettingsDialogTest, MakeSettingsWithoutRunningTakesTheStoredValues) {
    // Start-up with settings present: the dialog is never shown.
    save(config.path(), {1, 2, 250, 0, 1, false});
    auto dialog = makeDialog();
    ASSERT_TRUE(dialog->present());
    const Settings s = dialog->makeSettings();
    // Input entry 1 is Mic's second format, so device 0; output entry 2 is Headset, device 1. Both
    // run at 22050 Hz mono, as the formats below confirm.
    EXPECT_EQ(driver.calls(), (std::vector<std::string>{"in0 open", "out1 open"}));
    EXPECT_EQ(s.input->format(), platform::WaveFormat::pcm(1, 22050, 16));
    EXPECT_EQ(s.output->format(), platform::WaveFormat::pcm(1, 22050, 16));
    // 250 ms at 96 ticks each.
    EXPECT_EQ(s.latency, TimeTicks(24000));
    EXPECT_FALSE(s.playbackMetronome);
    EXPECT_TRUE(s.recordingMetronome);
}

// The edit refuses anything but digits as it is typed, so "-7" arrives as 7 and "12ab3" as 123. An
// empty field counts as 0, leading zeros are kept on the screen but not in the number, and
// 4294967296, which is 2 to the 32nd, stops at INT32_MAX and does not wrap round to 0.
TEST_F(SettingsDialogTest, LatencyTextIsReadAsWcstolReadsIt) {
    struct Case {
        const char* typed;
        const char* shown; // what the edit holds: digits only
        int32_t ms;
    };
    const Case cases[] = {
        {"", "", 0},
        {"0040", "0040", 40},
        {"12ab3", "123", 123},
        {"-7", "7", 7},
        {"4294967296", "4294967296", INT32_MAX}, // beyond 32 bits: the largest value
    };
    for (const Case& c : cases) {
        TempDir folder;
        driver.clearCalls();
        SettingsDialog d(DeviceFormatList(driver), folder.path());
        run(d, [&] {
            retype(d.latencyField(), c.typed);
            EXPECT_EQ(d.latencyField()->text(), c.shown) << c.typed;
            pressOk(d);
        });
        EXPECT_EQ(storedIn(folder.path()).latencyMs, c.ms) << c.typed;
        // The conversion must not overflow either: INT32_MAX milliseconds at 96 ticks each are
        // 206158430112 ticks, far beyond 32 bits.
        EXPECT_EQ(d.makeSettings().latency, TimeTicks::fromMilliseconds(c.ms)) << c.typed;
    }
    // A negative latency stored by hand comes back as it was.
    TempDir folder;
    // The minus sign cannot be typed, but the field is filled from the store without that filter,
    // and OK reads the text back whole. Opening and accepting the dialog therefore does not change
    // a value the user never touched.
    save(folder.path(), {0, 0, -5, 1, 1, false});
    SettingsDialog d(DeviceFormatList(driver), folder.path());
    run(d, [&] { pressOk(d); });
    EXPECT_EQ(storedIn(folder.path()).latencyMs, -5);
}

// The lists have four inputs and three outputs, so the pair 4 and 3 is the first index past each
// end. The others go far past it, below zero, or to the limits of the type.
TEST_F(SettingsDialogTest, StoredIndexesOutsideTheListsLeaveNoSelection) {
    const struct {
        int32_t input, output;
    } cases[] = {{4, 3}, {9, -1}, {INT32_MAX, INT32_MIN}, {-1, 100}};
    for (const auto& c : cases) {
        TempDir folder;
        save(folder.path(), {c.input, c.output, 0, 1, 1, false});
        driver.clearCalls();
        SettingsDialog d(DeviceFormatList(driver), folder.path());
        EXPECT_EQ(d.inputCombo()->currentIndex(), -1) << c.input;
        EXPECT_EQ(d.outputCombo()->currentIndex(), -1) << c.output;
        EXPECT_TRUE(d.inputCombo()->currentText().isEmpty());
        // No entry chosen: the first one stands in.
        const Settings s = d.makeSettings();
        // makeSettings always needs something to open, so without a selection it takes entry 0 of
        // each list. The selection in the dialog stays empty all the same, as the stored -1 below
        // shows.
        EXPECT_EQ(driver.calls(), (std::vector<std::string>{"in0 open", "out0 open"}));
        EXPECT_TRUE(s.input->isOpen());
        // Accepting stores "nothing selected" as it is.
        run(d, [&] { pressOk(d); });
        // The number that was out of range is not kept: a stored 9 comes back as -1.
        const StoredSettings stored = storedIn(folder.path());
        EXPECT_EQ(stored.inputIndex, -1);
        EXPECT_EQ(stored.outputIndex, -1);
    }
}

TEST_F(SettingsDialogTest, AFirstRunPreselectsTheDefaultDevicesAndOkStoresThemByName) {
    // Set before the dialog is made, because the preselection happens while it is constructed.
    // Without named defaults the same lists would open at entries 2 and 1.
    driver.setDefaultDevice(WaveDirection::Input, 1);  // Line in
    driver.setDefaultDevice(WaveDirection::Output, 1); // Headset: mono 22050 Hz only
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    ASSERT_FALSE(d.present());
    EXPECT_EQ(d.inputCombo()->currentText(), "Line in (mono, 44100Hz, 16 bits)");
    EXPECT_EQ(d.outputCombo()->currentText(), "Headset (mono, 22050Hz, 16 bits)")
        << "the default device's nearest entry";
    EXPECT_EQ(run(d, [&] { pressOk(d); }), 0);
    // Both forms of the choice are stored: the index, 3 and 2 here, and the device's name with its
    // format. The name is what finds the device again once the lists have changed.
    StoredSettings s;
    ASSERT_TRUE(loadStoredSettings(s, config.path()));
    EXPECT_EQ(s.inputIndex, 3);
    EXPECT_EQ(s.outputIndex, 2);
    EXPECT_EQ(s.input.name, u"Line in");
    EXPECT_EQ(s.input.format, platform::WaveFormat::pcm(1, 44100, 16));
    EXPECT_EQ(s.output.name, u"Headset");
    EXPECT_EQ(s.output.format, platform::WaveFormat::pcm(1, 22050, 16));
}

TEST_F(SettingsDialogTest, TheStoredDevicesAreSelectedByNameAfterTheListsChanged) {
    auto dialog = makeDialog();
    run(*dialog, [&] {
        pick(dialog->inputCombo(), 3);  // Line in
        pick(dialog->outputCombo(), 2); // Headset
        pressOk(*dialog);
    });
    // Next time a USB microphone and a USB speaker come first, and Mic is gone.
    platform::ScriptedWaveDriver changed;
    changed.addDevice(WaveDirection::Input, {u"USB mic", platform::kWaveFormat4M16, 1});
    changed.addDevice(WaveDirection::Input, {u"Line in", platform::kWaveFormat4M16, 1});
    changed.addDevice(WaveDirection::Output, {u"USB", platform::kWaveFormat4M16, 1});
    changed.addDevice(WaveDirection::Output, {u"Headset", platform::kWaveFormat2M16, 1});
    // Each new list has two entries, so the stored indexes 3 and 2 lie outside both. Were the
    // index used, nothing would be selected; the names lead to entry 1 in each list.
    SettingsDialog next(DeviceFormatList(changed), config.path());
    EXPECT_EQ(next.inputCombo()->currentText(), "Line in (mono, 44100Hz, 16 bits)");
    EXPECT_EQ(next.outputCombo()->currentText(), "Headset (mono, 22050Hz, 16 bits)");
    const Settings settings = next.makeSettings();
    // The entries found by name also have to open the right devices, each now second in its
    // direction.
    EXPECT_EQ(changed.calls(), (std::vector<std::string>{"in1 open", "out1 open"}));
}

TEST(SettingsDialogWithoutDevices, OpensWithEmptyListsAcceptsAndMakesSilentDevices) {
    platform::ScriptedWaveDriver none;
    TempDir config;
    // Having no devices must not get in the way of the other settings: the dialog opens, takes a
    // latency and can be accepted like any other.
    SettingsDialog d(DeviceFormatList(none), config.path());
    EXPECT_FALSE(d.present());
    const int result = run(d, [&] {
        EXPECT_TRUE(d.inputDeviceCombo()->isVisible());
        EXPECT_EQ(d.inputDeviceCombo()->placeholderText(), "No audio device found");
        EXPECT_EQ(d.inputFormatCombo()->count(), 0);
        EXPECT_EQ(d.inputCombo()->count(), 0);
        EXPECT_EQ(d.outputCombo()->count(), 0);
        // Said in words rather than shown as empty lists.
        EXPECT_EQ(d.inputCombo()->placeholderText(), "No audio device found");
        EXPECT_EQ(d.outputCombo()->placeholderText(), "No audio device found");
        EXPECT_EQ(d.inputCombo()->currentIndex(), -1);
        // Opening the empty list does no harm.
        QTest::mouseClick(d.inputCombo(), Qt::LeftButton);
        // Closed explicitly, so that a pop-up left open by the click cannot take the mouse and key
        // events meant for the controls after it.
        d.inputCombo()->hidePopup();
        retype(d.latencyField(), "30");
        pressOk(d);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(d.present());
    const StoredSettings stored = storedIn(config.path());
    EXPECT_TRUE(stored.present);
    EXPECT_EQ(stored.latencyMs, 30);

    const Settings s = d.makeSettings();
    ASSERT_NE(s.input, nullptr);
    ASSERT_NE(s.output, nullptr);
    // The record still holds two device objects, so its users need no null check; they are simply
    // not open and report the silent format. The driver is never called, as the last check of this
    // part shows.
    EXPECT_FALSE(s.input->isOpen());
    EXPECT_FALSE(s.output->isOpen());
    EXPECT_EQ(s.input->format(), DeviceFormatList::kSilentFormat);
    // 30 ms at 96 ticks each.
    EXPECT_EQ(s.latency, TimeTicks(2880));
    EXPECT_TRUE(none.calls().empty());

    // The next dialog opens from what was stored, still with nothing to choose.
    SettingsDialog next(DeviceFormatList(none), config.path());
    EXPECT_TRUE(next.present());
    EXPECT_EQ(next.inputCombo()->currentIndex(), -1);
    EXPECT_EQ(next.latencyField()->text(), "30");
}

TEST(SettingsDialogUserStore, TheNormalConstructorUsesTheUsersStore) {
    // The user's store is under XDG_CONFIG_HOME, here a folder of the test's own.
    TempDir home;
    // In force before the dialog is constructed, as that is when it looks for the store. The
    // values are then saved under the same folder, which shows that both ways lead to one place.
    const ScopedEnv configHome("XDG_CONFIG_HOME", home.path().string());
    saveStoredSettings(home.path(), 0, 0, 321, 0, 1);
    {
        // Nothing is checked about the device lists here, since they depend on the machine the
        // test runs on. The latency and the switch come from the store alone.
        SettingsDialog d; // the host's devices, whatever there are
        EXPECT_TRUE(d.present());
        EXPECT_EQ(d.latencyField()->text(), "321");
        EXPECT_FALSE(d.playbackMetronomeCheck()->isChecked());
        run(d, [&] {
            retype(d.latencyField(), "64");
            pressOk(d);
        });
    }
    EXPECT_EQ(storedIn(home.path()).latencyMs, 64);
}

// The dialogs of one run open from its one scan; "Rescan" scans that list again for all.
TEST(SettingsDialogSharedList, EveryDialogOpensFromTheOneScan) {
    // The lists are handed in as what is plugged in at the start. The driver counts how often a
    // device's description is read and how often it is asked to look again, which is what these
    // tests are about.
    ChangingWaveDriver driver({{u"Mic", platform::kWaveFormat4M16, 1}},
                              {{u"Speaker", platform::kWaveFormat4M16, 1}});
    TempDir config;
    DeviceFormatScan scan(driver);
    // Three dialogs one after the other on the same scan. The count of 2 below is one input and
    // one output read once each; a scan by every dialog would make it 6.
    for (int i = 0; i < 3; ++i) {
        SettingsDialog d(scan, config.path());
        EXPECT_EQ(items(d.inputCombo()), QStringList({"Mic (mono, 44100Hz, 16 bits)"}));
        EXPECT_EQ(items(d.outputCombo()), QStringList({"Speaker (mono, 44100Hz, 16 bits)"}));
    }
    EXPECT_EQ(driver.capsRead, 2) << "each device read once, for every dialog";
    EXPECT_EQ(driver.refreshes, 0);
}

TEST(SettingsDialogSharedList, RescanListsTheDevicesAsTheyAreNowKeepingTheChoice) {
    using namespace platform;
    const WaveCaps mic{u"Mic", kWaveFormat2M16 | kWaveFormat4M16, 1};
    const WaveCaps usbMic{u"USB mic", kWaveFormat4M16, 1};
    const WaveCaps speaker{u"Speaker", kWaveFormat4M16, 1};
    const WaveCaps headset{u"Headset", kWaveFormat2M16, 1};
    ChangingWaveDriver driver({mic}, {speaker, headset});
    TempDir config;
    DeviceFormatScan scan(driver);
    // The dialog works on the caller's scan here and does not keep a list of its own, so what
    // "Rescan" finds is there for the next dialog made from the same scan.
    SettingsDialog d(scan, config.path());
    const int result = run(d, [&] {
        EXPECT_TRUE(d.rescanButton()->isVisible());
        EXPECT_EQ(d.rescanButton()->text(), "Rescan");
        pick(d.inputCombo(), 1);  // Mic 44100
        pick(d.outputCombo(), 1); // Headset
        // A microphone plugged in before the one chosen, the headset pulled out.
        driver.pluggedInputs = {usbMic, mic};
        driver.pluggedOutputs = {speaker};
        d.rescanButton()->click();
        EXPECT_EQ(items(d.inputCombo()),
                  QStringList({"USB mic (mono, 44100Hz, 16 bits)", "Mic (mono, 22050Hz, 16 bits)",
                               "Mic (mono, 44100Hz, 16 bits)"}));
        EXPECT_EQ(d.inputCombo()->currentIndex(), 2) << "the same entry, at its new place";
        EXPECT_EQ(items(d.outputCombo()), QStringList({"Speaker (mono, 44100Hz, 16 bits)"}));
        // A device that has gone leaves no selection. The dialog does not move to Speaker by
        // itself, so the user can see that the choice is no longer there.
        EXPECT_EQ(d.outputCombo()->currentIndex(), -1) << "the chosen entry is gone";
        clickTab(d.tabBar(), 1);
        EXPECT_FALSE(d.rescanButton()->isVisible()) << "an audio setup control";
        pressOk(d);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(driver.refreshes, 1);
    // The indexes stored are those of the lists as rescanned, and so is the record.
    EXPECT_EQ(storedIn(config.path()).inputIndex, 2);
    // OK stores the missing choice as -1 and not as the 1 that was picked before the scan.
    EXPECT_EQ(storedIn(config.path()).outputIndex, -1);
    const Settings s = d.makeSettings();
    EXPECT_EQ(s.input->format(), platform::WaveFormat::pcm(1, 44100, 16));
    // The next dialog opens from the rescanned list, without a scan of its own.
    driver.capsRead = 0;
    SettingsDialog next(scan, config.path());
    EXPECT_EQ(next.inputCombo()->count(), 3);
    EXPECT_EQ(next.inputCombo()->currentIndex(), 2);
    EXPECT_EQ(driver.capsRead, 0);
}

TEST(SettingsDialogSharedList, ADialogWithAListOfItsOwnRescansThatList) {
    ChangingWaveDriver driver({}, {});
    TempDir config;
    // With a list built for this dialog there is no shared scan, yet "Rescan" has to work the same
    // way. It does so without the dialog being run.
    SettingsDialog d(DeviceFormatList(driver), config.path());
    EXPECT_EQ(d.inputCombo()->count(), 0);
    driver.pluggedInputs = {{u"Mic", platform::kWaveFormat4M16, 1}};
    d.rescanButton()->click();
    EXPECT_EQ(items(d.inputCombo()), QStringList({"Mic (mono, 44100Hz, 16 bits)"}));
    // A first run preselects a default, but a rescan only restores what was chosen. With nothing
    // chosen before, the new Mic is listed and left unselected.
    EXPECT_EQ(d.inputCombo()->currentIndex(), -1) << "nothing was chosen before";
}

// Captured bytes of a mono 16-bit buffer of the level row's size, every sample `value`.
std::vector<uint8_t> levelBytes(int16_t value) {
    // One channel of 16-bit samples takes two bytes a frame, so the buffer is twice the frame
    // count and the loop goes in steps of two.
    std::vector<uint8_t> b(2 * InputMonitor::kBufferFrames);
    for (size_t i = 0; i < b.size(); i += 2) {
        // Low byte first, as PCM wave data is laid out. Going through uint16_t gives a negative
        // value its bit pattern before the shift: -4000 is 0xF060, so the bytes are 0x60 and 0xF0.
        b[i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return b;
}

// The streams of the driver still open, as "in<id>" or "out<id>".
std::vector<std::string> openStreams(const platform::ScriptedWaveDriver& driver) {
    // The result is in the order of opening, and closed streams are passed over since stream gives
    // null for them. An empty vector thus means that nothing is held open, however many openings
    // went before.
    std::vector<std::string> open;
    for (size_t i = 0; i < driver.openCount(); ++i) {
        if (const platform::ScriptedWaveStream* s = driver.stream(i)) {
            open.push_back((s->direction() == WaveDirection::Input ? "in" : "out") +
                           std::to_string(s->deviceId()));
        }
    }
    return open;
}

TEST_F(SettingsDialogTest, TheInputLevelListensToTheChosenInputOnlyWhileItShows) {
    auto dialog = makeDialog(); // Mic mono 44100 Hz chosen: device 0
    SettingsDialog& d = *dialog;
    InputLevelRow* row = d.inputLevelRow();
    EXPECT_EQ(row->label()->text(), "Input level:");
    EXPECT_FALSE(row->isListening()) << "made, not shown";
    run(d, [&] {
        // Showing the dialog does not open the input at once; pending events have to run first. A
        // check made before this line would find the row not yet listening.
        QApplication::processEvents(); // the row opens the input once the dialog shows
        ASSERT_TRUE(row->isListening());
        EXPECT_EQ(openStreams(driver), std::vector<std::string>{"in0"});
        // The newest opening is the last index, so this is the stream the row has just opened. The
        // pointer is of use only until the row closes it, which happens with the change of tab
        // below.
        platform::ScriptedWaveStream* mic = driver.stream(driver.openCount() - 1);
        EXPECT_EQ(mic->format(), platform::WaveFormat::pcm(1, 44100, 16));
        EXPECT_TRUE(mic->isCapturing());
        // Until the first buffer has come in, the meter has no channels to show.
        EXPECT_EQ(row->meterView()->meter()->reading().channels, 0);

        // The meter moves with what comes in, and keeps the clip mark.
        ASSERT_TRUE(mic->complete(levelBytes(-4000)));
        QApplication::processEvents();
        EXPECT_EQ(row->meterView()->meter()->reading().level[0], 4000);
        // Two buffers arrive before the events are run. The level follows the later, quiet one and
        // reads 100, while the clip mark set by 32767 stays.
        ASSERT_TRUE(mic->complete(levelBytes(32767)));
        ASSERT_TRUE(mic->complete(levelBytes(100)));
        QApplication::processEvents();
        EXPECT_EQ(row->meterView()->meter()->reading().level[0], 100);
        EXPECT_TRUE(row->meterView()->meter()->clipped());

        // Another tab closes it; back on the audio tab it opens again.
        clickTab(d.tabBar(), 1);
        EXPECT_FALSE(row->isListening());
        EXPECT_TRUE(openStreams(driver).empty());
        clickTab(d.tabBar(), 0);
        QApplication::processEvents();
        EXPECT_EQ(openStreams(driver), std::vector<std::string>{"in0"});

        // Another input: the old one closes before the new one opens.
        driver.clearCalls();
        pick(d.inputCombo(), 3); // Line in, device 1
        EXPECT_EQ(openStreams(driver), std::vector<std::string>{"in1"});
        ASSERT_GE(driver.calls().size(), 2u);
        EXPECT_EQ(driver.calls().front(), "in0 reset");
        // Exactly one close has to be in the log before the order is compared; the comparison of
        // positions on its own would say little if in0 were closed twice. Closing first matters
        // where a host lets one input be open at a time.
        EXPECT_EQ(std::count(driver.calls().begin(), driver.calls().end(), "in0 close"), 1);
        EXPECT_LT(std::find(driver.calls().begin(), driver.calls().end(), "in0 close"),
                  std::find(driver.calls().begin(), driver.calls().end(), "in1 open"));
        pressOk(d);
    });
    EXPECT_FALSE(row->isListening());
    EXPECT_TRUE(openStreams(driver).empty()) << "closed with the dialog";
    // Every buffer that was prepared for capturing has been released again, across all three
    // openings.
    EXPECT_EQ(driver.preparedHeaders(), 0);
    EXPECT_EQ(driver.openCount(), 3u) << "in0 twice, in1 once";
}

TEST_F(SettingsDialogTest, WithoutAnInputChosenTheLevelIsEmptyAndNothingOpens) {
    // With no entry selected makeSettings would fall back to the first input, but the level row
    // does not: it shows no meter and opens nothing, so the user is not shown the level of a
    // device that was not chosen.
    save(config.path(), {9, 0, 0, 1, 1, false}); // an input index beyond the list
    auto dialog = makeDialog();
    ASSERT_EQ(dialog->inputCombo()->currentIndex(), -1);
    run(*dialog, [&] {
        QApplication::processEvents();
        EXPECT_FALSE(dialog->inputLevelRow()->isListening());
        EXPECT_EQ(dialog->inputLevelRow()->meterView()->meter(), nullptr);
        // Choosing an entry while the row is on the screen opens its device at once, without
        // another round of events.
        pick(dialog->inputCombo(), 0); // now one is chosen
        EXPECT_EQ(openStreams(driver), std::vector<std::string>{"in0"});
        pressCancel(*dialog);
    });
    EXPECT_TRUE(openStreams(driver).empty());
}

TEST_F(SettingsDialogTest, WhileARecordingUsesTheInputTheLevelIsTheRecordingsOwn) {
    auto dialog = makeDialog();
    LevelMeter recording;
    // Set before the run, so the row asks for the recording's meter on its first showing and never
    // opens the input. Picking another input does not change that: while the function returns a
    // meter, that meter is shown.
    dialog->setRecordingLevel([&recording] { return &recording; });
    run(*dialog, [&] {
        QApplication::processEvents();
        EXPECT_EQ(dialog->inputLevelRow()->meterView()->meter(), &recording);
        pick(dialog->inputCombo(), 3);
        EXPECT_EQ(dialog->inputLevelRow()->meterView()->meter(), &recording);
        pressCancel(*dialog);
    });
    EXPECT_EQ(driver.openCount(), 0u) << "the input was never opened a second time";
}

// A scan of the host's devices happens only while none of its streams is open.
class CountingScanDriver : public platform::ScriptedWaveDriver {
public:
    // Takes a count of the streams that are open at the very moment of the scan, which could not
    // be told afterwards, as the row opens its input again before the click returns.
    void refreshDevices() override {
        ++scans;
        openAtScan = 0;
        for (size_t i = 0; i < openCount(); ++i) {
            openAtScan += stream(i) != nullptr ? 1 : 0;
        }
    }
    int scans = 0;
    // Starts at -1, so that a scan that never happened cannot pass for one with no stream open.
    int openAtScan = -1;
};

TEST(SettingsDialogInputLevel, RescanClosesTheInputForTheScanAndOpensItAgain) {
    CountingScanDriver driver;
    addDevices(driver);
    TempDir config;
    SettingsDialog d(DeviceFormatList(driver), config.path());
    run(d, [&] {
        QApplication::processEvents();
        ASSERT_TRUE(d.inputLevelRow()->isListening());
        // One click covers the whole round: close in0, scan, open in0 again. The three checks
        // below look at it in that order.
        d.rescanButton()->click();
        EXPECT_EQ(driver.scans, 1);
        EXPECT_EQ(driver.openAtScan, 0);
        EXPECT_EQ(openStreams(driver), std::vector<std::string>{"in0"}) << "open again after";
        pressCancel(d);
    });
    EXPECT_TRUE(openStreams(driver).empty());
}

// Renders each tab, and the dialog without devices, to the build folder for people to look at.
TEST_F(SettingsDialogTest, RendersEachTabToPng) {
    const std::filesystem::path screens = KORVALT_SCREENS_DIR;
    std::filesystem::create_directories(screens);
    save(config.path(), {2, 1, 120, 1, 0, false});
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    std::vector<std::pair<std::string, QImage>> shots;
    // Events are run first so that pending repaints, and a level that has just come in, are in the
    // picture. The pictures are kept in memory and written after the runs.
    auto shoot = [&](const std::string& name) {
        QApplication::processEvents();
        shots.emplace_back(name, Screen::instance().grab().toImage());
    };
    run(d, [&] {
        EXPECT_FALSE(QFontInfo(d.latencyField()->font()).family().isEmpty());
        EXPECT_FALSE(QFontInfo(d.tabBar()->font()).family().isEmpty());
        shoot("settings-audio.png");
        // The input's level as it moves: a signal at about -12 dB, held at -3 dB.
        platform::ScriptedWaveStream* mic = driver.stream(driver.openCount() - 1);
        ASSERT_NE(mic, nullptr);
        // The louder buffer goes first so that its peak is still held while the level has already
        // dropped. Against a full scale of 32768, 23000 is about -3 dB and 8000 about -12 dB.
        mic->complete(levelBytes(23000));
        mic->complete(levelBytes(8000));
        shoot("settings-audio-level.png");
        clickTab(d.tabBar(), 1);
        shoot("settings-metronome.png");
        pressCancel(d);
    });

    platform::ScriptedWaveDriver none;
    SettingsDialog empty(DeviceFormatList(none), config.path());
    run(empty, [&] {
        shoot("settings-no-devices.png");
        pressCancel(empty);
    });

    for (const auto& [name, image] : shots) {
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GE(image.height(), image.width()) << name << ": portrait";
        EXPECT_TRUE(image.save(QString::fromStdString((screens / name).string())))
            << (screens / name);
    }
}

} // namespace

namespace {

// "Calibrate..." over the scripted devices wired as a loopback: the output's frame 0 heard 100
// frames after the input's was captured, the output's buffer 30 ms (1323 frames) long, and
// what is played back 95 frames later: a residual of -5, a round trip of 1318 frames.
class CalibrateTest : public SettingsDialogTest {
protected:
    // Clicks the button with the question answered `answer`; with OK, plays the runs through
    // (silent: nothing comes back) until the calibration has ended.
    void calibrate(SettingsDialog& d, MessageBoxAnswer answer, bool silent = false,
                   const std::function<void()>& midway = {}) {
        // The answer is queued before the click because the question is asked and answered while
        // click runs. Queued later, it would come too late for this calibration.
        boxes.answers.push_back(answer);
        d.calibrateButton()->click();
        // After "Cancel" no calibration has begun and no stream was opened for one, so there is
        // nothing to play through.
        if (!d.isCalibrating()) {
            return;
        }
        // A calibration opens its input first and its output second, so these are the last two
        // streams of the driver. Counting from the end passes over what the level row opened
        // before.
        platform::ScriptedWaveStream& in = *driver.stream(driver.openCount() - 2);
        platform::ScriptedWaveStream& out = *driver.stream(driver.openCount() - 1);
        out.setTiming({0, 10.0 + 100.0 / 44100, 0, 0.030, 0});
        in.setTiming({0, 10.0, 0, 0, 0});
        bool sawMidway = false;
        ScriptedLoopback(out, in).run(
            [&] {
                // Called once, as soon as some progress shows, so the callback sees a calibration
                // that is under way and neither just begun nor finished.
                if (midway && !sawMidway && d.calibrationProgressBar()->value() > 0) {
                    sawMidway = true;
                    midway();
                }
                // The loopback goes on until the dialog itself says that it is done, so the number
                // of runs a calibration takes is not written down here.
                return !d.isCalibrating();
            },
            {95}, silent);
    }
    // The mono 44100 Hz entries of "Mic" and "Speaker", as the loopback plays them.
    void pickLoopbackEntries(SettingsDialog& d) {
        // Set directly and not through the pop-ups, as choosing is not what is tested. Output
        // entry 0 is needed because the dialog would otherwise open at entry 1, Speaker in stereo.
        d.inputCombo()->setCurrentIndex(2);
        d.outputCombo()->setCurrentIndex(0);
    }
    // A residual is stored for a pair of devices, each known by its name and its format. These two
    // have to match the entries picked above, or the look-up finds nothing and gives 0.
    static StoredDevice mic() { return {u"Mic", platform::WaveFormat::pcm(1, 44100, 16)}; }
    static StoredDevice speaker() { return {u"Speaker", platform::WaveFormat::pcm(1, 44100, 16)}; }

    MessageBoxes boxes;
};

TEST_F(CalibrateTest, AStableResultIsShownInWordsAndStoredForThePairOnOk) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    EXPECT_EQ(d.calibrationLine()->text(), "");
    int progressSeen = 0;
    const int result = run(d, [&] {
        pickLoopbackEntries(d);
        // The checks in the middle are made while the progress bar stands in for the result line.
        // Once calibrate returns, the calibration has ended and the two have changed places.
        calibrate(d, MessageBoxAnswer::Ok, false, [&] {
            EXPECT_TRUE(d.calibrationProgressBar()->isVisible());
            EXPECT_FALSE(d.calibrationLine()->isVisible());
            EXPECT_FALSE(d.calibrateButton()->isEnabled()) << "one calibration at a time";
            progressSeen = d.calibrationProgressBar()->value();
        });
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].caption, "Calibrate");
        EXPECT_TRUE(boxes.asked[0].text.startsWith(
            "Connect the output to the input, or hold the microphone to the speaker."));
        EXPECT_EQ(boxes.asked[0].buttons, MessageBoxButtons::OkCancel);
        // The sum behind the text: 0.030 s at 44100 Hz are 1323 frames, and the residual of 95 -
        // 100 = -5 makes it 1318. Divided by 44100 that is 29.9 ms. The runs all come back after
        // the same 95 frames, hence "stable to 0 samples".
        EXPECT_EQ(d.calibrationLine()->text(),
                  "Round trip 1,318 samples (29.9 ms), stable to 0 samples. Korvalt now takes care "
                  "of this round trip: leave the latency at 0 unless takes still sound out of "
                  "time.");
        EXPECT_TRUE(d.calibrationLine()->isVisible());
        EXPECT_FALSE(d.calibrationProgressBar()->isVisible());
        EXPECT_TRUE(d.calibrateButton()->isEnabled());
        EXPECT_EQ(loadLatencyResidual(config.path(), mic(), speaker()), 0)
            << "nothing stored before OK";
        // The button and the line belong to the audio tab. Coming back has to show the result
        // again, since the text is kept while the tab is hidden.
        clickTab(d.tabBar(), 1);
        EXPECT_FALSE(d.calibrationLine()->isVisible());
        EXPECT_FALSE(d.calibrateButton()->isVisible());
        clickTab(d.tabBar(), 0);
        EXPECT_TRUE(d.calibrationLine()->isVisible());
        pressOk(d);
    });
    EXPECT_EQ(result, 0);
    EXPECT_GT(progressSeen, 0);
    // What is stored is the part the devices' own timing did not account for, -5, and not the
    // round trip of 1318.
    EXPECT_EQ(loadLatencyResidual(config.path(), mic(), speaker()), -5);
    const StoredDevice stereo{u"Speaker", platform::WaveFormat::pcm(2, 44100, 16)};
    // Even the same speaker in stereo counts as another pair and still gives 0.
    EXPECT_EQ(loadLatencyResidual(config.path(), mic(), stereo), 0) << "only for the pair measured";
    EXPECT_EQ(d.makeSettings().latencyResidual, -5) << "the settings made now carry it";
}

TEST_F(CalibrateTest, NoSignalSaysSoAndCancelOrNoOkStoresNothing) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    run(d, [&] {
        pickLoopbackEntries(d);
        calibrate(d, MessageBoxAnswer::Cancel);
        EXPECT_FALSE(d.isCalibrating()) << "the user did not connect them";
        // The level row's opening would count here too. The check comes before any events are run
        // in this test, so the row has not opened its input yet.
        EXPECT_EQ(driver.openCount(), 0u) << "no device opened";
        calibrate(d, MessageBoxAnswer::Ok, /*silent=*/true);
        EXPECT_EQ(d.calibrationLine()->text(), "No stable signal came back. Nothing was stored.");
        calibrate(d, MessageBoxAnswer::Ok);
        EXPECT_EQ(d.calibrationLine()->text(),
                  "Round trip 1,318 samples (29.9 ms), stable to 0 samples. Korvalt now takes care "
                  "of this round trip: leave the latency at 0 unless takes still sound out of "
                  "time.");
        // A failed calibration drops the stable result before it. Were the -5 kept, the OK below
        // would store a value that the line on the screen says was not stored.
        calibrate(d, MessageBoxAnswer::Ok, /*silent=*/true);
        EXPECT_EQ(d.calibrationLine()->text(), "No stable signal came back. Nothing was stored.")
            << "the stable result before is let go";
        pressOk(d);
    });
    EXPECT_EQ(loadLatencyResidual(config.path(), mic(), speaker()), 0);

    auto again = makeDialog();
    // The second dialog has a stable result when it is cancelled. The residual follows the same
    // rule as the other settings and is written by OK alone.
    run(*again, [&] {
        pickLoopbackEntries(*again);
        calibrate(*again, MessageBoxAnswer::Ok);
        pressCancel(*again);
    });
    EXPECT_EQ(loadLatencyResidual(config.path(), mic(), speaker()), 0) << "cancelled";
}

TEST_F(CalibrateTest, TheCalibrationRowFitsBelowRescanAndIsPictured) {
    auto dialog = makeDialog();
    SettingsDialog& d = *dialog;
    std::vector<std::pair<std::string, QImage>> shots;
    run(d, [&] {
        pickLoopbackEntries(d);
        QWidget* page = d.inputCombo()->parentWidget();
        for (QWidget* w : std::initializer_list<QWidget*>{d.calibrateButton(), d.calibrationLine(),
                                                          d.calibrationProgressBar()}) {
            EXPECT_TRUE(page->rect().contains(w->geometry())) << w->metaObject()->className();
        }
        // From the top: "Rescan", the button, the result line. As in the other layout checks,
        // neighbours may share one row of pixels at most.
        EXPECT_LE(d.rescanButton()->geometry().bottom(), d.calibrateButton()->y());
        EXPECT_LE(d.calibrateButton()->geometry().bottom(), d.calibrationLine()->y());
        EXPECT_LE(d.calibrateButton()->sizeHint().height(), d.calibrateButton()->height());
        calibrate(d, MessageBoxAnswer::Ok, false, [&] {
            // Repaints the progress bar before the picture is taken; the calibration goes on once
            // this callback returns.
            QApplication::processEvents();
            shots.emplace_back("settings-calibrating.png", Screen::instance().grab().toImage());
        });
        QApplication::processEvents();
        shots.emplace_back("settings-calibrated.png", Screen::instance().grab().toImage());
        // The sentence is wrapped, so its height depends on the width it gets. heightForWidth
        // gives the height needed at the label's real width, and that must not exceed what the
        // layout has set aside.
        EXPECT_LE(d.calibrationLine()->heightForWidth(d.calibrationLine()->width()),
                  d.calibrationLine()->height())
            << "the result line is not cut off";
        pressCancel(d);
    });
    const std::filesystem::path screens = KORVALT_SCREENS_DIR;
    std::filesystem::create_directories(screens);
    // Two pictures prove that the callback in the middle really ran. Without this, a calibration
    // that never showed progress would save a single picture and pass.
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& [name, image] : shots) {
        EXPECT_TRUE(image.save(QString::fromStdString((screens / name).string())));
    }
}

} // namespace
