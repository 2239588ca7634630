#include "quendel_wizard/TemplatePage.h"

#include "quendel_wizard/Mnemonics.h"

namespace wizard {

TemplatePage::TemplatePage(AppContext& context, int templateId, QWidget* parent)
    : QWidget(parent), m_context(context), m_templateId(templateId)
{
    // Only one page shows at a time: the pages share their letters.
    setProperty(kMnemonicScopeProperty, true);
}

} // namespace wizard
