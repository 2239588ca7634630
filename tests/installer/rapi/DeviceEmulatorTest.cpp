/*
 * Checks that the emulated device's RAPI functions behave like a real device on top of a host
 * folder. It covers creation modes, read-only files, staying inside the device folder, connection
 * loss, folder search, shell folders and shortcuts, starting programs, renaming and a storage that
 * fills up. Each test connects through RapiConnector in SetUp and then calls the function table
 * from Rapi() directly. Error codes are read back with CeGetLastError right after the failing
 * call, since a later call could change them. ScopedEnv changes the emulator's environment
 * settings for one scope.
 */
#include "installer/rapi/RapiConnector.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/support/EmulatedDevice.h"
#include "platform/Utf.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;
using wizardtest::EmulatedDevice;
using wizardtest::ScopedEnv;

class DeviceEmulatorTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Connect(connector)); }

    // Only access and creation vary in these tests; sharing, security, flags and template stay at
    // zero or null.
    devlink::Handle Open(const char16_t* path, uint32_t access, uint32_t creation)
    {
        return rapi.CeCreateFile(path, access, 0, nullptr, creation, 0, nullptr);
    }
    static bool Valid(devlink::Handle handle) { return handle != devlink::InvalidHandle(); }

    EmulatedDevice device;
    RapiConnector connector;
    const RapiFunctions& rapi = Rapi();
};

TEST_F(DeviceEmulatorTest, CreationModesFollowTheDevice)
{
    WriteFile(device / "a.txt", "old");
    // Create-new on an existing file fails, and each refusal below leaves its own device error
    // code.
    EXPECT_FALSE(Valid(Open(u"\\a.txt", devlink::kGenericWrite, devlink::kCreateNew)));
    EXPECT_EQ(rapi.CeGetLastError(), 80u);
    EXPECT_FALSE(Valid(Open(u"\\b.txt", devlink::kGenericRead, devlink::kOpenExisting)));
    EXPECT_EQ(rapi.CeGetLastError(), 2u);
    // The missing folder "no" gives a different code from a missing file, and no folder is made.
    EXPECT_FALSE(Valid(Open(u"\\no\\b.txt", devlink::kGenericWrite, devlink::kCreateAlways)));
    EXPECT_EQ(rapi.CeGetLastError(), 3u);

    // A path without a leading backslash still names the file in the device root, and
    // create-always truncates "old".
    const devlink::Handle file = Open(u"a.txt", devlink::kGenericWrite, devlink::kCreateAlways);
    ASSERT_TRUE(Valid(file));
    uint32_t written = 0;
    EXPECT_TRUE(rapi.CeWriteFile(file, "new!", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    // High starts at 7 so the check proves CeGetFileSize writes zero into the high part for a
    // small file.
    uint32_t high = 7;
    EXPECT_EQ(rapi.CeGetFileSize(file, &high), 4u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(rapi.CeCloseHandle(file));
    // Closing the same handle twice fails the second time.
    EXPECT_FALSE(rapi.CeCloseHandle(file));
    EXPECT_EQ(ReadFile(device / "a.txt"), "new!");
}

TEST_F(DeviceEmulatorTest, ReadOnlyFilesRefuseWritesAndDeletion)
{
    WriteFile(device / "ro.txt", "keep");
    ASSERT_TRUE(rapi.CeSetFileAttributes(u"\\ro.txt", devlink::kAttributeReadOnly));
    EXPECT_EQ(rapi.CeGetFileAttributes(u"\\ro.txt"), devlink::kAttributeReadOnly);
    // Every creation mode that opens for writing is refused, not just those that truncate.
    for (const uint32_t creation :
         {devlink::kCreateAlways, devlink::kOpenExisting, devlink::kTruncateExisting}) {
        EXPECT_FALSE(Valid(Open(u"\\ro.txt", devlink::kGenericWrite, creation))) << creation;
        EXPECT_EQ(rapi.CeGetLastError(), 5u);
    }
    EXPECT_FALSE(rapi.CeDeleteFile(u"\\ro.txt"));
    EXPECT_EQ(ReadFile(device / "ro.txt"), "keep");
    // A read-only file can still be opened for reading and gives back its content.
    const devlink::Handle reader = Open(u"\\ro.txt", devlink::kGenericRead, devlink::kOpenExisting);
    ASSERT_TRUE(Valid(reader));
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(rapi.CeReadFile(reader, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "keep");
    rapi.CeCloseHandle(reader);
}

TEST_F(DeviceEmulatorTest, NothingOutsideTheDeviceFolder)
{
    const std::string outside = device.Path() + "-outside.txt";
    // A path climbing above the device root is refused for files, for folders reached through a
    // subfolder, and for attribute queries.
    EXPECT_FALSE(Valid(Open(u"\\..\\x-outside.txt", devlink::kGenericWrite, devlink::kCreateAlways)));
    EXPECT_FALSE(rapi.CeCreateDirectory(u"\\sub\\..\\..\\evil", nullptr));
    EXPECT_EQ(rapi.CeGetFileAttributes(u"\\.."), devlink::kInvalidAttributes);
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(DeviceEmulatorTest, WithoutConnectionEverythingFails)
{
    WriteFile(device / "a.txt", "x");
    // Removing the device folder setting makes Connect fail. Every later call then reports
    // kErrorDeviceNotConnected and leaves the host file untouched.
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    EXPECT_FALSE(Connect(connector));
    EXPECT_FALSE(Valid(Open(u"\\a.txt", devlink::kGenericRead, devlink::kOpenExisting)));
    EXPECT_EQ(rapi.CeGetLastError(), devlink::kErrorDeviceNotConnected);
    EXPECT_FALSE(rapi.CeDeleteFile(u"\\a.txt"));
    EXPECT_TRUE(std::filesystem::exists(device / "a.txt"));
}

TEST_F(DeviceEmulatorTest, LateAnswerOfAnAbandonedAttemptConnectsNothing)
{
    {
        // The attempt is slowed by 100 ms and has no folder, so its failing answer is due after
        // this scope has restored both settings.
        ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "100");
        ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
        devlink::InitInfo init{devlink::kInitInfoSize, -1, 0};
        // The call itself returns kOk, while init.result carries the failed outcome of the
        // connection.
        ASSERT_EQ(rapi.CeRapiInitEx(&init), devlink::kOk);
        EXPECT_LT(init.result, 0);
    }
    // A size field of 8 does not match kInitInfoSize, so CeRapiInitEx refuses the structure with a
    // negative result.
    devlink::InitInfo wrongSize{8, -1, 0};
    EXPECT_LT(rapi.CeRapiInitEx(&wrongSize), 0);
    ASSERT_TRUE(Connect(connector));
    // Sleeping 200 ms lets the slowed attempt's 100 ms answer arrive after the new connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The failed attempt's answer, due meanwhile, must not undo the connection.
    EXPECT_TRUE(Valid(Open(u"\\late.txt", devlink::kGenericWrite, devlink::kCreateAlways)));
}

TEST_F(DeviceEmulatorTest, FolderSearch)
{
    WriteFile(device / "docs/b.TXT", "1");
    WriteFile(device / "docs/a.txt", "22");
    WriteFile(device / "docs/c.bin", "333");
    std::filesystem::create_directories(device / "docs/sub");
    // Collects each found name with a slash added for folders. It stops when CeFindNextFile fails,
    // which must happen with kErrorNoMoreFiles, and it always closes the search.
    const auto names = [&](const char16_t* pattern) {
        std::vector<std::string> found;
        devlink::FindData data{};
        const devlink::Handle find = rapi.CeFindFirstFile(pattern, &data);
        if (!Valid(find))
            return found;
        do
            found.push_back(platform::Utf16ToUtf8(data.fileName)
                            + (data.attributes & devlink::kAttributeDirectory ? "/" : ""));
        while (rapi.CeFindNextFile(find, &data));
        EXPECT_EQ(rapi.CeGetLastError(), devlink::kErrorNoMoreFiles);
        EXPECT_TRUE(rapi.CeFindClose(find));
        return found;
    };
    // A subfolder listing starts with "." and "..", and the remaining names follow in the order
    // the test expects.
    EXPECT_EQ(names(u"\\docs\\*"),
              (std::vector<std::string>{"./", "../", "a.txt", "b.TXT", "c.bin", "sub/"}));
    // Pattern matching ignores case, so "b.TXT" matches "*.txt".
    EXPECT_EQ(names(u"\\docs\\*.txt"), (std::vector<std::string>{"a.txt", "b.TXT"}));
    // The root has no "." or ".." entries.
    EXPECT_EQ(names(u"\\*"), (std::vector<std::string>{"docs/"}));
    EXPECT_TRUE(names(u"\\docs\\*.none").empty());
    // A search in a missing folder returns an invalid handle, so the lambda returns an empty list.
    EXPECT_TRUE(names(u"\\nowhere\\*").empty());
}

TEST_F(DeviceEmulatorTest, ShellFoldersAndShortcuts)
{
    char16_t buffer[260] = {};
    // The answer is the path's length, 14 characters for "\Program Files".
    EXPECT_EQ(rapi.CeGetSpecialFolderPath(0x26, 260, buffer), 14u);
    EXPECT_EQ(std::u16string(buffer), u"\\Program Files");
    // A buffer of 5 cannot hold the path, so the call returns 0; an unknown folder id also returns
    // 0.
    EXPECT_EQ(rapi.CeGetSpecialFolderPath(0x26, 5, buffer), 0u);
    EXPECT_EQ(rapi.CeGetSpecialFolderPath(0x7777, 260, buffer), 0u);

    std::filesystem::create_directories(device / "Windows/Start Menu");
    EXPECT_EQ(rapi.CeSHCreateShortcut(u"\\Windows\\Start Menu\\Navigation.lnk",
                                      u"\\Storage Card\\Trevandor Car Navigation\\Quendel.exe"),
              1u);
    // 52 is the character count of the quoted target after the "#".
    EXPECT_EQ(ReadFile(device / "Windows/Start Menu/Navigation.lnk"),
              "52#\"\\Storage Card\\Trevandor Car Navigation\\Quendel.exe\"");
}

TEST_F(DeviceEmulatorTest, ProgramsRunInTheDeviceRoot)
{
    WriteFile(device / "tool.exe",
              "#!/bin/sh\npwd > where.txt\necho \"$1|$2|$#\" > args.tmp\nmv args.tmp args.txt\n");
    devlink::ProcessInfo info{};
    // The quotes keep "second arg" as one argument, and the trailing space adds none, so the count
    // is 2.
    ASSERT_TRUE(rapi.CeCreateProcess(u"\\tool.exe", u"first \"second arg\" ", nullptr, nullptr, 0, 0, nullptr,
                                     nullptr, nullptr, &info));
    EXPECT_GT(info.processId, 0u);
    // Polls for up to 200 × 10 ms, about 2 s, for the program to finish.
    for (int i = 0; i < 200 && !std::filesystem::exists(device / "args.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(device / "args.txt"), "first|second arg|2\n");
    EXPECT_EQ(std::filesystem::canonical(
                  ReadFile(device / "where.txt").substr(0, ReadFile(device / "where.txt").size() - 1)),
              std::filesystem::canonical(device.Path()));

    EXPECT_FALSE(rapi.CeCreateProcess(u"\\missing.exe", u"", nullptr, nullptr, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(rapi.CeGetLastError(), 2u);
    // A file that is not a program cannot be started either.
    WriteFile(device / "garbage.exe", "not a program");
    EXPECT_FALSE(rapi.CeCreateProcess(u"\\garbage.exe", u"", nullptr, nullptr, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr));
}

} // namespace

namespace {

// Renaming as the device does: never over an existing file, never outside
// its folder, only while connected.
TEST_F(DeviceEmulatorTest, MoveRenamesButNeverReplaces)
{
    // A is made read-only to show that renaming works on it and that the attribute moves with it.
    WriteFile(device / "a.txt", "a");
    WriteFile(device / "b.txt", "b");
    ASSERT_TRUE(rapi.CeSetFileAttributes(u"\\a.txt", devlink::kAttributeReadOnly));

    EXPECT_TRUE(rapi.CeMoveFile(u"\\a.txt", u"\\c.txt"));
    EXPECT_FALSE(std::filesystem::exists(device / "a.txt"));
    EXPECT_EQ(ReadFile(device / "c.txt"), "a");
    EXPECT_EQ(rapi.CeGetFileAttributes(u"\\c.txt"), devlink::kAttributeReadOnly);

    const struct
    {
        const char16_t* from;
        const char16_t* to;
        uint32_t error;
    } refused[] = {
        {u"\\c.txt", u"\\b.txt", 183},     // the destination exists
        {u"\\gone.txt", u"\\d.txt", 2},    // no source
        {u"\\c.txt", u"\\no\\d.txt", 3},   // no destination folder
        {u"\\c.txt", u"\\..\\out.txt", 0}, // outside the device
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(rapi.CeMoveFile(r.from, r.to)) << platform::Utf16ToUtf8(r.to);
        if (r.error != 0) {
            EXPECT_EQ(rapi.CeGetLastError(), r.error) << platform::Utf16ToUtf8(r.to);
        }
    }
    // After all the refusals both files still hold their original content.
    EXPECT_EQ(ReadFile(device / "b.txt"), "b");
    EXPECT_EQ(ReadFile(device / "c.txt"), "a");

    // After CeRapiUninit the link is gone, so renaming fails with kErrorDeviceNotConnected.
    rapi.CeRapiUninit();
    EXPECT_FALSE(rapi.CeMoveFile(u"\\c.txt", u"\\d.txt"));
    EXPECT_EQ(rapi.CeGetLastError(), devlink::kErrorDeviceNotConnected);
}

// Files opened before the link went cannot be used after it.
TEST_F(DeviceEmulatorTest, OpenFilesFailOnceTheLinkHasGone)
{
    WriteFile(device / "r.txt", "read me");
    const devlink::Handle reader = Open(u"\\r.txt", devlink::kGenericRead, devlink::kOpenExisting);
    const devlink::Handle writer = Open(u"\\w.txt", devlink::kGenericWrite, devlink::kCreateAlways);
    ASSERT_TRUE(Valid(reader));
    ASSERT_TRUE(Valid(writer));
    rapi.CeRapiUninit();

    char buffer[8] = {};
    // Count starts at 99 to prove a failed read sets it to 0.
    uint32_t count = 99;
    EXPECT_FALSE(rapi.CeReadFile(reader, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rapi.CeGetLastError(), devlink::kErrorDeviceNotConnected);
    EXPECT_FALSE(rapi.CeWriteFile(writer, "x", 1, &count, nullptr));
    EXPECT_EQ(rapi.CeGetLastError(), devlink::kErrorDeviceNotConnected);
    rapi.CeCloseHandle(reader);
    rapi.CeCloseHandle(writer);
    // The write after the link went never reached the file, so it stays empty.
    EXPECT_EQ(ReadFile(device / "w.txt"), "");
}

// A storage with little room takes what fits, then reports itself full.
TEST_F(DeviceEmulatorTest, StorageWithLittleRoomFillsUp)
{
    // The device has room for only 6 bytes, and Connect is called again after this setting.
    ScopedEnv room("QND_DEVICE_ROOM_BYTES", "6");
    ASSERT_TRUE(Connect(connector));
    const devlink::Handle file = Open(u"\\f.txt", devlink::kGenericWrite, devlink::kCreateAlways);
    ASSERT_TRUE(Valid(file));
    uint32_t written = 0;
    EXPECT_TRUE(rapi.CeWriteFile(file, "four", 4, &written, nullptr));
    // The second write of 4 bytes fits only 2 of them, so it fails, reports 2 written and error
    // 112.
    EXPECT_FALSE(rapi.CeWriteFile(file, "four", 4, &written, nullptr));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(rapi.CeGetLastError(), 112u);
    EXPECT_FALSE(rapi.CeWriteFile(file, "x", 1, &written, nullptr));
    rapi.CeCloseHandle(file);
    // The file keeps the 4 + 2 bytes that fit.
    EXPECT_EQ(ReadFile(device / "f.txt"), "fourfo");
}

} // namespace
