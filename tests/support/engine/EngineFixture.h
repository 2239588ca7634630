#pragma once

// A data root with its package database, a loopback HTTP server for package
// files, and the engine's service context, for transaction tests.

#include "libs/checksum/AsyncMd5.h"
#include "libs/common/file/FileSystem.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/EngineTestSupport.h"
#include "support/engine/UpdaterTestSupport.h"
#include "support/http/LocalHttpServer.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageFileTask.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(common::file::CreateDirectories(m_root));
        ASSERT_TRUE(common::file::CreateDirectories(m_served));
        ASSERT_TRUE(m_server.IsRunning());
        m_server.AddFolder("/files/", m_served);
    }

    void TearDown() override
    {
        m_server.OpenGate();
        m_service.reset();
    }

    // The service context, made on first use with this retry base delay and
    // the transport limits in m_transport.
    TestServiceContext& Service(uint32_t retryBaseDelayMs = 100)
    {
        if (!m_service)
            m_service = std::make_unique<TestServiceContext>(m_root, retryBaseDelayMs, m_transport);
        return *m_service;
    }

    // A package file's place in the data directory's files folder.
    std::string Root(const std::string& name) const
    {
        return m_root + "/" + updaterlib::PackageFileTask::kFilesFolder + "/" + name;
    }
    // The data directory itself, which holds the database.
    std::string DataDirectory(const std::string& name) const { return m_root + "/" + name; }

    static std::string Md5Of(const std::string& content)
    {
        testsupport::TempDir scratch;
        const std::string path = scratch / "content";
        testsupport::WriteFile(path, content);
        melcoralib::core::AsyncMd5 job(path, nullptr);
        while (job.Step()) {
        }
        return job.DigestText();
    }

    // A file served from the server's folder, recorded with the checksum of its content.
    updaterlib::PackageFile Served(const std::string& path, const std::string& content,
                                   const std::string& targetDir = "")
    {
        testsupport::WriteFile(m_served + "/" + path, content);
        return Remote("/files/" + path, path, Md5Of(content), targetDir);
    }

    // A file at a route the test sets up itself.
    updaterlib::PackageFile Remote(const std::string& route, const std::string& path, const std::string& md5,
                                   const std::string& targetDir = "")
    {
        updaterlib::PackageFile file;
        file.path = path;
        file.targetDir = targetDir;
        file.md5 = updaterlib::Md5FromText(md5);
        file.url = m_server.Url(route);
        return file;
    }

    // Stores a package as a merged catalogue leaves it, with this status and
    // order and its files' modes as given; answers its id.
    int Add(const std::string& name, const std::vector<updaterlib::PackageFile>& files,
            updaterlib::PackageStatus status, updaterlib::PackageOrder order, uint32_t size = 0)
    {
        const std::string db = Service().DatabasePath();
        std::string error;
        EXPECT_TRUE(updatertest::Exec(
            db,
            "INSERT INTO qnd_packages (name, version, type, status, operation, size) "
            "VALUES ('"
                + name + "', '1', 3, " + std::to_string(updaterlib::ValueOf(status)) + ", "
                + std::to_string(updaterlib::ValueOf(order)) + ", " + std::to_string(size) + ")",
            &error))
            << error;
        const int id =
            std::stoi(updatertest::Query(db, "SELECT id FROM qnd_packages WHERE name='" + name + "'")[0][0]);
        for (const updaterlib::PackageFile& file : files) {
            EXPECT_TRUE(updatertest::Exec(
                db,
                "INSERT INTO qnd_package_files (pkgid, file_path, md5, target_dir, "
                "source_path, mode, size) VALUES ("
                    + std::to_string(id) + ", '" + file.path + "', '" + updaterlib::Md5ToText(file.md5)
                    + "', '" + file.targetDir + "', '" + file.url + "', "
                    + std::to_string(updaterlib::ValueOf(file.mode)) + ", " + std::to_string(file.size) + ")",
                &error))
                << error;
        }
        return id;
    }

    std::vector<updaterlib::Package> Packages(const std::vector<int>& ids)
    {
        return ReadPackages(*Service().Database(), ids);
    }

    // (status, operation) of a package; nothing when it is not recorded.
    std::optional<std::pair<updaterlib::PackageStatus, updaterlib::PackageOrder>> Record(int id)
    {
        const auto rows =
            updatertest::Query(Service().DatabasePath(),
                               "SELECT status, operation FROM qnd_packages WHERE id=" + std::to_string(id));
        if (rows.size() != 1)
            return std::nullopt;
        return std::make_pair(static_cast<updaterlib::PackageStatus>(std::stoi(rows[0][0])),
                              static_cast<updaterlib::PackageOrder>(std::stoi(rows[0][1])));
    }

    std::optional<updaterlib::FileMode> Mode(const std::string& path)
    {
        const auto rows = updatertest::Query(
            Service().DatabasePath(), "SELECT mode FROM qnd_package_files WHERE file_path='" + path + "'");
        if (rows.size() != 1)
            return std::nullopt;
        return static_cast<updaterlib::FileMode>(std::stoi(rows[0][0]));
    }

    testsupport::TempDir m_dir;
    const std::string m_root = m_dir / "root";
    const std::string m_served = m_dir / "served";
    testsupport::LocalHttpServer m_server;
    common::network::http::HttpTransportOptions m_transport;
    std::unique_ptr<TestServiceContext> m_service;
};

} // namespace enginetest
