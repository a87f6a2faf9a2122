// main() for the benchmarks that drive real widgets: an offscreen QApplication with a private
// runtime folder, then Google Benchmark's own run.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        std::string runtime = "/tmp/korvalt-runtime-XXXXXX";
        if (::mkdtemp(runtime.data()) != nullptr) { // made with mode 0700
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
