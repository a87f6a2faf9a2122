// main() for tests that drive real widgets: an offscreen QApplication with a private
// runtime folder, so that no display and no user session is needed.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
