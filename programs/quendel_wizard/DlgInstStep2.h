#pragma once

#include "installer/targets/LogicalDrive.h"
#include "installer/targets/MountPoint.h"
#include "quendel_wizard/WizardStepDialog.h"

#include <cstdint>
#include <vector>

namespace wizard {

// The wizard's second step: the storage to install on, listed with its free
// space, the one that suits best proposed. For a device the list comes from
// the device itself, behind a splash while it connects. Next makes the chosen
// storage the current target when the required size fits on it.
class DlgInstStep2 : public WizardStepDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 108;
    static constexpr int kIdRequired = 1053; // the space the caller needs
    static constexpr int kIdPrompt = 1100;
    static constexpr int kIdList = 1051;
    static constexpr int kIdRefresh = 1008;
    static constexpr int kIdBack = 1050;
    static constexpr int kIdNext = 1005;

    // On a memory card, the list follows cards that come and go (the mount
    // table's changes) without Refresh.
    DlgInstStep2(AppContext& context, bool device, uint64_t requiredSize, QWidget* parent = nullptr);

    const std::vector<MountPoint>& MountPoints() const { return m_mountPoints; }
    const std::vector<LogicalDrive>& Drives() const { return m_drives; }

protected:
    void OnInitDialog() override;
    void OnFirstShow() override;

private:
    void FillList();
    // A card came or went: the list follows, keeping the user's choice when it stays.
    void OnMountsChanged();
    void OnNext();
    void ShowError(const char* textKey);

    bool m_device;
    uint64_t m_requiredSize;
    std::vector<MountPoint> m_mountPoints;
    std::vector<LogicalDrive> m_drives;
};

} // namespace wizard
