#pragma once

#include "quendel_wizard/InstResultDialog.h"

namespace wizard {

// The page after a successful install or uninstall.
class InstSuccessDialog : public InstResultDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 156;

    InstSuccessDialog(AppContext& context, bool uninstall, QWidget* parent = nullptr);

    // After a run on a memory card, the page ends by saying that the card
    // may now be taken out: its files and database are on it, flushed.
    void SetCardTarget(bool card) { m_card = card; }

protected:
    void OnInitDialog() override;

private:
    bool m_card = false;
};

} // namespace wizard
