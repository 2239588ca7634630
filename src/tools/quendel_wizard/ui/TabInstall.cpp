#include "tools/quendel_wizard/ui/TabInstall.h"

namespace wizard {

TabInstall::TabInstall(AppContext& context, QWidget* parent) : TemplatePage(context, kTemplate, parent) {}

void TabInstall::SetMode(bool uninstall)
{
    m_uninstall = uninstall;
}

} // namespace wizard
