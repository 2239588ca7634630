/*
 * Builds the file-check dialog: a text, an overall bar, a per-file bar and a Cancel button in the
 * common frame. OnInitDialog resets the bars and sets the texts in the selected language.
 * OnFirstShow ends the dialog with kResultNext from a zero-delay timer. Cancel and OnClose only
 * set m_cancelled, which Cancelled reports.
 */
#include "quendel_wizard/DlgCheckInstFiles.h"

#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/LocalText.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wizard {

DlgCheckInstFiles::DlgCheckInstFiles(AppContext& context, QWidget* parent)
    : TemplateDialog(context, kTemplate, parent)
{
    const DialogFrame frame = MakeDialogFrame(*this);
    frame.body->addWidget(Register(
        kIdText, MakeTextLabel(QString::fromUtf8("Probíhá kontrola nainstalovaných souborů…"), this)));
    frame.body->addWidget(Register(kIdProgress, new QProgressBar(this)));
    frame.body->addWidget(Register(kIdFileProgress, new QProgressBar(this)));
    // The accessible names are set once here from LocalText, while the visible texts wait for
    // OnInitDialog.
    control(kIdProgress)->setAccessibleName(LocalText("DLG_IS4_TOTAL"));
    control(kIdFileProgress)->setAccessibleName(LocalText("DLG_IS4_FILE"));
    frame.body->addStretch(1);

    auto* cancel = Register(kIdCancel, new QPushButton(QString::fromUtf8("Storno"), this));
    AddButtons(frame.buttons, {cancel});
    connect(cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    setMinimumWidth(480);
}

void DlgCheckInstFiles::OnInitDialog()
{
    TemplateDialog::OnInitDialog();
    for (const int id : {kIdProgress, kIdFileProgress}) {
        auto* bar = control<QProgressBar>(id);
        // Both bars start empty on a 0 to 100 scale each time the dialog is initialised.
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    SetLocalText(kIdText, "DLG_CHF_1");
    SetLocalText(kIdCancel, "BTN_CANCEL");
}

void DlgCheckInstFiles::OnFirstShow()
{
    // Ends once it has come up on screen, after the show has finished.
    QTimer::singleShot(0, this, [this] {
        Context().ui.SetBusy(true);
        Context().ui.SetBusy(false);
        EndDialog(kResultNext);
    });
}

void DlgCheckInstFiles::OnClose()
{
    m_cancelled = true;
}

} // namespace wizard
