#pragma once

#include "libs/common/file/FileSystem.h"
#include "support/engine/PackageSite.h"
#include "support/engine/ServiceTestSupport.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageFileTask.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace updatertest {

// A service over a fresh data root that synchronises with `site`.
class TransactionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRig::Options options;
        options.packagesUrl = site.Url();
        rig = std::make_unique<ServiceRig>(std::move(options));
        if (factory)
            rig->service->SetFactory(factory);
        rig->service->SetRetryBaseDelayMs(1);
        rig->service->SetPreparationHook([this] { ++hookCalls; });
        ASSERT_TRUE(rig->Start());
    }

    // A fresh data root and service, for the next case of a table.
    void Restart()
    {
        rig.reset();
        SetUp();
    }

    // Runs a command and answers the result it brings.
    using Done = ServiceEventLog::Done;

    Done Await(const std::function<void()>& command)
    {
        const size_t before = rig->log->TaskDone().size();
        command();
        if (!rig->log->WaitTaskDone(before + 1))
            return {updaterlib::TaskKind::None, updaterlib::UpdaterResult::None, "no result", 0};
        return rig->log->TaskDone()[before];
    }
    Done Synchronize()
    {
        return Await([this] { rig->service->Synchronize(); });
    }
    Done Prepare(const std::vector<updaterlib::PackageRequest>& requests)
    {
        return Await([&] { rig->service->PreparePackages(requests); });
    }
    Done Process()
    {
        return Await([this] { rig->service->StartProcessing(); });
    }

    int Id(const std::string& name, const std::string& version) const
    {
        const Rows rows = Query(rig->DatabasePath(), "SELECT id FROM qnd_packages WHERE name='" + name
                                                         + "' AND version='" + version + "'");
        return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
    }
    // "status/order" of a package, or "gone".
    std::string Record(const std::string& name, const std::string& version) const
    {
        const Rows rows = Query(rig->DatabasePath(), "SELECT status, operation FROM qnd_packages WHERE name='"
                                                         + name + "' AND version='" + version + "'");
        return rows.size() == 1 ? rows[0][0] + "/" + rows[0][1] : "gone";
    }
    // The mode recorded for a package file, or "gone".
    std::string FileMode(const std::string& path) const
    {
        const Rows rows =
            Query(rig->DatabasePath(), "SELECT mode FROM qnd_package_files WHERE file_path='" + path + "'");
        return rows.size() == 1 ? rows[0][0] : "gone";
    }
    // A package file's place in the data directory's files folder.
    std::string Data(const std::string& path) const
    {
        return rig->DataRoot() + "/" + updaterlib::PackageFileTask::kFilesFolder + "/" + path;
    }
    bool Exists(const std::string& path) const { return common::file::FileExists(Data(path)); }

    // Synchronises, prepares and processes the given installs.
    void Install(const std::vector<std::pair<std::string, std::string>>& packages)
    {
        ASSERT_EQ(Synchronize().code, updaterlib::UpdaterResult::Ok);
        std::vector<updaterlib::PackageRequest> requests;
        for (const auto& [name, version] : packages)
            requests.push_back({Id(name, version), updaterlib::PackageOrder::Install});
        ASSERT_EQ(Prepare(requests),
                  (Done{updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Ok, "", 0}));
        ASSERT_EQ(Process(), (Done{updaterlib::TaskKind::Processing, updaterlib::UpdaterResult::Ok, "", 0}));
    }

    PackageSite site;
    // The service's transaction factory when set, before it starts.
    std::shared_ptr<updaterlib::PackageTransactionFactory> factory;
    std::unique_ptr<ServiceRig> rig;
    std::atomic<int> hookCalls{0};
};

} // namespace updatertest
