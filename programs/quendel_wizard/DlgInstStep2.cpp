/*
 * Lets the user pick the storage to install on, for a memory card or for a connected device. For
 * cards, FillList takes ListMemoryCards, and a CardWatch refills the list as cards come and go.
 * For a device, FillList hides the dialog, shows a splash, connects with RapiConnector, deploys
 * the agent and lists the device's mount points. Each combo entry carries its index into m_drives
 * or m_mountPoints as item data, and OnNext reads it back to check the size with FitsSize and make
 * that storage the current target. FillList runs from OnInitDialog and from Refresh; a failed
 * device connection ends the step with kResultBack.
 */
#include "quendel_wizard/DlgInstStep2.h"

#include "installer/rapi/DeviceAgent.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiConnector.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/InstallFolder.h"
#include "installer/targets/TargetLists.h"
#include "quendel_wizard/CardWatch.h"
#include "quendel_wizard/ConnDevSplashDlg.h"
#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/SizeFormat.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace wizard {
namespace {

// The navigator rewrites its settings file, so it must stay writable.
constexpr const char* kNavigatorSettingsFile = "cvars.bin";

// A storage in the list: its place and its free space, in the same units as
// every other size of the windows.
QString EntryText(const std::string& place, uint64_t freeSize)
{
    // The place is followed by its free space, formatted by FormatSize, in parentheses.
    return QString::fromStdString(place) + " (" + FormatSize(freeSize) + ")";
}

} // namespace

DlgInstStep2::DlgInstStep2(AppContext& context, bool device, uint64_t requiredSize, QWidget* parent)
    : WizardStepDialog(context, kTemplate, parent), m_device(device), m_requiredSize(requiredSize)
{
    const DialogFrame frame = MakeDialogFrame(*this);

    frame.body->addWidget(Register(
        kIdPrompt, MakeTextLabel(QString::fromUtf8("Zvolte úložiště, na které chcete instalovat:"), this)));

    auto* list = Register(kIdList, new QComboBox(this));
    control<QLabel>(kIdPrompt)->setBuddy(list);
    // The combo keeps room for 24 characters, so it keeps its width even with an empty list.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(24);
    auto* refresh = Register(kIdRefresh, new QPushButton(QString::fromUtf8("Obnovit"), this));
    // Not auto-default, so Enter goes to Next and not to Refresh.
    refresh->setAutoDefault(false);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(list, 1);
    listRow->addWidget(refresh);
    frame.body->addLayout(listRow);
    frame.body->addSpacing(6);

    // Left empty until OnFirstShow fills in the size needed.
    frame.body->addWidget(Register(kIdRequired, MakeTextLabel(QString(), this)));
    frame.body->addStretch(1);

    auto* back = Register(kIdBack, new QPushButton(QString::fromUtf8("Zpět"), this));
    auto* next = Register(kIdNext, new QPushButton(QString::fromUtf8("Další"), this));
    next->setDefault(true);
    AddButtons(frame.buttons, {back, next});
    connect(refresh, &QPushButton::clicked, this, &DlgInstStep2::FillList);
    connect(back, &QPushButton::clicked, this, [this] { EndDialog(kResultBack); });
    connect(next, &QPushButton::clicked, this, &DlgInstStep2::OnNext);

    setMinimumSize(580, 340);

    // The watch is a child of the dialog, so it goes with the dialog; device lists change only
    // through Refresh.
    if (!m_device)
        connect(new CardWatch(this), &CardWatch::Changed, this, &DlgInstStep2::OnMountsChanged);
}

void DlgInstStep2::OnMountsChanged()
{
    auto* list = control<QComboBox>(kIdList);
    // The chosen card's root is saved before the refill; with no selection (index -1) it is empty
    // and matches nothing.
    const int index = list->currentIndex();
    const std::string chosen = index >= 0 && static_cast<size_t>(index) < m_drives.size()
                                   ? m_drives[static_cast<size_t>(index)].root
                                   : "";
    // FillList selects the proposed card; the loop below puts the user's card back when its root
    // is still listed.
    FillList();
    for (size_t i = 0; i < m_drives.size(); ++i)
        if (!chosen.empty() && m_drives[i].root == chosen)
            list->setCurrentIndex(static_cast<int>(i));
}

void DlgInstStep2::OnInitDialog()
{
    WizardStepDialog::OnInitDialog();
    SetLocalText(kIdPrompt, "DLG_IS2_1");
    SetLocalText(kIdRefresh, "DLG_IS2_REFRESH");
    SetLocalText(kIdBack, "BTN_BACK");
    SetLocalText(kIdNext, "BTN_NEXT");
    // Filled before the dialog shows, so for a device the connection and its splash come before
    // the first display.
    FillList();
}

void DlgInstStep2::OnFirstShow()
{
    // With nothing required, a plain "enough space" text is shown; otherwise the localized prompt
    // and the formatted size.
    if (m_requiredSize == 0) {
        SetLocalText(kIdRequired, "DLG_IS2_ENOUGHSPACE");
        return;
    }
    SetControlText(kIdRequired, LocalText("DLG_IS2_REQSPACE") + " " + FormatSize(m_requiredSize));
}

void DlgInstStep2::FillList()
{
    auto* list = control<QComboBox>(kIdList);
    // The combo and both vectors are cleared together, so the indexes kept as item data always
    // point into the current vectors.
    list->clear();
    m_mountPoints.clear();
    m_drives.clear();
    UserInterfaceServices& ui = Context().ui;

    if (!m_device) {
        m_drives = ListMemoryCards();
        for (size_t i = 0; i < m_drives.size(); ++i)
            list->addItem(EntryText(m_drives[i].root, m_drives[i].freeSize), static_cast<int>(i));
        list->setCurrentIndex(ProposeMemoryCard(m_drives, m_requiredSize));
        return;
    }

    // While initialising, the dialog is not shown yet and its modal run shows
    // it; after Refresh it comes back here.
    const bool shown = isVisible();
    hide();
    ui.SetBusy(true);
    ConnDevSplashDlg splash(Context());
    splash.ShowModeless();
    RapiConnector connector;
    // When connecting fails, the splash, visibility and busy state are restored and the step ends
    // with Back, so the user returns to step 1.
    if (!ConnectWithRetry(connector, ui)) {
        splash.hide();
        if (shown)
            show();
        ui.SetBusy(false);
        EndDialog(kResultBack);
        return;
    }
    DeployAgent(connector);
    m_mountPoints = QueryMountPoints(connector);
    for (size_t i = 0; i < m_mountPoints.size(); ++i)
        list->addItem(" " + EntryText(m_mountPoints[i].path, m_mountPoints[i].freeSize), static_cast<int>(i));
    list->setCurrentIndex(ProposeMountPoint(m_mountPoints, m_requiredSize));
    splash.hide();
    if (shown)
        show();
    ui.SetBusy(false);
}

void DlgInstStep2::OnNext()
{
    const QVariant chosen = control<QComboBox>(kIdList)->currentData();
    // With an empty list there is no valid data and the index becomes 0, which the emptiness
    // checks below catch.
    const size_t index = chosen.isValid() ? static_cast<size_t>(chosen.toInt()) : 0;
    if (m_device) {
        // For a device, an empty list and a storage too small both give the no-space message; for
        // cards an empty list gives the no-storage message.
        if (m_mountPoints.empty() || index >= m_mountPoints.size()) {
            ShowError("MB_TEXT_NOSPACE");
            return;
        }
        if (!FitsSize(m_mountPoints[index], m_requiredSize)) {
            ShowError("MB_TEXT_NOSPACE");
            return;
        }
        SetCurrentMountPoint(m_mountPoints[index]);
        // InstallPath is read after SetCurrentMountPoint, so the settings file is looked for in
        // the folder on the chosen mount point and set to normal attributes.
        SetDeviceFileAttributes(EnsureTrailingSeparator(InstallPath()) + kNavigatorSettingsFile,
                                devlink::kAttributeNormal);
        EndDialog(kResultNext);
        return;
    }
    if (m_drives.empty() || index >= m_drives.size()) {
        ShowError("MB_TEXT_NOSTORAGE");
        return;
    }
    if (!FitsSize(m_drives[index], m_requiredSize)) {
        ShowError("MB_TEXT_NOSPACE");
        return;
    }
    SetCurrentDrive(m_drives[index]);
    EndDialog(kResultNext);
}

// The error caption, the given text and an error icon; the dialog stays open for another choice.
void DlgInstStep2::ShowError(const char* textKey)
{
    Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", textKey, MessageIcon::Error));
}

} // namespace wizard
