/*
 * Tests common::setting::Settings, which places a program's INI file, creates it from a defaults
 * function on first access, and offers typed getters and setters over it. Defaults counts how
 * often the defaults function runs and writes two LOG keys, so tests can tell a fresh file from an
 * existing one. The cases cover the file name and an older fallback name, and a single lazy load
 * even under eight threads. They also cover setters that change only memory, typed parsing and
 * formatting, unopenable files, and Persist, which writes one value into the file as it stands on
 * disk.
 */
#include "libs/common/setting/Settings.h"

#include "support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using common::setting::Ini;
using common::setting::Settings;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The tests run as the program "test_common", so that is the settings file's stem.
constexpr const char* kStem = "test_common";

struct Defaults
{
    std::atomic<int> calls{0};
    // The returned function captures this, so the Defaults object must outlive every Settings it
    // is given to.
    Settings::DefaultsFunction Function()
    {
        return [this](Ini& ini) {
            ++calls;
            // File.Info gets an empty value so that tests can tell a found empty value from a
            // missing key.
            ini.SetValue("LOG", "File.Error", "ALL");
            ini.SetValue("LOG", "File.Info", "");
        };
    }
};

TEST(SettingsTest, FirstAccessCreatesTheFileFromTheDefaults)
{
    TempDir dir;
    Defaults defaults;
    // The fourth folder decides where the file lives. The first folder also gives
    // MandatoryDirectory, as its subfolder "mandatory".
    Settings settings(dir / "1", dir / "2", dir / "3", dir.Path() + "/", defaults.Function());
    EXPECT_EQ(settings.Path(), dir / (std::string(kStem) + ".ini"));
    EXPECT_FALSE(std::filesystem::exists(settings.Path())) << "nothing happens before the first access";

    const auto value = settings.GetString("log", "file.error", "none");
    EXPECT_TRUE(value.found);
    EXPECT_EQ(value.text, "ALL");
    // The first get ran the defaults and wrote the new file at once, in Ini's written form; the
    // lowercase lookup still found the key.
    EXPECT_EQ(ReadFile(settings.Path()), "\r\n[LOG]\r\nFile.Error\t\t=\tALL\r\nFile.Info\t\t=\t\r\n");
    const auto empty = settings.GetString("LOG", "File.Info", "none");
    EXPECT_TRUE(empty.found);
    EXPECT_EQ(empty.text, "");
    // A missing key returns the given default with found false, while the empty File.Info counts
    // as found.
    const auto missing = settings.GetString("LOG", "File.Path", "none");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.text, "none");
    // Three gets ran the defaults once.
    EXPECT_EQ(defaults.calls, 1);
    EXPECT_EQ(settings.Directory1(), dir / "1");
    EXPECT_EQ(settings.Directory2(), dir / "2");
    EXPECT_EQ(settings.Directory3(), dir / "3");
    EXPECT_EQ(settings.MandatoryDirectory(), dir / "1/mandatory");
}

TEST(SettingsTest, ExistingFileIsReadAndChangesStayInMemory)
{
    TempDir dir;
    const std::string path = dir / (std::string(kStem) + ".ini");
    WriteFile(path, "[Updater]\nPackagesUrl = http://host/updates\n");
    Defaults defaults;
    Settings settings(dir.Path(), dir.Path(), dir.Path(), dir.Path(), defaults.Function());
    // An existing file is read as it is, and the defaults never run.
    EXPECT_EQ(settings.GetText("updater", "packagesurl", ""), "http://host/updates");
    EXPECT_TRUE(settings.SetString("Updater", "PackagesUrl", "http://other/"));
    EXPECT_EQ(settings.GetText("Updater", "PackagesUrl", ""), "http://other/");
    // SetString changes only the store in memory, and the file keeps its original LF text.
    EXPECT_EQ(ReadFile(path), "[Updater]\nPackagesUrl = http://host/updates\n");
    EXPECT_EQ(defaults.calls, 0);
}

TEST(SettingsTest, OlderFileNameIsUsedWhenOnlyItExists)
{
    TempDir dir;
    WriteFile(dir / "Car Navigation.ini", "[A]\nwhich = legacy\n");
    {
        // With only the older name present, the store uses that file. The braces end this store
        // before the program's own file is written.
        Settings settings(dir.Path(), dir.Path(), dir.Path(), dir.Path(), nullptr);
        EXPECT_EQ(settings.Path(), dir / "Car Navigation.ini");
        EXPECT_EQ(settings.GetText("A", "which", ""), "legacy");
    }
    WriteFile(dir / (std::string(kStem) + ".ini"), "[A]\nwhich = own\n");
    Settings settings(dir.Path(), dir.Path(), dir.Path(), dir.Path(), nullptr);
    // Once both files exist, the program's own file wins.
    EXPECT_EQ(settings.GetText("A", "which", ""), "own");
}

TEST(SettingsTest, UnopenableFileLeavesEveryGetAtItsDefault)
{
    TempDir dir;
    Defaults defaults;
    // Every typed getter falls back to its default when the file cannot be opened.
    Settings settings(dir.Path(), dir.Path(), dir.Path(), dir / "missing", defaults.Function());
    const auto value = settings.GetString("LOG", "File.Error", "default");
    EXPECT_FALSE(value.found);
    EXPECT_EQ(value.text, "default");
    EXPECT_EQ(settings.GetInt("LOG", "File.Error", 7), 7);
    EXPECT_TRUE(settings.GetBool("LOG", "File.Error", true));

    // A folder where the file should be cannot be read either.
    std::filesystem::create_directories(dir / (std::string(kStem) + ".ini"));
    Settings folder(dir.Path(), dir.Path(), dir.Path(), dir.Path(), defaults.Function());
    EXPECT_EQ(folder.GetText("LOG", "File.Error", "default"), "default");
}

TEST(SettingsTest, ConcurrentFirstAccessLoadsOnce)
{
    TempDir dir;
    Defaults defaults;
    Settings settings(dir.Path(), dir.Path(), dir.Path(), dir.Path(), defaults.Function());
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    // Eight threads race to the first access, yet the defaults must run once and every thread must
    // see the value.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { found += settings.GetString("LOG", "File.Error", "").found ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(found, 8);
    EXPECT_EQ(defaults.calls, 1);
}

class TypedAccessorTest : public ::testing::Test
{
protected:
    TempDir dir;
    // No defaults function is given, so the typed tests work only on values set in the fixture's
    // own folder.
    Settings settings{dir.Path(), dir.Path(), dir.Path(), dir.Path(), nullptr};
};

TEST_F(TypedAccessorTest, Bool)
{
    // Words match as case-insensitive prefixes (Yesterday, on and on, TRUE!), while a number must
    // be exactly 1. An empty value or one with a leading space reads false, not the default.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},    {"yes", true},   {"Yesterday", true}, {"ON", true},    {"on and on", true},
        {"true", true}, {"TRUE!", true}, {"0", false},        {"no", false},   {"off", false},
        {"2", false},   {"11", false},   {"", false},         {" yes", false},
    };
    for (const auto& [text, value] : cases) {
        settings.SetString("S", "b", text);
        // The default is always the opposite of the expected value, so any fallback to it would
        // fail the check.
        EXPECT_EQ(settings.GetBool("S", "b", !value), value) << '"' << text << '"';
    }
    EXPECT_TRUE(settings.GetBool("S", "missing", true));
    EXPECT_FALSE(settings.GetBool("S", "missing", false));
    settings.SetBool("S", "b", true);
    EXPECT_EQ(settings.GetText("S", "b", ""), "1");
    settings.SetBool("S", "b", false);
    EXPECT_EQ(settings.GetText("S", "b", ""), "0");
}

TEST_F(TypedAccessorTest, IntAndDouble)
{
    // GetInt accepts surrounding spaces. It returns the default for trailing text, an empty value,
    // a decimal point or a number too large for int64.
    const std::pair<const char*, int64_t> ints[] = {
        {"42", 42},  {"-7", -7}, {" 12", 12}, {"12 ", 12},
        {"12x", -1}, {"x", -1},  {"", -1},    {"99999999999999999999", -1},
        {"1.5", -1},
    };
    for (const auto& [text, value] : ints) {
        settings.SetString("S", "i", text);
        EXPECT_EQ(settings.GetInt("S", "i", -1), value) << '"' << text << '"';
    }
    const std::pair<const char*, double> doubles[] = {
        {"1.5", 1.5}, {"-2e3", -2000.0}, {"abc", -1.0}, {"1.5.2", -1.0}, {"", -1.0},
    };
    for (const auto& [text, value] : doubles) {
        settings.SetString("S", "d", text);
        EXPECT_DOUBLE_EQ(settings.GetDouble("S", "d", -1.0), value) << '"' << text << '"';
    }
    // Each double must read back exactly equal to what was set.
    for (double value : {0.1, 1.0 / 3.0, -1e300, 12345678.0}) {
        settings.SetDouble("S", "d", value);
        EXPECT_EQ(settings.GetDouble("S", "d", 0.0), value);
    }
    settings.SetDouble("S", "d", 0.1);
    // 0.1 is written as "0.1", with no extra digits.
    EXPECT_EQ(settings.GetText("S", "d", ""), "0.1");
    settings.SetInt("S", "i", -9000000000);
    // Values beyond 32 bits are written in full.
    EXPECT_EQ(settings.GetText("S", "i", ""), "-9000000000");
    EXPECT_EQ(settings.GetInt("S", "missing", 5), 5);
}

TEST_F(TypedAccessorTest, EnumNames)
{
    const std::vector<std::pair<int, const char*>> names = {{1, "memory card"}, {2, "device"}};
    settings.SetEnum("S", "e", 2, names);
    EXPECT_EQ(settings.GetText("S", "e", ""), "device");
    settings.SetEnum("S", "e", 3, names);
    // A value with no name in the list is written as "undefined".
    EXPECT_EQ(settings.GetText("S", "e", ""), "undefined");
}

// A persisted value reaches the file at once, alone: values only set in
// memory stay out of it, and what was edited by hand meanwhile stays in.
TEST(SettingsTest, PersistWritesOneValueIntoTheFileAsItIsNow)
{
    TempDir dir;
    Defaults defaults;
    Settings settings(dir.Path() + "/", dir.Path() + "/", dir.Path() + "/", dir.Path() + "/",
                      defaults.Function());
    // DebugMode is set in memory only, and Persist must not carry it into the file.
    ASSERT_TRUE(settings.SetString("System", "DebugMode", "1"));
    // A hand edit after the store has read the file.
    WriteFile(settings.Path(), ReadFile(settings.Path()) + "[Updater]\r\nPackagesUrl\t\t=\thttp://x/\r\n");

    // Persist sets the value in memory and writes it into the file as it is now on disk, so the
    // hand-added Updater section survives.
    ASSERT_TRUE(settings.Persist("Wizard", "Geometry", "AdnQywAD"));
    EXPECT_EQ(settings.GetString("Wizard", "Geometry", "").text, "AdnQywAD");
    const std::string written = ReadFile(settings.Path());
    EXPECT_NE(written.find("Geometry\t\t=\tAdnQywAD"), std::string::npos) << written;
    EXPECT_NE(written.find("PackagesUrl\t\t=\thttp://x/"), std::string::npos) << written;
    EXPECT_EQ(written.find("DebugMode"), std::string::npos) << written;

    // Again: the value is replaced, not added.
    ASSERT_TRUE(settings.Persist("Wizard", "Geometry", "second"));
    const std::string again = ReadFile(settings.Path());
    EXPECT_EQ(again.find("AdnQywAD"), std::string::npos) << again;
    EXPECT_NE(again.find("Geometry\t\t=\tsecond"), std::string::npos) << again;

    // A file that cannot be written says so.
    std::filesystem::remove(settings.Path());
    // A folder at the file's path makes the write fail, though the value in memory still changes.
    std::filesystem::create_directory(settings.Path());
    EXPECT_FALSE(settings.Persist("Wizard", "Geometry", "third"));
    EXPECT_EQ(settings.GetString("Wizard", "Geometry", "").text, "third");
}

} // namespace
