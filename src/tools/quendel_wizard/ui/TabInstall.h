#pragma once

#include "tools/quendel_wizard/ui/TemplatePage.h"

#include <cstdint>

class QLabel;

namespace wizard {

class InstallGrid;

// The install page, page 0 of the main window: the packages of the current
// target to install or, in uninstall mode, to remove, in a package grid over
// the updater service of that target; the target line with its free space;
// the buttons that refresh the target, choose another one and fetch the
// catalogue again. User-interface thread only.
class TabInstall : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 137;
    static constexpr int kIdGridFrame = 1045;
    static constexpr int kIdGrid = 4097;
    static constexpr int kIdSelectedSize = 1046;
    static constexpr int kIdSizeChange = 1048;
    static constexpr int kIdTarget = 1049;
    static constexpr int kIdStatus = 1181;
    static constexpr int kIdInstall = 1047;
    static constexpr int kIdRefresh = 1035;
    static constexpr int kIdChooseStorage = 1034;
    static constexpr int kIdGetAvailable = 1050;
    static constexpr int kIdCheckFiles = 1033;

    explicit TabInstall(AppContext& context, QWidget* parent = nullptr);
    ~TabInstall() override;

    // Install mode (false) or uninstall mode (true); a visible page shows
    // the mode at once.
    void SetMode(bool uninstall);
    bool UninstallMode() const { return m_uninstall; }

    // Measures the current target again and shows its line.
    void Refresh();

    InstallGrid* Grid() const { return m_grid; }
    // The target line's text for a root and its free bytes.
    static QString TargetLine(const QString& prefix, const QString& root, uint64_t freeBytes);

private:
    void _ShowMode();
    void _UpdateTargetLine();
    void OnRefresh();
    void OnCheckFiles();

    bool m_uninstall = false;
    InstallGrid* m_grid;
};

} // namespace wizard
