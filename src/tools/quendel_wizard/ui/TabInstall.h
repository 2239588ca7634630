#pragma once

#include "tools/quendel_wizard/ui/TemplatePage.h"

namespace wizard {

// The install page, page 0 of the main window: the packages of the current
// target to install or, in uninstall mode, to remove. The package grid and
// the updater service behind it join this page in a later step; the main
// window already switches its mode.
class TabInstall : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 137;

    explicit TabInstall(AppContext& context, QWidget* parent = nullptr);

    // Install mode (false) or uninstall mode (true).
    void SetMode(bool uninstall);
    bool UninstallMode() const { return m_uninstall; }

private:
    bool m_uninstall = false;
};

} // namespace wizard
