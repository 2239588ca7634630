#pragma once

// A catalogue of the navigator and a map on a local update server, a card
// folder or an emulated device, and install sessions over them: what the
// install session's tests share.

#include "installer/install/InstallSession.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/support/TargetKinds.h"
#include "support/MountedCard.h"
#include "support/TempDir.h"
#include "support/engine/PackageSite.h"
#include "updaterlib/EngineRecords.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>
#include <vector>

namespace sessiontest {

using testsupport::ReadFile;
using wizard::InstallSession;
using wizard::SessionTaskResult;
using SitePackage = updatertest::PackageSite::Package;

using wizardtest::IsRealCard;
using wizardtest::TargetKind;
using wizardtest::TargetName;

// Records what the session passes on.
class RecordingListener : public wizard::InstallSessionListener
{
public:
    void OnStateChanged(updaterlib::UpdaterState state, updaterlib::UpdaterState) override
    {
        std::lock_guard lock(m_lock);
        states.push_back(state);
    }
    void OnTaskDone(const SessionTaskResult& result) override
    {
        std::function<void()> action;
        {
            std::lock_guard lock(m_lock);
            results.push_back(result);
            if (result.kind == afterTaskKind)
                action = std::exchange(afterTask, nullptr);
        }
        if (action)
            action();
    }
    void OnProgress(const updaterlib::ProgressEvent& progress) override
    {
        std::function<void()> action;
        {
            std::lock_guard lock(m_lock);
            progressKinds.push_back(progress.kind);
            if (progress.kind == updaterlib::kProgressInstall && progress.text.rfind(installFile, 0) == 0)
                action = std::exchange(onInstallProgress, nullptr);
        }
        if (action)
            action();
    }
    // Runs once, on the thread of the next install progress (of a file whose
    // path starts with `file`).
    void OnNextInstallProgress(std::function<void()> action, std::string file = {})
    {
        std::lock_guard lock(m_lock);
        onInstallProgress = std::move(action);
        installFile = std::move(file);
    }

    // Runs once, on the thread that reports the next result of `kind`.
    void OnNextTaskDone(updaterlib::TaskKind kind, std::function<void()> action)
    {
        std::lock_guard lock(m_lock);
        afterTaskKind = kind;
        afterTask = std::move(action);
    }

    std::vector<updaterlib::UpdaterState> States() const
    {
        std::lock_guard lock(m_lock);
        return states;
    }
    std::vector<SessionTaskResult> Results() const
    {
        std::lock_guard lock(m_lock);
        return results;
    }
    bool SawProgress(uint32_t kind) const
    {
        std::lock_guard lock(m_lock);
        return std::find(progressKinds.begin(), progressKinds.end(), kind) != progressKinds.end();
    }

private:
    mutable std::mutex m_lock;
    std::vector<updaterlib::UpdaterState> states;
    std::vector<SessionTaskResult> results;
    std::vector<uint32_t> progressKinds;
    std::function<void()> onInstallProgress;
    std::string installFile;
    updaterlib::TaskKind afterTaskKind = updaterlib::TaskKind::None;
    std::function<void()> afterTask;
};

// A catalogue of the navigator and a map on a local server, a card folder or
// an emulated device, and a session over them.
class SessionFixture : public testing::TestWithParam<TargetKind>
{
protected:
    SessionFixture()
    {
        settings.SetString("Updater", "PackagesUrl", site.Url());
        site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
        mounted = wizardtest::MountFor(Kind());
    }
    void SetUp() override
    {
        if (mounted && !mounted->Ok())
            GTEST_SKIP() << mounted->SkipReason();
    }

    TargetKind Kind() const { return GetParam(); }
    bool OnCard() const { return Kind() != TargetKind::Device; }
    // The card's root folder: the mounted card, or a folder of the PC.
    std::string CardFolder() const { return mounted ? mounted->Path() : card.Path(); }

    wizard::InstallSessionOptions Options() const
    {
        wizard::InstallSessionOptions options;
        options.device = Kind() == TargetKind::Device;
        options.installPath = OnCard() ? CardFolder() + "/Trevandor Car Navigation"
                                       : "\\Storage Card\\Trevandor Car Navigation";
        options.localDataRoot = data.Path();
        options.installerVersion = "1.0";
        options.startPatience = std::chrono::seconds(20);
        return options;
    }
    std::unique_ptr<InstallSession> MakeSession()
    {
        return std::make_unique<InstallSession>(&settings, &language, ui, &listener, Options());
    }

    // The PC path of a file in the target's application folder.
    std::string OnTarget(const std::string& relative) const
    {
        const std::string folder = OnCard() ? CardFolder() : device / "Storage Card";
        return folder + "/Trevandor Car Navigation/" + relative;
    }
    bool OnTargetExists(const std::string& relative) const
    {
        return std::filesystem::exists(OnTarget(relative));
    }

    std::string LocalDatabase() const { return data / "packages"; }
    int Id(const std::string& name) const
    {
        const auto rows =
            updatertest::Query(LocalDatabase(), "SELECT id FROM qnd_packages WHERE name='" + name + "'");
        return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
    }
    // The status of a package in the database on the target, "gone" without a record.
    std::string TargetStatus(const std::string& name) const
    {
        const auto rows = updatertest::Query(OnTarget("packages"),
                                             "SELECT status FROM qnd_packages WHERE name='" + name + "'");
        return rows.size() == 1 ? rows[0][0] : "gone";
    }

    const SitePackage navigator{"navigator", "7.1", "app", {"apps"}, {{"Quendel.bin", "the program"}},
                                0,           "bin"};
    const SitePackage prague{
        "prague", "1",   "map", {"maps"}, {{"prague.map", std::string(200000, 's')}, {"prague.poi", "pois"}},
        0,        "maps"};

    updatertest::PackageSite site;
    testsupport::TempDir data;
    testsupport::TempDir card;
    wizardtest::EmulatedDevice device;
    testsupport::MemorySettings settings{data.Path()};
    updatertest::FixedLanguage language{"english"};
    wizardtest::ScriptedUi ui;
    RecordingListener listener;
    // Goes before the session folders it is mounted in.
    std::unique_ptr<testsupport::MountedCard> mounted;
};

} // namespace sessiontest
