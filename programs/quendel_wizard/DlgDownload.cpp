/*
 * Runs the package download as a ServiceProgressDialog. The constructor keeps the requests whose
 * order is not None and builds the text, the overall bar, a detail label, the current item and a
 * per-file bar. OnFirstShow names the kept packages before the base's own first-show step, and
 * StartCommand hands the same list to the service's PreparePackages. Bytes and EndsOn change how
 * the base reads progress reports and results.
 */
#include "quendel_wizard/DlgDownload.h"

#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ServiceEvents.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/Package.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

DlgDownload::DlgDownload(AppContext& context, std::shared_ptr<updaterlib::UpdaterService> service,
                         ServiceEvents& events, const std::vector<updaterlib::PackageRequest>& packages,
                         QWidget* parent)
    : ServiceProgressDialog(context, kTemplate, std::move(service), events,
                            {updaterlib::TaskKind::Preparation,
                             {updaterlib::kProgressRemove, updaterlib::kProgressDownload,
                              updaterlib::kProgressCheck, updaterlib::kProgressRetryWait},
                             "Download: Size > totalSize",
                             kIdText,
                             kIdProgress,
                             kIdCancel,
                             kIdItem,
                             kIdDetail,
                             kIdFileProgress},
                            parent)
{
    // Requests with order None are dropped here, so neither NamePackages nor PreparePackages sees
    // them. An input of only such requests leaves m_packages empty.
    for (const auto& request : packages)
        if (request.order != updaterlib::PackageOrder::None)
            m_packages.push_back(request);

    const DialogFrame frame = MakeDialogFrame(*this);
    frame.body->addWidget(
        Register(kIdText, MakeTextLabel(QString::fromUtf8("Probíhá stahování balíčků…"), this)));
    auto* bar = Register(kIdProgress, new QProgressBar(this));
    // The label above says the percentage.
    bar->setTextVisible(false);
    frame.body->addWidget(bar);
    frame.body->addWidget(Register(kIdDetail, new QLabel(QString(), this)));
    frame.body->addSpacing(8);
    frame.body->addWidget(Register(kIdItem, new ElidedLabel(QString(), this)));
    frame.body->addWidget(Register(kIdFileProgress, new QProgressBar(this)));
    frame.body->addStretch(1);
    auto* cancel = Register(kIdCancel, new QPushButton(QString::fromUtf8("Storno"), this));
    AddButtons(frame.buttons, {cancel});
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumWidth(540);
}

void DlgDownload::OnInitDialog()
{
    ServiceProgressDialog::OnInitDialog();
    // Both bars start empty on a 0 to 100 scale. The constructor's texts are then replaced by
    // those of the selected language, and m_text keeps the main text.
    for (const int id : {kIdProgress, kIdFileProgress}) {
        auto* bar = control<QProgressBar>(id);
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    control(kIdProgress)->setAccessibleName(LocalText("DLG_IS4_TOTAL"));
    control(kIdFileProgress)->setAccessibleName(LocalText("DLG_IS4_FILE"));
    m_text = LocalText("DLG_DOWN_TEXT");
    SetControlText(kIdText, m_text);
    SetLocalText(kIdCancel, "BTN_CANCEL");
}

void DlgDownload::OnFirstShow()
{
    std::vector<int> ids;
    // Only the ids of the kept requests, in their order, so a request dropped in the constructor
    // gets no name.
    for (const auto& request : m_packages)
        ids.push_back(request.id);
    NamePackages(ids);
    ServiceProgressDialog::OnFirstShow();
}

void DlgDownload::StartCommand()
{
    Service()->PreparePackages(m_packages);
}

std::pair<uint64_t, uint64_t> DlgDownload::Bytes(const ProgressReport& report)
{
    // The downloads and checks carry the packages' bytes beside their work,
    // in which the check counts as a second half.
    if (report.kind == updaterlib::kProgressDownload || report.kind == updaterlib::kProgressCheck)
        return {report.bytesDone, report.bytesTotal};
    // Remove and retry-wait reports, the other two kinds this dialog follows, use the base's
    // reading.
    return ServiceProgressDialog::Bytes(report);
}

bool DlgDownload::EndsOn(updaterlib::TaskKind kind, updaterlib::UpdaterResult code) const
{
    // The service answers a preparation it refuses as a processing result;
    // waiting for a preparation result then would wait for ever.
    return kind == updaterlib::TaskKind::Processing && code == updaterlib::UpdaterResult::Busy;
}

} // namespace wizard
