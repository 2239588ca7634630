#pragma once

#include "tools/quendel_wizard/ui/InstResultDialog.h"

namespace wizard {

// The page after an install or uninstall that failed or was cancelled, and
// after a cancelled wizard in only-install mode.
class InstFailedDialog : public InstResultDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 147;

    InstFailedDialog(AppContext& context, bool uninstall, QWidget* parent = nullptr);
};

} // namespace wizard
