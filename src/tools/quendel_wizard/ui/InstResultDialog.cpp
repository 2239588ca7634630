/*
 * Lays out a result page with a standard icon, a message label and one Close button, which ends
 * the dialog with kResultNext. The constructor shows the default text. OnInitDialog then replaces
 * the message and button text with localized strings, and whether the page reports an uninstall
 * decides which message key is used.
 */
#include "tools/quendel_wizard/ui/InstResultDialog.h"

#include "tools/quendel_wizard/ui/DialogLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

InstResultDialog::InstResultDialog(AppContext& context, int templateId, bool uninstall,
                                   const char* installKey, const char* uninstallKey,
                                   const QString& defaultText, QStyle::StandardPixmap icon, QWidget* parent)
    : TemplateDialog(context, templateId, parent), m_uninstall(uninstall), m_installKey(installKey),
      m_uninstallKey(uninstallKey)
{
    const DialogFrame frame = MakeDialogFrame(*this);

    auto* symbol = new QLabel(this);
    // The icon is scaled to the style's message-box icon size.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    symbol->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(symbol, 0, Qt::AlignTop);
    // The label is registered under kIdText so that OnInitDialog can set its localized text later.
    row->addWidget(Register(kIdText, MakeTextLabel(defaultText, this)), 1);
    frame.body->addLayout(row);
    frame.body->addStretch(1);

    auto* close = Register(kIdClose, new QPushButton(QString::fromUtf8("Zavřít"), this));
    close->setDefault(true);
    AddButtons(frame.buttons, {close});
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(kResultNext); });
    setMinimumWidth(520);
}

void InstResultDialog::OnInitDialog()
{
    TemplateDialog::OnInitDialog();
    // The base class's OnInitDialog runs first; the key is picked by the flag given at
    // construction.
    SetLocalText(kIdText, m_uninstall ? m_uninstallKey : m_installKey);
    SetLocalText(kIdClose, "BTN_CLOSE");
}

} // namespace wizard
