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

class DesktopRunTest : public WizardOnDesktop
{
protected:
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
