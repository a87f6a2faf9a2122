// Every file dialog of the program goes through here, so that tests can answer them: one to
// choose files to read, one to name a file to write.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct FileChooserRequest {
    enum class Kind { OpenFiles, SaveFile };
    Kind kind = Kind::OpenFiles;
    QString caption;
    QString folder;        // where the dialog starts
    QString suggestedName; // SaveFile: the name it offers
    QString filter;        // such as "Songs (*.zelproj)"; empty: every file
    QString defaultSuffix; // SaveFile: added to a name typed without one
};

// Shows the dialog over the owner and returns the chosen paths: several or one for OpenFiles,
// one for SaveFile (the dialog does not ask before an existing file: the caller does), none
// when cancelled.
QStringList chooseFiles(QWidget* owner, const FileChooserRequest& request);

// Tests choose instead of a user; an empty function restores the real dialogs.
using FileChooserAnswerer = std::function<QStringList(const FileChooserRequest&)>;
void setFileChooserAnswerer(FileChooserAnswerer answerer);
