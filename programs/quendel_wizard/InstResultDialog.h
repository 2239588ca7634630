#pragma once

#include "quendel_wizard/TemplateDialog.h"

#include <QStyle>

class QLabel;

namespace wizard {

// The page shown after the packages were processed: a text for an install
// or an uninstall, and Close, which ends it with kResultNext.
class InstResultDialog : public TemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kIdText = 1087;
    static constexpr int kIdClose = 1091;

    bool Uninstall() const { return m_uninstall; }

protected:
    // Replaces the text the keys give, and the symbol beside it.
    void SetText(const QString& text, QStyle::StandardPixmap icon);

    // `installKey` and `uninstallKey` name the texts; `defaultText` is the
    // template's own.
    InstResultDialog(AppContext& context, int templateId, bool uninstall, const char* installKey,
                     const char* uninstallKey, const QString& defaultText, QStyle::StandardPixmap icon,
                     QWidget* parent);

    void OnInitDialog() override;

private:
    QLabel* m_symbol;
    QString m_text;
    bool m_uninstall;
    const char* m_installKey;
    const char* m_uninstallKey;
};

} // namespace wizard
