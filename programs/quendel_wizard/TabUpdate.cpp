/*
 * Runs the update page: a grid with a size label, a look-up button and an update button. The
 * look-up only empties the grid, turns on the wait cursor and shows a look-up status. The update
 * checks that the grid's required size fits the target's storage, reloads the current target,
 * looks up again, and then switches the install page to its mode and shows it. The main dialog and
 * install page may be null, and each step that uses them is skipped then.
 */
#include "quendel_wizard/TabUpdate.h"

#include "installer/rapi/RapiConnector.h"
#include "installer/targets/CurrentTarget.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/TabInstall.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

// Lays out the grid beside a column of two buttons, with the size label and a wrapping status line
// below; the update button starts disabled.
TabUpdate::TabUpdate(AppContext& context, QndWizardDlg* mainDialog, TabInstall* installPage, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_mainDialog(mainDialog), m_installPage(installPage),
      m_grid(new InstallGrid(this)), m_status(new QLabel(QString(), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top, 1);

    // The template's frame only marks where the grid goes.
    auto* frame = Register(kIdGridFrame, new QFrame(this));
    frame->hide();
    top->addWidget(Register(kIdGrid, m_grid), 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    // Template texts, replaced by the localised ones set below.
    auto* lookUp = Register(kIdLookUp, new QPushButton(QString::fromUtf8("Vyhledat aktualizace"), this));
    auto* update = Register(kIdUpdate, new QPushButton(QString::fromUtf8("Aktualizovat"), this));
    update->setEnabled(false);
    for (QPushButton* button : {lookUp, update}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);

    auto* size = Register(kIdSize, new QLabel(QString::fromUtf8("Velikost aktualizací:"), this));
    outer->addWidget(size);
    m_status->setWordWrap(true);
    outer->addWidget(m_status);

    SetLocalText(kIdLookUp, "TAB_UPD_1");
    SetLocalText(kIdUpdate, "TAB_UPD_2");
    SetLocalText(kIdSize, "TAB_UPD_SIZE");
    // The grid writes its size into this label using the localised prefix and drives the update
    // button.
    m_grid->SetSizeLabels(size, LocalText("TAB_UPD_SIZE"), nullptr, {});
    m_grid->SetActionButton(update);
    m_grid->SetEnabledState(true);

    connect(lookUp, &QPushButton::clicked, this, &TabUpdate::OnLookUp);
    connect(update, &QPushButton::clicked, this, &TabUpdate::OnUpdate);
}

void TabUpdate::OnLookUp()
{
    m_grid->Clear();
    control(kIdUpdate)->setEnabled(true);
    // The wait cursor stays: nothing of the look-up ends it.
    Context().ui.SetBusy(true);
    QApplication::processEvents();
    SetUpdateLookupRunning();
    m_status->setText(LocalText("TAB_UPD_LOOKUP"));
    control(kIdUpdate)->setEnabled(true);
    show();
    repaint();
}

void TabUpdate::OnUpdate()
{
    // Stops before any other step when the target's storage cannot hold the required size.
    if (!FitsSize(GetCurrentTarget().Storage(), m_grid->RequiredSize())) {
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "MB_TEXT_NOSPACE", MessageIcon::Error));
        return;
    }
    if (m_mainDialog) {
        // Hiding and showing again brings the main dialog forward.
        m_mainDialog->hide();
        m_mainDialog->show();
    }
    show();
    RefreshCurrentTarget(Context().ui);
    repaint();

    OnLookUp();

    // The install page is refreshed before it is shown, so it lists the reloaded target.
    if (m_installPage) {
        m_installPage->Refresh();
        m_installPage->SetMode(false);
    }
    if (m_mainDialog)
        m_mainDialog->ShowPage(QndWizardDlg::kPageInstall);
}

} // namespace wizard
