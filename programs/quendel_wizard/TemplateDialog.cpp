#include "quendel_wizard/TemplateDialog.h"

#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/Mnemonics.h"
#include "quendel_wizard/ModalLoop.h"

#include <QCloseEvent>
#include <QLayout>

namespace wizard {

TemplateDialog::TemplateDialog(AppContext& context, int templateId, QWidget* parent)
    : QDialog(parent), m_context(context), m_templateId(templateId)
{
    setWindowTitle(kWizardCaption);
    // The dialogs have no context help; keep the title bar to close only.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TemplateDialog::~TemplateDialog()
{
    if (m_loop)
        m_loop->Exit();
}

int TemplateDialog::DoModal()
{
    if (ModalLoop::PostedQuit())
        return kResultQuit;
    m_ended = false;
    setResult(0);
    OnInitDialog();
    NameWindowRole();
    AssignMnemonics(this);
    if (m_ended)
        return result();
    if (ModalLoop::PostedQuit())
        return kResultQuit;

    ModalLoop loop;
    m_loop = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    const bool exited = loop.Exec();
    m_loop = nullptr;
    if (!exited || ModalLoop::PostedQuit()) {
        hide();
        return kResultQuit;
    }
    return result();
}

void TemplateDialog::done(int result)
{
    m_ended = true;
    QDialog::done(result);
    if (m_loop)
        m_loop->Exit();
}

void TemplateDialog::reject()
{
    OnClose();
}

void TemplateDialog::OnInitDialog()
{
    setWindowTitle(kWizardCaption);
    NameWindowRole();
}

void TemplateDialog::NameWindowRole()
{
    setWindowRole(QString::fromLatin1(metaObject()->className()).section("::", -1));
}

void TemplateDialog::OnClose()
{
    EndDialog(kResultCancel);
}

void TemplateDialog::closeEvent(QCloseEvent* event)
{
    // The dialog stays unless OnClose ends it; ending hides it by itself.
    event->ignore();
    OnClose();
}

void TemplateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        OnFirstShow();
        FitContents();
    }
}

void TemplateDialog::FitContents()
{
    // Texts that wrap need the height their width gives them, which a
    // window sized before they were set or shown has not got.
    QLayout* frame = layout();
    if (!frame)
        return;
    frame->activate();
    const int needed =
        frame->hasHeightForWidth() ? frame->totalHeightForWidth(width()) : frame->totalSizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

} // namespace wizard
