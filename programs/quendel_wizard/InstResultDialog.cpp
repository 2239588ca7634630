/*
 * Lays out a result page: a symbol beside a text, and a single Close button that ends the dialog
 * with kResultNext. The constructor shows the template's default text; OnInitDialog then replaces
 * it with the text given to SetText or, when none was given, with the localized install or
 * uninstall text, and logs what it shows. SetText must therefore come before the dialog starts.
 */
#include "quendel_wizard/InstResultDialog.h"

#include "installer/app/WizardLog.h"
#include "quendel_wizard/DialogLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

InstResultDialog::InstResultDialog(AppContext& context, int templateId, bool uninstall,
                                   const char* installKey, const char* uninstallKey,
                                   const QString& defaultText, QStyle::StandardPixmap icon, QWidget* parent)
    : TemplateDialog(context, templateId, parent), m_symbol(new QLabel(this)), m_uninstall(uninstall),
      m_installKey(installKey), m_uninstallKey(uninstallKey)
{
    const DialogFrame frame = MakeDialogFrame(*this);

    // Sets only the symbol; the empty text makes OnInitDialog use the keyed text.
    SetText({}, icon);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    row->addWidget(Register(kIdText, MakeTextLabel(defaultText, this)), 1);
    frame.body->addLayout(row);
    frame.body->addStretch(1);

    auto* close = Register(kIdClose, new QPushButton(QString::fromUtf8("Zavřít"), this));
    close->setDefault(true);
    AddButtons(frame.buttons, {close});
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(kResultNext); });
    setMinimumWidth(520);
}

void InstResultDialog::SetText(const QString& text, QStyle::StandardPixmap icon)
{
    m_text = text;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // The symbol is drawn at the style's message-box icon size.
    m_symbol->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
}

void InstResultDialog::OnInitDialog()
{
    TemplateDialog::OnInitDialog();
    if (m_text.isEmpty())
        SetLocalText(kIdText, m_uninstall ? m_uninstallKey : m_installKey);
    else
        SetControlText(kIdText, m_text);
    SetLocalText(kIdClose, "BTN_CLOSE");
    // What the user was told about the run, for a later look at the log.
    QND_LOG(MelcoraWizard, common::debug::LogInfo, "%s: %s", metaObject()->className(),
            ControlText(kIdText).toStdString());
}

} // namespace wizard
