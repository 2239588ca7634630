#pragma once

#include "quendel_wizard/AppContext.h"
#include "quendel_wizard/ControlRegistry.h"

#include <QWidget>

namespace wizard {

// A page of the main window built from a child-dialog template, its controls
// registered by template id like a dialog's. The main window's page host
// shows one page at a time. User-interface thread only.
class TemplatePage : public QWidget, public ControlRegistry
{
    Q_OBJECT

public:
    TemplatePage(AppContext& context, int templateId, QWidget* parent = nullptr);

    int TemplateId() const { return m_templateId; }
    AppContext& Context() const { return m_context; }

private:
    AppContext& m_context;
    int m_templateId;
};

} // namespace wizard
