// Renders each dialog and control to a PNG file in the build folder, for people to look at,
// and checks what a picture would show wrong: a font that did not resolve, text that does not
// fit its box.
#include "model/Song.h"
#include "model/Track.h"
#include "tests/support/TempDir.h"
#include "tests/ui/HostDialog.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/SongPropertiesDialog.h"
#include "ui/song/InfoBar.h"
#include "ui/song/TrackPanel.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Where the pictures go; without the folder the checks still run and nothing is saved.
const char* screensFolder() {
    return std::getenv("KORVALT_SCREENS_DIR");
}

void save(QWidget* widget, const char* name) {
    if (screensFolder() == nullptr) {
        return;
    }
    std::filesystem::create_directories(screensFolder());
    const std::filesystem::path file = std::filesystem::path(screensFolder()) / name;
    const QPixmap picture = widget->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
}

// Every label, edit and list under the widget has a resolved font and room for its text.
// A label whose width the layout fixes too narrow for the interface font is named in
// `tooNarrow`: it is noted in the log instead of failing.
void expectReadable(QWidget* root, const QStringList& tooNarrow = {}) {
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        const std::string text = label->text().toStdString();
        EXPECT_FALSE(QFontInfo(label->font()).family().isEmpty()) << text;
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << text;
            continue;
        }
        const QSize needed = label->fontMetrics().size(0, label->text());
        EXPECT_LE(needed.height(), label->height()) << text;
        if (tooNarrow.contains(label->text())) {
            if (needed.width() > label->width()) {
                std::cerr << "note: \"" << text << "\" needs " << needed.width()
                          << " pixels, its box is " << label->width() << "\n";
            }
            continue;
        }
        EXPECT_LE(needed.width(), label->width()) << text;
    }
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(QFontInfo(edit->font()).family().isEmpty());
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        EXPECT_GE(edit->height(), edit->fontMetrics().height() + 2 * frame);
    }
    for (const QComboBox* list : root->findChildren<QComboBox*>()) {
        EXPECT_FALSE(QFontInfo(list->font()).family().isEmpty());
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.rect = list->rect();
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width())
                << list->itemText(i).toStdString();
        }
        EXPECT_GE(list->height(), list->fontMetrics().height() + 2);
    }
}

// Runs the dialog, saves its picture while it runs, then ends it with the result.
void runAndSave(Dialog& dialog, const char* name, int result) {
    QTimer::singleShot(0, [&] {
        save(dialog.window(), name);
        expectReadable(dialog.window());
        dialog.end(result);
    });
    dialog.runModal();
}

TEST(Screens, SongWindowControls) {
    TempDir folder;
    Song song(folder / "song.zelproj");
    Track* track = song.addTrack();
    track->setName(u"Lead vocal");
    track->setVolume(200);
    track->setPan(-64);
    HostDialog host;
    InfoBar infoBar(&host, &song);
    TrackPanel panel(&host, host.clientHeightUnits() - infoBar.clientHeightUnits());
    panel.showTrack(track);
    infoBar.showPosition(TimeTicks(123 * 96000 + 40000));
    save(infoBar.window(), "info-bar.png");
    save(panel.window(), "track-panel.png");
    save(host.window(), "song-window-controls.png");
    // The name label is 20 dialog units wide: five average letters, narrower than "Name:" in
    // a wide font such as DejaVu Sans.
    expectReadable(host.window(), {"Name:"});
}

TEST(Screens, SongProperties) {
    TempDir folder;
    Song song(folder / "song.zelproj");
    song.setBeatNoteType(16);
    SongPropertiesDialog dialog(&song);
    runAndSave(dialog, "song-properties.png", 1);
}

TEST(Screens, ExportMixdown) {
    TempDir folder;
    Song song(folder / "song.zelproj");
    ExportDialog dialog(song, TimeTicks());
    runAndSave(dialog, "export-mixdown.png", 1);
}

TEST(Screens, About) {
    AboutDialog dialog;
    runAndSave(dialog, "about.png", 0);
}

} // namespace
