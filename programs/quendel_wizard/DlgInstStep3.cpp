/*
 * Runs the second progress window, in which the updater service installs and removes the prepared
 * packages. The constructor hands ServiceProgressDialog the task kind to follow (Processing), the
 * progress kinds it reports (install, remove, retry wait), a text and the ids of the controls it
 * drives, then lays those controls out. OnInitDialog localizes them, and OnFirstShow resets both
 * bars to an empty 0 to 100 before the base class's own first-show handling. StartCommand starts
 * the processing in the service.
 */
#include "quendel_wizard/DlgInstStep3.h"

#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/LocalText.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

DlgInstStep3::DlgInstStep3(AppContext& context, std::shared_ptr<updaterlib::UpdaterService> service,
                           ServiceEvents& events, QWidget* parent)
    : ServiceProgressDialog(
        context, kTemplate, std::move(service), events,
        {updaterlib::TaskKind::Processing,
         {updaterlib::kProgressInstall, updaterlib::kProgressRemove, updaterlib::kProgressRetryWait},
         "Inst3: Size > totalSize",
         kIdTotalText,
         kIdTotalProgress,
         kIdCancel,
         kIdFileText,
         kIdDetail,
         kIdFileProgress},
        parent)
{
    const DialogFrame frame = MakeDialogFrame(*this);
    frame.body->addWidget(Register(kIdTotalText, new QLabel(QString::fromUtf8("Celkový průběh"), this)));
    auto* total = Register(kIdTotalProgress, new QProgressBar(this));
    // The label above says the percentage.
    total->setTextVisible(false);
    frame.body->addWidget(total);
    frame.body->addWidget(Register(kIdDetail, new QLabel(QString(), this)));
    frame.body->addSpacing(8);
    frame.body->addWidget(Register(kIdFileText, new ElidedLabel(QString::fromUtf8("Aktuální soubor"), this)));
    frame.body->addWidget(Register(kIdFileProgress, new QProgressBar(this)));
    frame.body->addStretch(1);
    auto* cancel = Register(kIdCancel, new QPushButton(QString::fromUtf8("Storno"), this));
    AddButtons(frame.buttons, {cancel});
    // Cancel goes through reject(), the same path Escape takes in a QDialog.
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumWidth(540);
}

void DlgInstStep3::OnInitDialog()
{
    ServiceProgressDialog::OnInitDialog();
    SetLocalText(kIdTotalText, "DLG_IS4_TOTAL");
    SetLocalText(kIdFileText, "DLG_IS4_FILE");
    SetLocalText(kIdCancel, "BTN_CANCEL");
    // ProgressText returns this text, DLG_IS3_TOTAL, while the label shows DLG_IS4_TOTAL.
    m_text = LocalText("DLG_IS3_TOTAL");
    // The bars get names for screen readers, since no label is tied to them as a buddy.
    control(kIdTotalProgress)->setAccessibleName(LocalText("DLG_IS4_TOTAL"));
    control(kIdFileProgress)->setAccessibleName(LocalText("DLG_IS4_FILE"));
}

void DlgInstStep3::OnFirstShow()
{
    // Both bars count in percent, so each starts at 0 of 100.
    for (const int id : {kIdTotalProgress, kIdFileProgress}) {
        auto* bar = control<QProgressBar>(id);
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    ServiceProgressDialog::OnFirstShow();
}

void DlgInstStep3::StartCommand()
{
    Service()->StartProcessing();
}

} // namespace wizard
