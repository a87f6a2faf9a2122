// Writes the stems of a song: one file per track in a folder, each the mixdown of the song with
// only that track heard (its volume and pan, no click), in the mix's format and range, and the
// mix itself as exportMixdown writes it. All or nothing: every file is first written under a
// new name beside where it goes and renamed into place only once all are complete, so a
// failure (a full disk, say) or a cancel leaves no stem and no mix of this export behind, and
// older files as they were. The song is not changed: the stems render a copy of it.
#pragma once

#include "engine/export/ExportMixdown.h"

#include <filesystem>
#include <string>
#include <vector>

class ExportProgress;
class Song;

// The stems' file names in the track order: the track's name made safe for a file name (no
// '/', no control character, no leading '.', at most 255 bytes with the extension; "Track"
// for a name left empty), then " 2", " 3", ... where a name is taken already, by an earlier
// stem or by `taken` (the mix's own name when it goes into the same folder), then the
// format's extension.
std::vector<std::string> stemFileNames(const Song& song, ExportFormat format,
                                       const std::vector<std::string>& taken = {});

// The mix at options.output and the stems in `folder`, which must exist. A stem whose place is
// one of the song's own files, or no regular file, refuses the whole export before anything
// is written (the outcome says which clash, the error's action which file).
ExportResult exportStems(Song& song, const ExportOptions& options,
                         const std::filesystem::path& folder, ExportProgress* progress,
                         const std::filesystem::path& convertedFolder = {});
