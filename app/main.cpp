// Korvalt: the pocket multitrack studio.
#include "app/Startup.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/framework/FingerStyle.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Seconds since the process started, from the kernel's clock-tick count of its start: the
// time taken to load the program's libraries counts too. Only to the clock tick (10 ms).
double secondsSinceStart() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const double started =
        std::stod(field.empty() ? "0" : field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return uptime - started;
}

// Seconds since the launch that KORVALT_STARTUP_TIMING gives as nanoseconds of the real-time
// clock (`date +%s%N` just before the launch), to the microsecond; otherwise, since the process
// started.
double secondsSinceLaunch() {
    const char* given = std::getenv("KORVALT_STARTUP_TIMING");
    char* end = nullptr;
    const long long launched = given != nullptr ? std::strtoll(given, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || launched < 1'000'000'000'000'000'000LL) {
        return secondsSinceStart();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long nanoseconds = now.tv_sec * 1'000'000'000LL + now.tv_nsec - launched;
    return static_cast<double>(nanoseconds) / 1e9;
}

// With KORVALT_STARTUP_TIMING set, tells on standard error when the first window is shown.
// It writes to a copy of standard error made at start: the device scan, on a worker, holds
// standard error on /dev/null for a moment while PortAudio probes, and that may be now.
class FirstWindowTimer : public QObject {
public:
    FirstWindowTimer() : out(::dup(2)) {}
    ~FirstWindowTimer() override {
        if (out >= 0) {
            ::close(out);
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            const std::string line = "korvalt: first window shown " +
                                     std::to_string(std::lround(1000 * secondsSinceLaunch())) +
                                     " ms after launch\n";
            if (out >= 0 && ::write(out, line.data(), line.size()) < 0) {
                // Nothing to be done: the line was for whoever measures.
            }
            qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    int out;
};

constexpr char kUsage[] =
    "usage: korvalt [--help] [--version] [Qt options, such as -platform NAME] [SONG.zelproj]\n"
    "\n"
    "Korvalt, the pocket multitrack studio: records takes onto tracks while the song plays\n"
    "back with a metronome click. It starts with the songs in your documents folder, or\n"
    "with the song given; each song is a project file (NAME.zelproj) beside its audio\n"
    "folder (NAME.Audio).\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "korvalt-render mixes a song down into a WAV file. See korvalt(1), korvalt-render(1).\n";

// What the command line asks for before any window: help, the version, or neither (-1).
// Everything else is left for Qt's own options.
int answerInfoOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("korvalt %s\n", AboutDialog::kVersion);
            return 0;
        }
    }
    return -1;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool hasDisplay() {
    // A chosen platform (offscreen, say) needs no display.
    return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    if (const int answered = answerInfoOptions(argc, argv); answered >= 0) {
        return answered;
    }
    if (!hasDisplay()) {
        std::fprintf(stderr, "korvalt: there is no display to show Korvalt on (neither DISPLAY "
                             "nor WAYLAND_DISPLAY is set); start it from a desktop session.\n");
        return 1;
    }
    QApplication app(argc, argv);
    // Qt has taken the options it knows; what is left may be one song to open.
    StartupOptions options;
    bool optionsEnded = false; // after "--", a name that begins with '-' is a song too
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if ((arg.starts_with('-') && !optionsEnded) || options.projectPath) {
            std::fprintf(stderr, "korvalt: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
        std::error_code ec;
        if (!std::filesystem::is_regular_file(argv[i], ec)) {
            std::fprintf(stderr, "korvalt: there is no song at %s\n", argv[i]);
            return 2;
        }
        options.projectPath = std::filesystem::absolute(argv[i], ec);
    }
    QApplication::setApplicationName("Korvalt");
    QApplication::setApplicationVersion(AboutDialog::kVersion);
    QApplication::setDesktopFileName("korvalt");
    // On a phone or a tablet, every control a finger's size.
    FingerStyle::installIfTouch();
    FirstWindowTimer timer;
    if (std::getenv("KORVALT_STARTUP_TIMING") != nullptr) {
        app.installEventFilter(&timer);
    }
    return Startup(std::move(options)).run();
}
