/*
 * Constructor only: each page keeps the shared context by reference, with its template number.
 */
#include "tools/quendel_wizard/ui/TemplatePage.h"

namespace wizard {

TemplatePage::TemplatePage(AppContext& context, int templateId, QWidget* parent)
    : QWidget(parent), m_context(context), m_templateId(templateId)
{}

} // namespace wizard
