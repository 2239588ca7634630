#pragma once

#include "tools/quendel_wizard/ui/InstResultDialog.h"

namespace wizard {

// The page after a successful install or uninstall.
class InstSuccessDialog : public InstResultDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 156;

    InstSuccessDialog(AppContext& context, bool uninstall, QWidget* parent = nullptr);
};

} // namespace wizard
