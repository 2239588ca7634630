/*
 * Tests the per-process start-up object, which is built from a command line, a wizard folder and a
 * program folder. When no settings file exists, Run writes default logging settings into an .ini
 * named after the program. It then attaches debugger and file log sinks as those settings say, and
 * moves the working directory into the program folder. The fixture redirects XDG_CONFIG_HOME and
 * puts the previous working directory back on teardown, because Run changes it for the whole test
 * process. The sinks live only as long as the set-up object, so each test keeps that object alive
 * while it logs.
 */
#include "installer/app/ProcessSetup.h"

#include "installer/app/WizardLog.h"
#include "platform/Paths.h"
#include "support/CaptureSink.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

// A channel of the test's own, so that "ALL" in the written defaults can be shown to reach
// channels other than the wizard's.
QND_DEFINE_LOG_CHANNEL(SetupTestChannel)

namespace {

using common::debug::LogDebug;
using common::debug::LogError;
using common::debug::LogInfo;
using common::debug::LogWarning;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using wizard::ProcessSetup;

// The tests run as "test_installer": its settings and log files carry that name.
class ProcessSetupTest : public ::testing::Test
{
protected:
    TempDir wizardDir;
    TempDir programDir;
    TempDir config;
    // Members are built in declaration order, so the config folder exists before XDG_CONFIG_HOME
    // is pointed at it, and it is restored when the fixture goes.
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
    // Saved at construction and put back in the destructor, since Run moves the process into the
    // program folder and later tests would otherwise start there.
    std::string previousDirectory = platform::CurrentDirectory();

    ~ProcessSetupTest() override { platform::SetCurrentDirectory(previousDirectory); }

    // Both folders are passed with a trailing slash, and the info line checked in the first test
    // shows the wizard folder is used exactly as given.
    std::unique_ptr<ProcessSetup> Make(std::u16string commandLine = u"test_installer")
    {
        return std::make_unique<ProcessSetup>(std::move(commandLine), wizardDir.Path() + "/",
                                              programDir.Path() + "/");
    }
};

TEST_F(ProcessSetupTest, FirstStartWritesTheLoggingDefaultsAndLogsErrorsAndWarningsToAFile)
{
    // Captures the wizard channel at Info level, to check the single info line Run emits.
    testsupport::CaptureSink wizardLog("MelcoraWizard", LogInfo);
    auto setup = Make();
    setup->Run();

    // With no existing file, the defaults are written with CRLF line ends and tab-padded keys.
    // Errors and warnings of every channel go to the debugger and to the file, and only the wizard
    // channel's debug output reaches the debugger.
    EXPECT_EQ(ReadFile(wizardDir / "test_installer.ini"), "\r\n[LOG]\r\n"
                                                          "Debugger.Error\t\t=\tALL\r\n"
                                                          "Debugger.Warning\t\t=\tALL\r\n"
                                                          "Debugger.Info\t\t=\t\r\n"
                                                          "Debugger.Debug\t\t=\tMelcoraWizard\r\n"
                                                          "File.Error\t\t=\tALL\r\n"
                                                          "File.Warning\t\t=\tALL\r\n"
                                                          "File.Info\t\t=\t\r\n"
                                                          "File.Debug\t\t=\t\r\n");
    EXPECT_EQ(setup->Settings().GetText("LOG", "Debugger.Debug", ""), "MelcoraWizard");
    EXPECT_EQ(wizardLog.Messages("MelcoraWizard", LogInfo),
              std::vector<std::string>{"Wizard using directory: '" + wizardDir.Path() + "/'"});
    // Compared with the canonical path because the current directory is reported with links
    // resolved, which the temporary folder's path may not be.
    EXPECT_EQ(platform::CurrentDirectory(), std::filesystem::canonical(programDir.Path()).string());

    EXPECT_FALSE(std::filesystem::exists(wizardDir / "test_installer.log")) << "opened on the first line";
    // File.Error and File.Warning are ALL, while File.Info and File.Debug are empty, so only the
    // first four lines here may reach the file.
    QND_LOG(SetupTestChannel, LogError, "an error of %s", "any channel");
    QND_LOG(SetupTestChannel, LogWarning, "a warning");
    QND_LOG(SetupTestChannel, LogInfo, "no info");
    QND_LOG(MelcoraWizard, LogWarning, "the wizard's warning");
    QND_LOG(MelcoraWizard, LogDebug, "the wizard's debug line goes to the debugger only");
    const std::string log = ReadFile(wizardDir / "test_installer.log");
    // The file opens with a start banner, and each entry carries a level letter and the channel
    // between colons, then the message followed by " in ".
    EXPECT_EQ(log.rfind("*** Starting at ", 0), 0u) << log;
    EXPECT_NE(log.find("] E ["), std::string::npos) << log;
    EXPECT_NE(log.find(":SetupTestChannel: an error of any channel in "), std::string::npos) << log;
    EXPECT_NE(log.find(":SetupTestChannel: a warning in "), std::string::npos) << log;
    EXPECT_NE(log.find(":MelcoraWizard: the wizard's warning in "), std::string::npos) << log;
    EXPECT_EQ(log.find("no info"), std::string::npos) << log;
    EXPECT_EQ(log.find("debug line"), std::string::npos) << log;

    setup.reset();
    EXPECT_FALSE(QND_LOG_ENABLED(SetupTestChannel, LogError)) << "the sinks leave with the set-up";
}

// An existing .ini is neither rewritten nor merged with the defaults. Only its own keys apply, so
// the wizard's error stays out of the file, and File.Path names the log file inside the wizard
// folder.
TEST_F(ProcessSetupTest, ExistingSettingsAreUsedAsTheyAre)
{
    testsupport::WriteFile(wizardDir / "test_installer.ini",
                           "[LOG]\nFile.Info = SetupTestChannel\nFile.Path = mine.txt\n");
    auto setup = Make();
    setup->Run();
    QND_LOG(SetupTestChannel, LogInfo, "informed");
    QND_LOG(MelcoraWizard, LogError, "not configured for the file");
    const std::string log = ReadFile(wizardDir / "mine.txt");
    EXPECT_NE(log.find("informed"), std::string::npos) << log;
    EXPECT_EQ(log.find("not configured"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(wizardDir / "test_installer.ini"),
              "[LOG]\nFile.Info = SetupTestChannel\nFile.Path = mine.txt\n");
}

// An invalid Ring.Spec is reported on stderr with both its key and its value. The remaining keys
// still take effect, and no .err file appears.
TEST_F(ProcessSetupTest, RefusedRingSpecIsReportedOnStandardErrorAndStartUpGoesOn)
{
    testsupport::WriteFile(wizardDir / "test_installer.ini",
                           "[LOG]\nRing.Error = ALL\nRing.Spec = Dialogs=lots\nFile.Error = ALL\n");
    auto setup = Make();
    ::testing::internal::CaptureStderr();
    setup->Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ring.Spec"), std::string::npos) << err;
    EXPECT_NE(err.find("Dialogs=lots"), std::string::npos) << err;
    QND_LOG(SetupTestChannel, LogError, "still logged");
    EXPECT_NE(ReadFile(wizardDir / "test_installer.log").find("still logged"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(wizardDir / "test_installer.err"));
}

// A wizard folder that does not exist cannot take the default .ini, so Settings holds no LOG keys
// and no sink is attached, yet Run still returns.
TEST_F(ProcessSetupTest, UnwritableWizardDirectoryLeavesTheSettingsEmpty)
{
    auto setup =
        std::make_unique<ProcessSetup>(u"test_installer", wizardDir / "missing/", programDir.Path() + "/");
    setup->Run();
    EXPECT_FALSE(setup->Settings().GetString("LOG", "File.Error", "").found);
    EXPECT_FALSE(QND_LOG_ENABLED(SetupTestChannel, LogError));
}

// The quoted program path stays one argument and the empty quoted argument is dropped. With only
// two words after the program, no language code is set. ExitCode maps mainDialogResult 2 to 1 and
// the other shown values to 0.
TEST_F(ProcessSetupTest, ArgumentsAndExitCode)
{
    auto setup = Make(u"\"/opt/car wizard/quendel-wizard\" only_install \"\" 1031");
    EXPECT_EQ(setup->Arguments(),
              (std::vector<std::u16string>{u"/opt/car wizard/quendel-wizard", u"only_install", u"1031"}));
    EXPECT_EQ(setup->languageCode, -1);
    EXPECT_EQ(setup->ExitCode(), 0);
    setup->mainDialogResult = 2;
    EXPECT_EQ(setup->ExitCode(), 1);
    setup->mainDialogResult = 1;
    EXPECT_EQ(setup->ExitCode(), 0);
}

} // namespace
