// The installer as a user meets it on a desktop: the real quendel-wizard
// program on a real X server (Xvfb) with a window manager (openbox), driven
// by keys through xdotool, against the demo catalogue on a local server and
// a card folder. It goes through Escape on each kind of window, an install
// cancelled by the user, a server that stops in the middle of a download, a
// question in Czech, and the main window's place after an install and at the
// next start. What the program showed is read back from the X server (the
// windows and their roles and places) and from its log (the texts of the
// questions and result pages). Skipped, with the reason, where Xvfb,
// openbox, xdotool or xprop is missing.

#include "desktop/DesktopSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace desktoptest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class DesktopRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string reason = desktop.Start(work.Path());
        if (!reason.empty())
            GTEST_SKIP() << "no desktop to run the windows on: " << reason;
        ASSERT_TRUE(fs::exists(QND_WIZARD_PROGRAM)) << "build quendel-wizard first";

        // The program with its translations and package.dat, in a folder of
        // its own, so that its working folder "inst_data" beside it is ours.
        const fs::path built = fs::path(QND_WIZARD_PROGRAM).parent_path();
        fs::create_directories(work / "bin");
        fs::copy_file(QND_WIZARD_PROGRAM, work / "bin/quendel-wizard");
        fs::create_directory_symlink(built / "locales", work / "bin/locales");
        fs::create_symlink(built / "package.dat", work / "bin/package.dat");
        fs::create_directories(work / "card");
        fs::create_directories(work / "runtime");
        fs::permissions(work / "runtime", fs::perms::owner_all);

        ASSERT_EQ(RunTool({QND_SERVER_PROGRAM, "demo-content", QND_DEMO_PACKAGES_DIR, work / "packages"}, {}),
                  "");
        ServeTheDemo();
    }

    // A local server with the demo catalogue, built by quendel-server for
    // the server's address.
    void ServeTheDemo()
    {
        server = std::make_unique<testsupport::LocalHttpServer>();
        fs::remove_all(work / "site");
        RunTool(
            {QND_SERVER_PROGRAM, "build", work / "packages", work / "site", "--base-url", server->Url("/")},
            {});
        ASSERT_TRUE(fs::exists(work / "site/updates.xml"));
        server->AddFixed("/", 200, ReadFile(work / "site/updates.xml"), "text/xml");
        server->AddFolder("/files/", work / "site/files");
    }

    // The settings the program starts with: its catalogue address and a log
    // of what it tells the user (the progress dialogs' figures, as debug lines).
    void WriteSettings()
    {
        WriteFile(work / "bin/inst_data/quendel-wizard.ini",
                  "[LOG]\nFile.Error = ALL\nFile.Warning = ALL\nFile.Info = MelcoraWizard\n"
                  "File.Debug = MelcoraWizard\n"
                  "[Updater]\nPackagesUrl = "
                      + server->Url("/") + "\n");
    }
    // The settings as the last run left them, with the current server's address.
    void UpdateServerAddress()
    {
        const std::string path = work / "bin/inst_data/quendel-wizard.ini";
        static const std::regex address("PackagesUrl(\\s*)=(\\s*)[^\\r\\n]*");
        WriteFile(path, std::regex_replace(ReadFile(path), address, "PackagesUrl$1=$2" + server->Url("/")));
    }
    bool StartWizard(const std::string& language)
    {
        WriteFile(work / "config/Trevandor/Car NavigationWizard.conf", "Language=" + language + "\n");
        std::vector<std::string> environment = desktop.Environment();
        for (const std::string& entry : std::vector<std::string>{
                 "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (work / "config"),
                 "XDG_DATA_HOME=" + (work / "data"), "XDG_RUNTIME_DIR=" + (work / "runtime"),
                 "QND_CARD_DIRS=" + (work / "card"), std::string("QND_RAPI_LIBRARY=/nonexistent/librapi.so"),
                 std::string("LANG=en_US.UTF-8")})
            environment.push_back(entry);
        return wizard.Start({work / "bin/quendel-wizard"}, environment, work / "wizard.out");
    }
    std::string Log() const
    {
        return fs::exists(work / "bin/inst_data/quendel-wizard.log")
                   ? ReadFile(work / "bin/inst_data/quendel-wizard.log")
                   : std::string();
    }
    // Waits until the log holds `text` after `from`.
    bool WaitForLog(const std::string& text, size_t from = 0) const
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (Log().find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    std::string Window(const std::string& role) { return desktop.WaitFor(wizard.Pid(), role); }
    // The download dialog's figures as the log has them from `from` on: for
    // each percent shown, the percentage and the bytes line ("2.25 MB of
    // 3.10 MB"), in English.
    struct Shown
    {
        int percent;
        double done;
        double total;
    };
    std::vector<Shown> DownloadFigures(size_t from) const
    {
        static const std::regex line("DlgDownload: [^\\n]*\\((\\d+)%\\) \\| ([0-9.]+) MB of ([0-9.]+) MB");
        const std::string log = Log().substr(from);
        std::vector<Shown> figures;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            figures.push_back({std::stoi((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
        return figures;
    }
    // Escape on `role`'s window brings the question to quit; Escape answers No.
    void EscapeAsksAndNoKeeps(const std::string& role)
    {
        const std::string window = Window(role);
        ASSERT_FALSE(window.empty()) << role << " did not show";
        const size_t logged = Log().size();
        desktop.Keys(window, "Escape");
        const std::string box = Window("MessageBox");
        ASSERT_FALSE(box.empty()) << "Escape on " << role << " asked nothing";
        EXPECT_TRUE(WaitForLog("Asking \"", logged));
        desktop.Keys(box, "Escape");
        ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "MessageBox"));
        EXPECT_FALSE(Window(role).empty()) << "No keeps " << role;
    }
    // Escape on a progress dialog, then Yes (Alt+Y: Enter is No there): the
    // run is stopped.
    void CancelTheRun()
    {
        const std::string download = Window("DlgDownload");
        ASSERT_FALSE(download.empty());
        desktop.Keys(download, "Escape");
        const std::string box = Window("MessageBox");
        ASSERT_FALSE(box.empty());
        desktop.Keys(box, "alt+y");
    }

    TempDir work;
    Desktop desktop;
    std::unique_ptr<testsupport::LocalHttpServer> server;
    Child wizard;
};

TEST_F(DesktopRunTest, AUserThroughTheWindows)
{
    // The application's program comes slowly, so that the download dialog
    // stays up long enough to act on it.
    const std::string slowPath = "/files/quendel-app/3.2.0/Quendel.exe";
    testsupport::LocalHttpServer::Body slow;
    slow.content = ReadFile(work / "site/files/quendel-app/3.2.0/Quendel.exe");
    slow.chunk = 4096;
    slow.delayMs = 150;
    server->AddBody(slowPath, slow);
    WriteSettings();
    ASSERT_TRUE(StartWizard("1033"));

    // Escape on each step asks, as closing would; No keeps the step.
    EscapeAsksAndNoKeeps("DlgInstStep1");
    desktop.Keys(Window("DlgInstStep1"), "Return");
    EscapeAsksAndNoKeeps("DlgInstStep2");
    desktop.Keys(Window("DlgInstStep2"), "Return");
    EscapeAsksAndNoKeeps("QndWizardDlg");
    const std::string main = Window("QndWizardDlg");
    ASSERT_TRUE(server->WaitForRequests(1)) << "the catalogue is asked for";
    std::this_thread::sleep_for(1s);

    // The user puts the window somewhere else and installs what is ticked at
    // first (Alt+N: the install page's Install, whose I the left column's
    // Install has), then cancels.
    desktop.Tool("xdotool", {"windowmove", "--sync", main, "61", "43"});
    std::this_thread::sleep_for(300ms);
    const Geometry placed = desktop.Place(main);

    // Uninstall, Favourites, then Install again (the column's Alt+U, F, I):
    // the install page has its Get available packages back (Alt+G), which
    // fetches the catalogue again.
    const size_t catalogueRequests = server->RequestsFor("/").size();
    for (const char* keys : {"alt+u", "alt+f", "alt+i"}) {
        desktop.Keys(main, keys);
        std::this_thread::sleep_for(300ms);
    }
    desktop.Keys(main, "alt+g");
    const auto fetched = std::chrono::steady_clock::now() + kPatience;
    while (server->RequestsFor("/").size() == catalogueRequests && std::chrono::steady_clock::now() < fetched)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(server->RequestsFor("/").size(), catalogueRequests)
        << "after Uninstall, Favourites and Install the page offers Get available packages";
    std::this_thread::sleep_for(1s);

    size_t logged = Log().size();
    desktop.Keys(main, "alt+n");
    ASSERT_FALSE(Window("DlgDownload").empty()) << "Alt+N started no install";
    ASSERT_TRUE(server->WaitForBodySent(slowPath, 4096));
    // The percentage shown is that of the bytes shown, all along the slow download.
    ASSERT_TRUE(server->WaitForBodySent(slowPath, 40000));
    const std::vector<Shown> figures = DownloadFigures(logged);
    ASSERT_GE(figures.size(), 3u) << Log().substr(logged);
    for (const Shown& shown : figures) {
        ASSERT_GT(shown.total, 0);
        EXPECT_NEAR(shown.percent, 100.0 * shown.done / shown.total, 5.0)
            << shown.done << " MB of " << shown.total << " MB";
    }
    EXPECT_GT(figures.back().done, 0.0);
    logged = Log().size();
    CancelTheRun();
    ASSERT_TRUE(WaitForLog("InstFailedDialog: The installation was cancelled.", logged)) << Log();
    EXPECT_TRUE(WaitForLog("Nothing was installed", logged));
    desktop.Keys(Window("InstFailedDialog"), "Escape");
    ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "InstFailedDialog"));
    ASSERT_EQ(Window("QndWizardDlg"), main);
    EXPECT_EQ(desktop.Place(main), placed) << "the window keeps its place and size after an install";

    // Again, and the server stops in the middle of the download: the dialog
    // waits for the server's return, and the user cancels meanwhile.
    const size_t earlier = server->RequestsFor(slowPath).size();
    desktop.Keys(main, "alt+n");
    ASSERT_FALSE(Window("DlgDownload").empty());
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const auto requests = server->RequestsFor(slowPath);
        if (requests.size() > earlier && requests.back().bodySent >= 8192)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program's download did not start";
        std::this_thread::sleep_for(20ms);
    }
    logged = Log().size();
    server.reset();
    ASSERT_TRUE(WaitForLog("for the server before trying Quendel.exe again", logged)) << Log();
    EXPECT_FALSE(Window("DlgDownload").empty()) << "the dialog stays while it waits";
    CancelTheRun();
    ASSERT_TRUE(WaitForLog("InstFailedDialog: The installation was cancelled.", logged)) << Log();
    desktop.Keys(Window("InstFailedDialog"), "Return");
    ASSERT_EQ(Window("QndWizardDlg"), main);
    EXPECT_EQ(desktop.Place(main), placed);

    // Quitting: Escape, then Yes; the program ends with 1.
    desktop.Keys(main, "Escape");
    desktop.Keys(Window("MessageBox"), "Return");
    EXPECT_EQ(wizard.Wait(10s), 1);

    // The next start, in Czech, with the server back: the question speaks
    // Czech, buttons included, and the main window comes back where the user
    // left it, and stays there after a whole install.
    ServeTheDemo();
    UpdateServerAddress();
    EXPECT_NE(ReadFile(work / "bin/inst_data/quendel-wizard.ini").find("MainWindowGeometry"),
              std::string::npos);
    ASSERT_TRUE(StartWizard("1029"));
    logged = Log().size();
    EscapeAsksAndNoKeeps("DlgInstStep1");
    EXPECT_NE(Log().find("Asking \"Opravdu chcete ukončit instalaci?\" [Ano, Ne]", logged), std::string::npos)
        << Log().substr(logged);
    desktop.Keys(Window("DlgInstStep1"), "Return");
    desktop.Keys(Window("DlgInstStep2"), "Return");
    const std::string again = Window("QndWizardDlg");
    ASSERT_FALSE(again.empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(desktop.Place(again), placed) << "the place is remembered between starts";
    ASSERT_TRUE(server->WaitForRequests(1)) << "the catalogue is asked for";
    std::this_thread::sleep_for(1s);
    // Alt+N: "Instalovat" on the page, whose I the left column's "Instalace" has.
    logged = Log().size();
    desktop.Keys(again, "alt+n");
    ASSERT_TRUE(WaitForLog("InstSuccessDialog: ", logged)) << Log().substr(logged);
    desktop.Keys(Window("InstSuccessDialog"), "Return");
    ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "InstSuccessDialog"));
    ASSERT_EQ(Window("QndWizardDlg"), again);
    EXPECT_EQ(desktop.Place(again), placed) << "after a whole install";
    EXPECT_TRUE(fs::exists(work / "card/Trevandor Car Navigation/Quendel.exe"));
    desktop.Keys(again, "Escape");
    desktop.Keys(Window("MessageBox"), "Return");
    EXPECT_EQ(wizard.Wait(10s), 1);
}

} // namespace
