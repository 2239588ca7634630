/*
 * Builds the connecting splash in a frame without a button row: its text is centred between two
 * stretches, and a Cancel button stays hidden. ShowModeless then does itself what a modal run
 * would otherwise do for it.
 */
#include "quendel_wizard/ConnDevSplashDlg.h"

#include "quendel_wizard/DialogLayout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wizard {

ConnDevSplashDlg::ConnDevSplashDlg(AppContext& context, QWidget* parent)
    : TemplateDialog(context, kTemplate, parent)
{
    // With no button row, the hidden Cancel button goes into the body, aligned right.
    const DialogFrame frame = MakeDialogFrame(*this, false);
    auto* text = Register(
        kIdText, MakeTextLabel(QString::fromUtf8("Probíhá připojování k navigaci, čekejte prosím…"), this));
    text->setAlignment(Qt::AlignCenter);
    frame.body->addStretch(1);
    frame.body->addWidget(text);
    frame.body->addStretch(1);

    auto* cancel = Register(kIdCancel, new QPushButton(QString::fromUtf8("Storno"), this));
    cancel->hide();
    frame.body->addWidget(cancel, 0, Qt::AlignRight);
    setMinimumSize(420, 180);
}

void ConnDevSplashDlg::OnInitDialog()
{
    TemplateDialog::OnInitDialog();
    SetLocalText(kIdText, "SPLASH_CONNDEV_1");
    SetLocalText(kIdCancel, "BTN_CANCEL");
}

void ConnDevSplashDlg::ShowModeless()
{
    // Called directly, since no modal run calls it. It replaces the constructor's texts before
    // adjustSize measures them.
    OnInitDialog();
    adjustSize();
    // Without a primary screen, the splash is shown where it already is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    show();
    raise();
    activateWindow();
    // ExcludeUserInputEvents keeps keys and clicks queued, so nothing the user does is handled
    // before the caller's work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace wizard
