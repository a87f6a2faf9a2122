// What a Linux desktop and its package tools read of Korvalt, checked with those tools: the
// manual pages, the AppStream metadata, the desktop entry, and the Debian package with what it
// installs. Each test is skipped, with the reason, when its tool is missing.
#include "KorvaltVersion.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Defined ahead of kMetainfo on purpose: globals of one file are initialised from top to bottom,
// and kMetainfo is built from this path.
const fs::path kSource = KORVALT_SOURCE_DIR;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// missing file shows up as a failed search in the caller.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The long options a program's --help names, such as "--rate".
std::set<std::string> optionsInHelp(const std::string& program) {
    // Only standard output is searched for options. Anything the program prints on standard error
    // is left out of the set.
    const auto r = externaltool::runSeparately(program, {"--help"});
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a set.
    EXPECT_EQ(r.exitCode, 0) << program;
    std::set<std::string> options;
    // A name ends at the first character that is not a lower-case letter, so "--rate=N" gives
    // "--rate" and "--dry-run" would give "--dry". The set keeps one copy of an option that the
    // help names several times.
    const std::regex option("--[a-z]+");
    for (auto it = std::sregex_iterator(r.standardOutput.begin(), r.standardOutput.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

// Pairs a manual page's source, by its name under doc/, with the path of the built program whose
// --help the page has to match.
struct Page {
    const char* file;
    const char* program;
};

// Both manual page tests walk this table, so a new program needs one row here to get both checks.
const Page kPages[] = {
    {"korvalt.1", KORVALT_PATH},
    {"korvalt-render.1", KORVALT_RENDER_PATH},
    {"korvalt-latency.1", KORVALT_LATENCY_PATH},
};

TEST(ManualPages, FormatWithoutWarnings) {
    // man formats the source files straight from doc/ (-l takes a local file), so nothing has to
    // be installed for this test.
    KORVALT_REQUIRE_TOOL("man");
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.file);
        // On an 80-column terminal, with every warning groff has ("all" leaves some out).
        const auto r =
            externaltool::runSeparately("env", {"MANWIDTH=80", "man", "--warnings=w", "-E", "UTF-8",
                                                "-l", (kSource / "doc" / page.file).string()});
        EXPECT_EQ(r.exitCode, 0);
        // man can exit with 0 although groff warned, so the exit code alone proves little. The
        // warnings go to standard error, which therefore has to stay empty.
        EXPECT_EQ(r.standardError, "");
        EXPECT_TRUE(contains(r.standardOutput, "EXIT STATUS")) << r.standardOutput;
        EXPECT_TRUE(contains(r.standardOutput, "FILES")) << r.standardOutput;
        EXPECT_TRUE(contains(r.standardOutput, "EXAMPLES")) << r.standardOutput;
    }
}

// The help is the reference: an option it names must be in the page. The other direction, a page
// describing an option the help lacks, is not compared.
TEST(ManualPages, DescribeEveryOptionOfTheHelp) {
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.file);
        const std::string source = fileText(kSource / "doc" / page.file);
        const std::set<std::string> options = optionsInHelp(page.program);
        // Both options are expected of every program. This also catches an empty set, with which
        // the loop below would pass without comparing anything.
        EXPECT_TRUE(options.count("--help") == 1 && options.count("--version") == 1);
        for (const std::string& option : options) {
            // man(7) writes a minus sign as \-.
            const std::string written = std::regex_replace(option, std::regex("-"), "\\-");
            // The name has to follow a bold macro, which marks the place where an option is
            // described and not just mentioned in running text. For "--rate" the search is for ".B
            // \-\-rate", or the same after .BR (bold and roman) or .BI (bold and italic, as for an
            // option with an argument).
            EXPECT_TRUE(contains(source, ".B " + written) || contains(source, ".BR " + written) ||
                        contains(source, ".BI " + written))
                << option << " is not described";
        }
    }
}

const fs::path kMetainfo = kSource / "resources" / "org.korvalt.Korvalt.metainfo.xml";

TEST(AppStream, MetainfoIsValid) {
    KORVALT_REQUIRE_TOOL("appstreamcli");
    // With --no-net the validator leaves the links in the file unvisited, so the result does not
    // depend on a network connection.
    const auto r = externaltool::run("appstreamcli", {"validate", "--no-net", kMetainfo.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(AppStream, MetainfoAgreesWithTheProject) {
    const std::string xml = fileText(kMetainfo);
    // The newest release comes first: it is this version.
    const size_t release = xml.find("<release ");
    // The test has to stop here when nothing is found, since substr(npos) below would throw. The
    // space at the end of the searched text keeps the enclosing "<releases>" element from
    // matching.
    ASSERT_NE(release, std::string::npos);
    // The version is joined by the preprocessor's rules for adjacent literals, so KORVALT_VERSION
    // has to stay a string literal.
    const std::string newest = "<release version=\"" KORVALT_VERSION "\"";
    EXPECT_TRUE(xml.substr(release).starts_with(newest)) << xml.substr(release, 60);
    EXPECT_TRUE(contains(xml, "<project_license>GPL-3.0-or-later</project_license>"));

    // The match holds iterators into xml and no copy of the text, so xml must stay alive and
    // unchanged while launchable is in use.
    const std::smatch launchable = [&] {
        std::smatch m;
        std::regex_search(xml, m, std::regex("<launchable type=\"desktop-id\">([^<]+)<"));
        return m;
    }();
    // Two entries are the whole match and the one group, the desktop file's name. After a failed
    // search the size is 0, and launchable[1] would name nothing.
    ASSERT_EQ(launchable.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(kSource / "resources" / launchable[1].str()))
        << launchable[1].str();

    // Where the screenshot is published, it is the picture kept in resources/screenshots/.
    std::smatch image;
    // The group takes what follows the last slash of the image's address: an address ending in
    // "shots/main.png" gives "main.png".
    ASSERT_TRUE(std::regex_search(xml, image, std::regex("<image[^>]*>[^<]*/([^/<]+\\.png)<")));
    const fs::path picture = kSource / "resources" / "screenshots" / image[1].str();
    ASSERT_TRUE(fs::is_regular_file(picture)) << picture;
    const std::string png = fileText(picture);
    // A PNG file starts with 8 bytes of signature, then the IHDR chunk's 4 bytes of length and 4
    // of type, then the width at offset 16 and the height at 20. Reading both touches bytes up to
    // 23, hence at least 24.
    ASSERT_GE(png.size(), 24u);
    // The signature's first byte is 0x89, so the letters start at offset 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first: 00 00 05 00 is 5 × 256 = 1280. Each char goes
    // through uint8_t first, since a signed char of 0x80 or more would otherwise fill the upper
    // bits with ones.
    const auto be32 = [&](size_t at) {
        return (uint32_t{uint8_t(png[at])} << 24) | (uint32_t{uint8_t(png[at + 1])} << 16) |
               (uint32_t{uint8_t(png[at + 2])} << 8) | uint32_t{uint8_t(png[at + 3])};
    };
    // The two attributes are searched as one piece of text, so the metadata must write width
    // first, then height, with a single space between them.
    EXPECT_TRUE(contains(xml, "width=\"" + std::to_string(be32(16)) + "\" height=\"" +
                                  std::to_string(be32(20)) + "\""));
}

// A phone's software centre lists Korvalt: it is worked by touch on a screen of 360 px and up.
TEST(AppStream, MetainfoOffersTouchAndAPhoneScreen) {
    const std::string xml = fileText(kMetainfo);
    EXPECT_TRUE(contains(xml, "<control>touch</control>")) << xml;
    EXPECT_TRUE(contains(xml, "<display_length compare=\"ge\">360</display_length>")) << xml;
    const std::string entry = fileText(kSource / "resources" / "korvalt.desktop");
    // The newlines at both ends make this a match of the whole line, so an extra or missing form
    // factor fails.
    EXPECT_TRUE(contains(entry, "\nX-Purism-FormFactor=Workstation;Mobile;\n")) << entry;
}

TEST(DesktopEntry, IsValid) {
    KORVALT_REQUIRE_TOOL("desktop-file-validate");
    const auto r = externaltool::run("desktop-file-validate",
                                     {(kSource / "resources" / "korvalt.desktop").string()});
    EXPECT_EQ(r.exitCode, 0);
    // The validator can print hints and still exit with 0, so the output is checked apart from the
    // exit code.
    EXPECT_EQ(r.output, "") << "hints and warnings count too";
}

// What `cmake --install` puts in place for the song file type: a shared-mime-info package
// whose glob a desktop's MIME database learns, and the desktop entry that opens the type.
TEST(SongFileType, InstallsAGlobThatTheDesktopEntryOpens) {
    KORVALT_REQUIRE_TOOL("update-mime-database");
    TempDir prefix;
    // Installs from the existing build folder into a scratch prefix, so the machine's own MIME
    // database and applications are left alone.
    const auto installed = externaltool::run(
        "cmake", {"--install", KORVALT_BINARY_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    const fs::path package = prefix / "share" / "mime" / "packages" / "korvalt.xml";
    ASSERT_TRUE(fs::is_regular_file(package));
    // Reads the packages folder below this path and writes the generated files, globs2 among them,
    // next to it. It has to run after the install and before globs2 is read.
    const auto updated =
        externaltool::run("update-mime-database", {(prefix / "share" / "mime").string()});
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    const std::string globs = fileText(prefix / "share" / "mime" / "globs2");
    // A line of globs2 is weight:type:glob. The search starts at the colon after the weight, so
    // any weight will do.
    EXPECT_TRUE(contains(globs, ":application/x-korvalt-song:*.zelproj\n")) << globs;

    const std::string entry = fileText(prefix / "share" / "applications" / "korvalt.desktop");
    // The type here must be spelt as in the glob line above: it is the only link between a song
    // file and the program that opens it.
    EXPECT_TRUE(contains(entry, "\nMimeType=application/x-korvalt-song;\n")) << entry;
    EXPECT_TRUE(contains(entry, "\nExec=korvalt %f\n")) << "the file is handed on: " << entry;
}

// The package names of a Depends field, without versions or alternatives' bars.
std::vector<std::string> dependedNames(const std::string& field) {
    std::vector<std::string> names;
    // A name counts only at the start or after a comma or bar, which passes over the versions in
    // parentheses. "libc6 (>= 2.34), libqt6core6t64 | libqt6core6" gives libc6, libqt6core6t64 and
    // libqt6core6.
    const std::regex name("(^|[,|])\\s*([a-z0-9][a-z0-9.+-]*)");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), name);
         it != std::sregex_iterator(); ++it) {
        // Group 2 is the bare name; the whole match would include the separator and the spaces.
        names.push_back((*it)[2].str());
    }
    return names;
}

TEST(DebianPackage, DeclaresItsLibrariesInstallsEverythingAndRuns) {
    for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "file"}) {
        KORVALT_REQUIRE_TOOL(tool);
    }
    const auto arch = externaltool::runSeparately("dpkg", {"--print-architecture"});
    ASSERT_EQ(arch.exitCode, 0);
    // Cuts the line end, so that "amd64\n" becomes the "amd64" that the package's file name below
    // needs.
    const std::string architecture = arch.standardOutput.substr(0, arch.standardOutput.find('\n'));

    // Made from this build folder into a scratch folder, as `make deb` makes it.
    TempDir scratch;
    const auto made = externaltool::run(KORVALT_CPACK, {"-G", "DEB", "--config",
                                                        KORVALT_BINARY_DIR "/CPackConfig.cmake",
                                                        "-B", (scratch / "out").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The file name is part of the check: program, version and architecture joined by underscores,
    // as Debian names its packages.
    const fs::path deb = scratch / "out" / ("korvalt_" KORVALT_VERSION "_" + architecture + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << made.output;

    // Asked for a single field, dpkg-deb prints the value without "Depends:" in front, so the
    // first package name stands at the very start of the output.
    const auto info = externaltool::run("dpkg-deb", {"--field", deb.string(), "Depends"});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const std::vector<std::string> depends = dependedNames(info.output);
    // Names may carry a suffix of the distribution's (libqt6core6t64).
    const auto declares = [&](const std::string& library) {
        return std::any_of(depends.begin(), depends.end(),
                           [&](const std::string& d) { return d.rfind(library, 0) == 0; });
    };
    for (const char* library :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libportaudio2", "libexpat1",
          "libsndfile1", "libsoxr0", "libstdc++6", "qt6-wayland"}) {
        EXPECT_TRUE(declares(library)) << library << " in " << info.output;
    }
    // The opposite check: a user's machine must not be made to install what only building or
    // testing needs.
    for (const std::string& d : depends) {
        const bool buildOrTest = d.ends_with("-dev") || d.starts_with("libgtest") ||
                                 d.starts_with("libgmock") || d.starts_with("libbenchmark") ||
                                 d == "sox" || d == "ecasound" || d.starts_with("pulseaudio") ||
                                 d == "cmake" || d == "g++";
        EXPECT_FALSE(buildOrTest) << d << " is for building or testing only";
    }
    const auto fields = externaltool::run("dpkg-deb", {"-I", deb.string()});
    // dpkg-deb -I indents the control fields by one space. The newline at the end keeps a longer
    // package name from passing.
    EXPECT_TRUE(contains(fields.output, " Package: korvalt\n")) << fields.output;
    EXPECT_TRUE(contains(fields.output, " Version: " KORVALT_VERSION "\n")) << fields.output;

    const auto listing = externaltool::run("dpkg-deb", {"-c", deb.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    const char* const installed[] = {
        "./usr/bin/korvalt",
        "./usr/bin/korvalt-render",
        "./usr/bin/korvalt-latency",
        "./usr/share/applications/korvalt.desktop",
        "./usr/share/mime/packages/korvalt.xml",
        "./usr/share/icons/hicolor/scalable/apps/korvalt.svg",
        "./usr/share/metainfo/org.korvalt.Korvalt.metainfo.xml",
        "./usr/share/man/man1/korvalt.1",
        "./usr/share/man/man1/korvalt-render.1",
        "./usr/share/man/man1/korvalt-latency.1",
    };
    for (const char* file : installed) {
        // The space before and the newline after pin the whole path, so "./usr/bin/korvalt-render"
        // cannot stand in for "./usr/bin/korvalt".
        EXPECT_TRUE(contains(listing.output, std::string(" ") + file + "\n")) << file;
    }

    const fs::path root = scratch / "root";
    // -x only unpacks the files: it registers nothing with the system and runs no package scripts,
    // so no root rights are needed.
    const auto extracted = externaltool::run("dpkg", {"-x", deb.string(), root.string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    const auto render =
        externaltool::runSeparately((root / "usr/bin/korvalt-render").string(), {"--version"});
    EXPECT_EQ(render.exitCode, 0) << render.standardError;
    EXPECT_EQ(render.standardOutput, "korvalt-render " KORVALT_VERSION "\n");
    // Without a display or a chosen Qt platform in the environment, --version still has to answer,
    // as it must on a machine with no desktop running.
    const auto korvalt = externaltool::runSeparately(
        "env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                (root / "usr/bin/korvalt").string(), "--version"});
    EXPECT_EQ(korvalt.exitCode, 0) << korvalt.standardError;
    EXPECT_EQ(korvalt.standardOutput, "korvalt " KORVALT_VERSION "\n");

    // The installed metadata finds its desktop entry and icon where a software centre looks.
    if (externaltool::available("appstreamcli")) {
        const auto tree =
            externaltool::run("appstreamcli", {"validate-tree", "--no-net", root.string()});
        EXPECT_EQ(tree.exitCode, 0) << tree.output;
    }
    if (externaltool::available("man")) {
        // MANPATH replaces man's usual search path, so the page has to come from the unpacked
        // package and not from a copy installed on this machine.
        const auto page =
            externaltool::runSeparately("env", {"MANPATH=" + (root / "usr/share/man").string(),
                                                "MANWIDTH=80", "man", "korvalt-render"});
        EXPECT_EQ(page.exitCode, 0) << page.standardError;
        EXPECT_TRUE(contains(page.standardOutput, "korvalt-render")) << page.standardOutput;
    }
}

} // namespace
