// korvalt and korvalt-render asked for help or their version, as a new user would, and given
// what they do not know: help and versions on standard output with exit 0, even where there
// is no display; usage errors on standard error with exit 2.
#include "KorvaltVersion.h"
#include "tests/support/ExternalTool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs the program with no display and no chosen Qt platform, plus the given environment.
externaltool::SeparateResult runWithoutDisplay(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& environment = {}) {
    // The order matters to env: first its -u options, then NAME=VALUE settings, then the program
    // and its arguments. The removals come before the settings, so a caller can still choose a
    // platform: "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QT_QPA_PLATFORM=offscreen
    // korvalt --loud" runs with offscreen.
    std::vector<std::string> envArguments = {"-u", "DISPLAY",        "-u", "WAYLAND_DISPLAY",
                                             "-u", "QT_QPA_PLATFORM"};
    envArguments.insert(envArguments.end(), environment.begin(), environment.end());
    envArguments.push_back(program);
    envArguments.insert(envArguments.end(), arguments.begin(), arguments.end());
    return externaltool::runSeparately("env", envArguments);
}

bool startsWith(const std::string& text, const std::string& start) {
    // A text shorter than the start compares unequal and gives false; position 0 is valid even in
    // an empty text, so compare does not throw.
    return text.compare(0, start.size(), start) == 0;
}

struct AnswerCase {
    const char* program;
    std::vector<std::string> arguments;
    std::string output; // all of standard output, or its start when `prefix`
    bool prefix;
};

// Names a case in failure messages. The brackets show where each argument begins and ends, as in
// "korvalt [-style] [fusion] [--version]".
std::string shown(const std::string& program, const std::vector<std::string>& arguments) {
    std::string text = program;
    for (const std::string& a : arguments) {
        text += " [" + a + "]";
    }
    return text;
}

// Version output is compared whole, down to its newline, while help is compared by its first
// words, so the rest of the help text can change without breaking this test. KORVALT_VERSION has
// to be a string literal, since it is joined to its neighbours at compile time. The row with
// "-style fusion" checks that a Qt option placed before --version does not hide it.
TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    const std::string korvaltUsage = "usage: korvalt [--help] [--version]";
    const std::string renderUsage = "usage: korvalt-render PROJECT.zelproj OUT.wav";
    const std::string korvaltVersion = "korvalt " KORVALT_VERSION "\n";
    const std::string renderVersion = "korvalt-render " KORVALT_VERSION "\n";
    const std::vector<AnswerCase> cases = {
        {KORVALT_PATH, {"--help"}, korvaltUsage, true},
        {KORVALT_PATH, {"-h"}, korvaltUsage, true},
        {KORVALT_PATH, {"--version"}, korvaltVersion, false},
        {KORVALT_PATH, {"-style", "fusion", "--version"}, korvaltVersion, false},
        {KORVALT_RENDER_PATH, {"--help"}, renderUsage, true},
        {KORVALT_RENDER_PATH, {"-h"}, renderUsage, true},
        {KORVALT_RENDER_PATH, {"--version"}, renderVersion, false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(shown(c.program, c.arguments));
        const auto r = runWithoutDisplay(c.program, c.arguments);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        if (c.prefix) {
            EXPECT_TRUE(startsWith(r.standardOutput, c.output)) << r.standardOutput;
        } else {
            EXPECT_EQ(r.standardOutput, c.output);
        }
        // Exit 0 is not enough: a warning about the absent display would show up here.
        EXPECT_EQ(r.standardError, "");
    }
}

// Looks for each option anywhere in the help, so order and layout are free. An option added to a
// program is covered once it is added to its row here.
TEST(CommandLine, TheHelpNamesEveryOption) {
    const struct {
        const char* program;
        std::vector<std::string> options;
    } cases[] = {
        {KORVALT_PATH, {"--help", "--version"}},
        {KORVALT_RENDER_PATH,
         {"--help", "--version", "--rate", "--bits", "--click", "--start", "--length"}},
    };
    for (const auto& c : cases) {
        const auto r = runWithoutDisplay(c.program, {"--help"});
        for (const std::string& option : c.options) {
            EXPECT_NE(r.standardOutput.find(option), std::string::npos)
                << c.program << " " << option << "\n"
                << r.standardOutput;
        }
    }
}

// The korvalt rows choose the offscreen platform because korvalt started without a display exits
// with 1, which would mask the 2 expected here. The korvalt-render rows set nothing, so they also
// show that its usage errors need no display.
TEST(CommandLine, UsageErrorsGoToStandardErrorWithExit2) {
    const struct {
        const char* name;
        const char* program;
        // Where a row needs a song that exists, it passes the program's own path, a file sure to
        // be there. A made-up name could be answered with "there is no song" instead of the
        // complaint about the argument after it.
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string message;
        // The start of the usage text, which has to follow the message directly: the two are
        // joined and searched for as one string.
        std::string usage;
    } cases[] = {
        {"korvalt, an unknown option",
         KORVALT_PATH,
         {"--loud"},
         {"QT_QPA_PLATFORM=offscreen"},
         "korvalt: unknown argument --loud\n",
         "usage: korvalt "},
        {"korvalt, a second song",
         KORVALT_PATH,
         {KORVALT_PATH, "song.zelproj"},
         {"QT_QPA_PLATFORM=offscreen"},
         "korvalt: unknown argument song.zelproj\n",
         "usage: korvalt "},
        {"korvalt, an option after the song",
         KORVALT_PATH,
         {KORVALT_PATH, "--loud"},
         {"QT_QPA_PLATFORM=offscreen"},
         "korvalt: unknown argument --loud\n",
         "usage: korvalt "},
        {"korvalt-render, an unknown option",
         KORVALT_RENDER_PATH,
         {"--loud"},
         {},
         "korvalt-render: unknown option --loud\n",
         "usage: korvalt-render "},
        {"korvalt-render, no files",
         KORVALT_RENDER_PATH,
         {},
         {},
         "korvalt-render: a project file and an output file are needed\n",
         "usage: korvalt-render "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = runWithoutDisplay(c.program, c.arguments, c.environment);
        EXPECT_EQ(r.exitCode, 2) << r.standardError;
        EXPECT_EQ(r.standardOutput, "");
        // Qt may have warned before, about the platform.
        EXPECT_NE(r.standardError.find(c.message + c.usage), std::string::npos) << r.standardError;
    }
}

// A song to open is one argument; one that is not there is said so before any window.
TEST(CommandLine, KorvaltTakesASongButNotOneThatIsNotThere) {
    // The second list puts "--" before a name that begins with a dash, so that the name is taken
    // as a song and not as an unknown option.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"missing.zelproj"},
          std::vector<std::string>{"--", "-missing.zelproj"}}) {
        const auto r = runWithoutDisplay(KORVALT_PATH, arguments, {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(r.exitCode, 2) << r.standardError;
        EXPECT_EQ(r.standardOutput, "");
        // The song is the last argument in both lists, so back() gives "missing.zelproj" and then
        // "-missing.zelproj", without the "--".
        EXPECT_NE(r.standardError.find("korvalt: there is no song at " + arguments.back() + "\n"),
                  std::string::npos)
            << r.standardError;
    }
    // The help must also show that a song may be given, with the brackets marking it as optional.
    const auto help = runWithoutDisplay(KORVALT_PATH, {"--help"});
    EXPECT_NE(help.standardOutput.find("[SONG.zelproj]"), std::string::npos) << help.standardOutput;
}

// No environment is passed, so neither a display nor a Qt platform is set when korvalt starts. The
// exit code 1 keeps this failure apart from usage errors, which exit with 2. The message is
// searched for, not compared whole, so other text around it on standard error does no harm.
TEST(CommandLine, KorvaltWithoutADisplaySaysSoAndExits1) {
    const auto r = runWithoutDisplay(KORVALT_PATH, {});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_NE(r.standardError.find("there is no display"), std::string::npos) << r.standardError;
}

} // namespace
