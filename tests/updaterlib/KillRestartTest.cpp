#include "libs/common/file/FileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/engine/PackageSite.h"
#include "support/engine/UpdaterTestSupport.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace updatertest;
using testsupport::LocalHttpServer;

constexpr auto kPatience = std::chrono::seconds(30);

// The updater engine in a process of its own (the test driver), whose lines
// of output can be waited for, and which can be killed.
class Driver
{
public:
    explicit Driver(const std::vector<std::string>& arguments) : m_process(QND_UPDATER_DRIVER, arguments) {}

    bool Started() const { return m_process.Started(); }
    // Waits until the output has a line that starts with `prefix`.
    bool WaitLine(const std::string& prefix) const
    {
        return WaitUntil([&] { return ("\n" + Output()).find("\n" + prefix) != std::string::npos; });
    }
    // Waits until `ready` holds.
    bool WaitUntil(const std::function<bool()>& ready) const
    {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void Kill()
    {
        m_process.Signal(SIGKILL);
        m_process.Wait();
    }
    // Waits for the end; its exit code, or -1.
    int Exit()
    {
        if (!m_process.WaitFor(std::chrono::milliseconds(kPatience).count())) {
            Kill();
            return -1;
        }
        return m_process.Wait().exitCode;
    }
    std::string Output() const { return m_process.OutputSoFar(); }

private:
    testsupport::ChildProcess m_process;
};

// A data folder, an update server with two packages, and the engine killed
// at one moment of its work and started again to process.
class KillRestartTest : public ::testing::Test
{
protected:
    static constexpr uint64_t kBigSize = 8 * 1024 * 1024;

    void SetUp() override
    {
        ASSERT_TRUE(common::file::CreateDirectories(m_data));
        // "small" is prepared before anything is killed; "big" is interrupted.
        CataloguePackageText small = CataloguePackage("small", "1", "map", {"maps"}, 7);
        small.files.push_back({"small.map", Md5Text("streets"), site.server.Url("/small.map"), "maps"});
        CataloguePackageText big = CataloguePackage("big", "1", "map", {"maps"}, 2 * kBigSize);
        const std::string bigContent = testsupport::PatternBytes(0, kBigSize);
        big.files.push_back({"big1.map", Md5Text(bigContent), site.server.Url("/big1.map"), "maps"});
        big.files.push_back({"big2.map", Md5Text(bigContent), site.server.Url("/big2.map"), "maps"});
        site.server.AddFixed("/", 200, CatalogueXml({small, big}, {{"maps", ""}}), "text/xml");
        site.server.AddFixed("/small.map", 200, "streets", "application/octet-stream");
        LocalHttpServer::Body body;
        body.size = kBigSize;
        site.server.AddBody("/big1.map", body);
        site.server.AddBody("/big2.map", body);
    }

    std::vector<std::string> Arguments(const std::string& stopAt, const std::vector<std::string>& steps) const
    {
        std::vector<std::string> arguments = {m_data, site.Url()};
        if (!stopAt.empty()) {
            arguments.push_back("--stop-at");
            arguments.push_back(stopAt);
        }
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        return arguments;
    }

    std::string Database() const { return m_data + "/packages"; }
    std::string Record(const std::string& name) const
    {
        const Rows rows =
            Query(Database(), "SELECT status, operation FROM qnd_packages WHERE name='" + name + "'");
        return rows.size() == 1 ? rows[0][0] + "/" + rows[0][1] : "gone";
    }
    // The modes of a package's files, in file order.
    std::string Modes(const std::string& name) const
    {
        std::string modes;
        for (const auto& row : Query(Database(), "SELECT f.mode FROM qnd_package_files f JOIN qnd_packages p "
                                                 "ON f.pkgid=p.id WHERE p.name='"
                                                     + name + "' ORDER BY f.file_path"))
            modes += row[0];
        return modes;
    }
    bool Exists(const std::string& path) const
    {
        return common::file::FileExists(m_data + "/downloads/maps/" + path);
    }
    bool Intact() const { return Query(Database(), "PRAGMA integrity_check") == Rows{{"ok"}}; }
    std::string StoredState() const
    {
        const Rows rows = Query(Database(), "SELECT updater_state FROM app_info");
        return rows.size() == 1 ? rows[0][0] : "none";
    }

    PackageSite site;
    testsupport::TempDir m_dir;
    const std::string m_data = m_dir / "card";
};

struct Moment
{
    const char* name;
    std::string stopAt; // the driver's stop point, empty when the server holds the body instead
    std::vector<std::string> steps;
    const char* smallAtKill; // "status/order" of "small" when killed
    const char* bigAtKill;   // and of "big"
    const char* modesAtKill; // of big1.map, big2.map
    bool bigInstalled;       // processing after the restart installs "big" rather than deleting it
};

TEST_F(KillRestartTest, KilledThenProcessingMakesTheDatabaseAndTheFolderAgree)
{
    const Moment moments[] = {
        // big2.map's body is held back by the server.
        {"download", "", {"sync", "prepare:small", "prepare:big"}, "3/4", "2/4", "32", false},
        {"check", "4:big2.map", {"sync", "prepare:small", "prepare:big"}, "3/4", "2/4", "43", false},
        // Between the two files of big's copy into place, small installed already.
        {"copy", "1:big2.map", {"sync", "prepare:small", "prepare:big", "process"}, "4/1", "3/4", "54", true},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        common::file::DeleteTree(m_data);
        ASSERT_TRUE(common::file::CreateDirectories(m_data));
        LocalHttpServer::Body held;
        held.size = kBigSize;
        held.held = moment.stopAt.empty();
        site.server.AddBody("/big2.map", held);

        {
            Driver first(Arguments(moment.stopAt, moment.steps));
            ASSERT_TRUE(first.Started());
            if (moment.stopAt.empty()) {
                ASSERT_TRUE(first.WaitUntil([&] { return !site.server.RequestsFor("/big2.map").empty(); }));
                // The request is queued before the download is recorded as started: wait for the record.
                ASSERT_TRUE(first.WaitUntil([&] { return Modes("big") == moment.modesAtKill; }));
            } else {
                ASSERT_TRUE(first.WaitLine("stopped ")) << first.Output();
            }
            first.Kill();
            EXPECT_EQ(first.Output().find("end"), std::string::npos);
        }
        EXPECT_TRUE(Intact());
        EXPECT_EQ(Record("small"), moment.smallAtKill);
        EXPECT_EQ(Record("big"), moment.bigAtKill);
        EXPECT_EQ(Modes("big"), moment.modesAtKill);
        EXPECT_TRUE(Exists("big2.map~"));
        EXPECT_EQ(Exists("big1.map"), moment.bigInstalled);

        Driver again(Arguments("", {"process"}));
        ASSERT_TRUE(again.Started());
        EXPECT_EQ(again.Exit(), 0) << again.Output();
        EXPECT_NE(again.Output().find("done 3 0\n"), std::string::npos) << again.Output();

        EXPECT_TRUE(Intact());
        EXPECT_EQ(StoredState(), "0");
        EXPECT_EQ(Record("small"), "4/1");
        EXPECT_EQ(testsupport::ReadFile(m_data + "/downloads/maps/small.map"), "streets");
        EXPECT_FALSE(Exists("small.map~"));
        // An interrupted preparation is deleted; an interrupted copy is finished.
        EXPECT_EQ(Record("big"), moment.bigInstalled ? "4/1" : "1/1");
        EXPECT_EQ(Modes("big"), moment.bigInstalled ? "55" : "11");
        for (const char* file : {"big1.map", "big2.map"}) {
            EXPECT_EQ(Exists(file), moment.bigInstalled) << file;
            EXPECT_FALSE(Exists(std::string(file) + "~")) << file;
        }
        if (moment.bigInstalled) {
            EXPECT_TRUE(testsupport::ReadFile(m_data + "/downloads/maps/big2.map")
                        == testsupport::PatternBytes(0, kBigSize));
        }
    }
}

} // namespace
