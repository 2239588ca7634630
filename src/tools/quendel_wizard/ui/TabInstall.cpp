#include "tools/quendel_wizard/ui/TabInstall.h"

#include "tools/quendel_wizard/targets/CurrentTarget.h"
#include "tools/quendel_wizard/ui/DlgCheckInstFiles.h"
#include "tools/quendel_wizard/ui/ElidedLabel.h"
#include "tools/quendel_wizard/ui/InstallGrid.h"
#include "tools/quendel_wizard/ui/LocalText.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kGigabyteInMegabytes = 1024.0;

} // namespace

TabInstall::TabInstall(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_grid(new InstallGrid(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top, 1);

    // The status text lies over the grid while the catalogue loads.
    auto* gridCell = new QGridLayout;
    auto* frame = Register(kIdGridFrame, new QFrame(this));
    frame->hide();
    gridCell->addWidget(Register(kIdGrid, m_grid), 0, 0);
    auto* status = Register(kIdStatus, new QLabel(QString::fromUtf8("Probiha synchronizace..."), this));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignCenter);
    status->setMargin(16);
    status->setAutoFillBackground(true);
    status->setBackgroundRole(QPalette::Base);
    gridCell->addWidget(status, 0, 0, Qt::AlignCenter);
    top->addLayout(gridCell, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    const std::pair<int, const char*> texts[] = {
        {kIdInstall, "Instalovat"},
        {kIdRefresh, "Obnovit"},
        {kIdChooseStorage, "Změnit úložiště"},
        {kIdGetAvailable, "Získat dostupné balíčky"},
        {kIdCheckFiles, "Zkontrolovat soubory"},
    };
    for (const auto& [id, text] : texts) {
        auto* button = Register(id, new QPushButton(QString::fromUtf8(text), this));
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    control(kIdInstall)->setEnabled(false);
    control(kIdCheckFiles)->hide();

    auto* selected = Register(kIdSelectedSize, new QLabel(QStringLiteral("Static"), this));
    auto* change = Register(kIdSizeChange, new QLabel(QStringLiteral("Static"), this));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(24);
    sizes->addWidget(selected);
    sizes->addWidget(change);
    sizes->addStretch(1);
    outer->addLayout(sizes);
    outer->addWidget(Register(kIdTarget, new ElidedLabel(QStringLiteral("Static"), this)));

    SetLocalText(kIdInstall, "DLG_TI_BTN_INSTALL");
    SetLocalText(kIdRefresh, "DLG_TI_BTN_REFRESH");
    SetLocalText(kIdChooseStorage, "DLG_TI_BTN_CHOOSESTORAGE");
    SetLocalText(kIdGetAvailable, "DLG_TI_BTN_GETAVAILITEMS");
    SetLocalText(kIdCheckFiles, "DLG_TI_BTN_CHECKINSTFILES");
    m_grid->SetSizeLabels(selected, LocalText("DLG_TI_SIZE"), change, LocalText("DLG_TI_DIFFSIZE"));
    m_grid->SetActionButton(control(kIdInstall));

    connect(control<QPushButton>(kIdRefresh), &QPushButton::clicked, this, &TabInstall::OnRefresh);
    connect(control<QPushButton>(kIdCheckFiles), &QPushButton::clicked, this, &TabInstall::OnCheckFiles);
    _UpdateTargetLine();
}

TabInstall::~TabInstall() = default;

void TabInstall::SetMode(bool uninstall)
{
    m_uninstall = uninstall;
    if (isVisible())
        _ShowMode();
}

void TabInstall::_ShowMode()
{
    _UpdateTargetLine();
    control(kIdGetAvailable)->setVisible(!m_uninstall);
    SetLocalText(kIdInstall, m_uninstall ? "DLG_TI_BTN_UNINSTALL" : "DLG_TI_BTN_INSTALL");
}

QString TabInstall::TargetLine(const QString& prefix, const QString& root, uint64_t freeBytes)
{
    const double megabytes = static_cast<double>(freeBytes) / kMegabyte;
    const QByteArray prefixText = prefix.toUtf8();
    const QByteArray rootText = root.toUtf8();
    if (megabytes > kGigabyteInMegabytes)
        return QString::asprintf("%s %s (%.2f GB)", prefixText.constData(), rootText.constData(),
                                 megabytes / kGigabyteInMegabytes);
    return QString::asprintf("%s %s (%.2f MB)", prefixText.constData(), rootText.constData(), megabytes);
}

void TabInstall::_UpdateTargetLine()
{
    const CurrentTarget target = GetCurrentTarget();
    SetControlText(kIdTarget, TargetLine(LocalText("DLG_TI_TARGET"), QString::fromStdString(target.Root()),
                                         target.Storage().freeSize));
}

void TabInstall::Refresh()
{
    RefreshCurrentTarget(Context().ui);
    _UpdateTargetLine();
    update();
}

void TabInstall::OnRefresh()
{
    Context().ui.SetBusy(true);
    Refresh();
    Context().ui.SetBusy(false);
}

void TabInstall::OnCheckFiles()
{
    DlgCheckInstFiles dialog(Context(), window());
    if (dialog.DoModal() == TemplateDialog::kResultNext)
        Context().ui.ShowMessage(LocalMessage("MB_CAP_CHF_OK", "MB_TEXT_CHF_OK", MessageIcon::Information));
}

} // namespace wizard
