#pragma once

// An install target for the target factories and their tasks: a memory card
// folder or an emulated device, with the engine's data root, package
// database and loopback server of the engine tests.

#include "installer/install/RapiPackageTransactionFactory.h"
#include "installer/install/SDPackageTransactionFactory.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/EngineFixture.h"
#include "updaterlib/PackageTransaction.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace installtest {

enum class TargetKind
{
    Card,
    Device,
};

inline std::string KindName(const testing::TestParamInfo<TargetKind>& info)
{
    return info.param == TargetKind::Card ? "Card" : "Device";
}

inline constexpr const char* kDeviceStorage = "\\Storage Card";

class TargetFixture : public enginetest::EngineFixture
{
protected:
    static constexpr int32_t kPrepare = updaterlib::PackageTransaction::kModePrepare;
    static constexpr int32_t kProcess = updaterlib::PackageTransaction::kModeProcess;

    // The application folder as the factory names it: on the card without a
    // trailing separator, as the default folder name comes.
    std::string InstallPathOf(TargetKind kind) const
    {
        return kind == TargetKind::Card ? m_cardRoot + "/Trevandor Car Navigation"
                                        : std::string(kDeviceStorage) + "\\Trevandor Car Navigation";
    }

    // A factory for the target with the data root as local data root, connected.
    std::unique_ptr<wizard::WizardPackageTransactionFactory> Factory(TargetKind kind,
                                                                     const std::string& packageDat = {})
    {
        std::unique_ptr<wizard::WizardPackageTransactionFactory> factory;
        if (kind == TargetKind::Card)
            factory = std::make_unique<wizard::SDPackageTransactionFactory>(m_root, InstallPathOf(kind),
                                                                            packageDat);
        else
            factory = std::make_unique<wizard::RapiPackageTransactionFactory>(m_root, InstallPathOf(kind),
                                                                              packageDat);
        EXPECT_TRUE(factory->ConnectTarget(m_ui));
        return factory;
    }

    // The PC path of a file in the target's application folder.
    std::string OnTarget(TargetKind kind, const std::string& relative) const
    {
        const std::string folder = kind == TargetKind::Card ? m_cardRoot : m_device / "Storage Card";
        return folder + "/Trevandor Car Navigation/" + relative;
    }

    // A package whose file is verified in the data root: prepared, ready to install.
    int AddPrepared(const std::string& name, const std::string& path, const std::string& content,
                    const std::string& targetDir = "")
    {
        updaterlib::PackageFile file = Served(path, content, targetDir);
        file.mode = updaterlib::FileMode::Verified;
        testsupport::WriteFile(Root((targetDir.empty() ? "" : targetDir + "/") + path + "~"), content);
        return Add(name, {file}, updaterlib::PackageStatus::Prepared, updaterlib::PackageOrder::Install,
                   static_cast<uint32_t>(content.size()));
    }

    // Runs a process transaction over the packages; its outcome.
    enginetest::Outcome Process(wizard::WizardPackageTransactionFactory& factory, const std::vector<int>& ids)
    {
        EXPECT_TRUE(Service().Start(kProcess, Packages(ids), &factory));
        const auto outcome = Service().WaitOutcome();
        EXPECT_TRUE(outcome);
        return outcome.value_or(enginetest::Outcome{});
    }

    testsupport::TempDir m_card;
    // The card's root folder: m_card, or a card a test mounted.
    std::string m_cardRoot = m_card.Path();
    wizardtest::EmulatedDevice m_device;
    wizardtest::ScriptedUi m_ui;
};

} // namespace installtest
