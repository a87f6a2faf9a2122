// Keys and 32-bit values of the per-user settings store, in a temporary configuration folder.
#include "platform/host/SettingsKey.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using platform::SettingsKey;

namespace {

// Runs SettingsKey against a fresh temporary folder in each test, through its own calls and
// through the INI file beneath them. Reading is tested on a file written by hand, writing by
// searching the raw text of the file that set produces, so a mistake shared by both directions
// cannot hide itself.
TEST(SettingsKey, AKeyExistsOnceAValueLiesUnderIt) {
    TempDir config;
    EXPECT_EQ(SettingsKey::open(config.path(), "Software/Korvalt"), nullptr);
    {
        auto key = SettingsKey::create(config.path(), "Software/Korvalt");
        ASSERT_NE(key, nullptr);
        key->set("Latency", 250);
        EXPECT_TRUE(key->sync());
    }
    EXPECT_TRUE(std::filesystem::exists(config / "Korvalt" / "Korvalt.ini"));
    EXPECT_NE(SettingsKey::open(config.path(), "Software/Korvalt"), nullptr);
    EXPECT_EQ(SettingsKey::open(config.path(), "Software/Other"), nullptr);
    EXPECT_NE(SettingsKey::open(config.path(), "Software"), nullptr) << "a parent key exists too";
}

TEST(SettingsKey, ValuesAre32BitNumbersAnythingElseIsUnreadable) {
    TempDir config;
    const std::filesystem::path file = SettingsKey::storeFile(config.path());
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // open reads the file.
    std::ofstream(file) << "[Key]\n"
                           "zero=0\nsmall=250\nnegative=-20\nlowest=-2147483648\n"
                           "highest=4294967295\nspaced=\" 7 \"\n"
                           "empty=\ntext=abc\nfraction=1.5\nhex=0x10\ntrailing=12ms\n"
                           "above=4294967296\nbelow=-2147483649\nflag=true\n";
    const auto key = SettingsKey::open(config.path(), "Key");
    ASSERT_NE(key, nullptr);
    // Readable values span the signed and unsigned 32-bit ranges together, -2147483648 to
    // 4294967295. Negative ones come back as their bit pattern: -20 reads as 4294967276.
    const struct {
        const char* name;
        bool readable;
        uint32_t value;
    } cases[] = {
        {"zero", true, 0},
        {"small", true, 250},
        {"negative", true, static_cast<uint32_t>(-20)},
        {"lowest", true, 0x80000000u},
        {"highest", true, 0xFFFFFFFFu},
        {"spaced", true, 7},
        {"empty", false, 0},
        {"text", false, 0},
        {"fraction", false, 0},
        {"hex", false, 0},
        {"trailing", false, 0},
        {"above", false, 0},
        {"below", false, 0},
        {"flag", false, 0},
        {"absent", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that no case expects: it must survive a failed query, which shows that the
        // output is left untouched.
        uint32_t value = 12345;
        EXPECT_EQ(key->query(c.name, value), c.readable) << c.name;
        EXPECT_EQ(value, c.readable ? c.value : 12345u) << c.name;
    }
}

TEST(SettingsKey, ValuesAreWrittenAsSignedNumbers) {
    TempDir config;
    {
        // No sync here: the key's end at the closing brace has to bring the values to disk before
        // the file is read.
        auto key = SettingsKey::create(config.path(), "Software/Korvalt");
        key->set("InputDevice", 0xFFFFFFFFu);
        key->set("Latency", 40);
    }
    std::ifstream in(SettingsKey::storeFile(config.path()));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("InputDevice=-1"), std::string::npos) << text;
    EXPECT_NE(text.find("Latency=40"), std::string::npos) << text;
}

TEST(SettingsKey, NoKeyIsCreatedWhereTheStoreCannotBeWritten) {
    TempDir config;
    const std::filesystem::path blocked = config / "file";
    // A plain file stands where the configuration folder should be, so nothing can be created
    // beneath it, even by root.
    std::ofstream(blocked) << "x";
    auto key = SettingsKey::create(blocked, "Software/Korvalt");
    // Either refusal passes: no key at all, or a key whose sync reports failure.
    if (key != nullptr) {
        key->set("Latency", 1);
        EXPECT_FALSE(key->sync());
    }
    EXPECT_EQ(SettingsKey::open(blocked, "Software/Korvalt"), nullptr);
}

} // namespace
