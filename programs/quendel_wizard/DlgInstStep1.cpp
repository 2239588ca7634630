/*
 * Builds the first wizard step in code: a heading, the prompt, a card radio button whose wrapping
 * text sits in a label of its own, a device radio button, and a note for when the device choice is
 * off. The constructor lays the widgets out under their template ids with built-in Czech texts,
 * which OnInitDialog replaces with localized ones. OnFirstShow then sets the device choice from
 * RapiAvailable and selects the card. Next stores the chosen kind as the current target kind and
 * runs DlgInstStep2 modally while this window is hidden; step 2's result decides whether this step
 * shows again or ends with Cancel or Next.
 */
#include "quendel_wizard/DlgInstStep1.h"

#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/CurrentTarget.h"
#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/LocalText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace wizard {

// m_requiredSize is handed on to step 2 and, when 0, hides Back.
DlgInstStep1::DlgInstStep1(AppContext& context, uint64_t requiredSize, QWidget* parent)
    : WizardStepDialog(context, kTemplate, parent), m_requiredSize(requiredSize)
{
    const DialogFrame frame = MakeDialogFrame(*this);

    auto* heading = Register(kIdHeading, new QLabel(QString::fromUtf8("Typ instalace"), this));
    QFont bold = heading->font();
    bold.setBold(true);
    // The heading grows by 15 percent: a 10-point font becomes 11.5 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    frame.body->addWidget(heading);

    // This label has no id, so it is kept in a member for OnInitDialog to set its text.
    m_actionText = MakeTextLabel(QString::fromUtf8("Zvolte, kam má program Trevandor Car Wizard nainstalovat "
                                                   "Trevandor Car Navigation:"),
                                 this);
    frame.body->addWidget(m_actionText);
    frame.body->addSpacing(6);

    // The card choice carries its text in a label of its own, which wraps.
    auto* card = Register(kIdCard, new QRadioButton(this));
    auto* cardText =
        Register(kIdCardText, MakeTextLabel(QString::fromUtf8("Paměťová karta ve čtečce karet tohoto "
                                                              "počítače"),
                                            this));
    // The filter turns clicks on this label into clicks on the card button.
    cardText->installEventFilter(this);
    // The label stands for the radio button, mnemonic included.
    cardText->setBuddy(card);
    auto* cardRow = new QHBoxLayout;
    // The gap is the indent a radio button's own text would have, minus the width the textless
    // button asks for, so the label starts where such text would start; it is clamped at 0. With
    // an indent of 22 and a width of 16 the gap is 6.
    cardRow->setSpacing(std::max(0, RadioTextIndent(card) - card->sizeHint().width()));
    cardRow->addWidget(card, 0, Qt::AlignTop);
    cardRow->addWidget(cardText, 1);
    frame.body->addLayout(cardRow);

    auto* device = Register(
        kIdDevice, new QRadioButton(QString::fromUtf8("Navigace připojená k tomuto počítači"), this));
    frame.body->addWidget(device);

    auto* needsLink =
        Register(kIdDeviceRequires,
                 MakeTextLabel(QString::fromUtf8(
                                   "Pro instalaci do připojené navigace je v tomto počítači potřeba software "
                                   "pro připojení navigace. Bez něj můžete instalovat na paměťovou kartu."),
                               this));
    // Indented like the device button's text, so the note reads as belonging to it.
    needsLink->setContentsMargins(RadioTextIndent(device), 0, 0, 0);
    // Hidden until OnFirstShow knows whether the link is there.
    needsLink->hide();
    frame.body->addWidget(needsLink);
    frame.body->addStretch(1);

    auto* back = Register(kIdBack, new QPushButton(QString::fromUtf8("Zpět"), this));
    auto* next = Register(kIdNext, new QPushButton(QString::fromUtf8("Další"), this));
    next->setDefault(true);
    AddButtons(frame.buttons, {back, next});
    connect(back, &QPushButton::clicked, this, [this] { EndDialog(kResultBack); });
    connect(next, &QPushButton::clicked, this, &DlgInstStep1::OnNext);

    setMinimumSize(580, 340);
}

void DlgInstStep1::OnInitDialog()
{
    WizardStepDialog::OnInitDialog();
    // The localized card text goes to the separate label, not to the textless radio button.
    SetLocalText(kIdCardText, "DLG_IS1_CARD");
    SetLocalText(kIdDevice, "DLG_IS1_DEVICE");
    SetLocalText(kIdDeviceRequires, "DLG_IS1_AS_REQ");
    SetLocalText(kIdHeading, "DLG_IS1_INSTTYPE");
    SetLocalText(kIdBack, "BTN_BACK");
    SetLocalText(kIdNext, "BTN_NEXT");
    // The prompt has no id, so it is set through its member rather than SetLocalText.
    m_actionText->setText(LocalText("DLG_IS1_ACTTYPE"));
}

void DlgInstStep1::OnFirstShow()
{
    // Without the link the device choice is disabled and the note says why; with it the note stays
    // hidden.
    const bool linkAvailable = RapiAvailable();
    control(kIdDevice)->setEnabled(linkAvailable);
    control(kIdDeviceRequires)->setVisible(!linkAvailable);
    // The card is selected every time, even when a device could be chosen.
    control<QRadioButton>(kIdCard)->setChecked(true);
    if (m_requiredSize == 0)
        control(kIdBack)->hide();
}

// Only a left-button release on the card's label is taken: click() checks the radio button and
// emits its clicked signal, and returning true keeps the label from handling the event. All else
// goes to the base class.
bool DlgInstStep1::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the card's text chooses the card, as a click on a radio
    // button's own text would.
    if (watched == control(kIdCardText) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        control<QRadioButton>(kIdCard)->click();
        return true;
    }
    return WizardStepDialog::eventFilter(watched, event);
}

void DlgInstStep1::OnNext()
{
    const bool device = control<QRadioButton>(kIdDevice)->isChecked();
    // The kind is stored before step 2 runs, and step 2 is told the same choice.
    SetCurrentTargetKind(device);
    // Hidden so that only step 2 shows; DoModal blocks until step 2 ends.
    hide();
    DlgInstStep2 step2(Context(), device, m_requiredSize);
    const int result = step2.DoModal();
    // Back shows this step again and leaves it running; any result other than Back or Cancel
    // counts as Next.
    if (result == kResultBack)
        show();
    else if (result == kResultCancel)
        EndDialog(kResultCancel);
    else
        EndDialog(kResultNext);
}

} // namespace wizard
