#pragma once

#include "quendel_wizard/InstResultDialog.h"

#include <QStringList>
#include <optional>

namespace wizard {

// The page after an install or uninstall that failed or was cancelled, and
// after a cancelled wizard in only-install mode. A cancelled run is told as
// cancelled, not as a failure; either way the page can list what the run
// had installed (or removed) before it stopped.
class InstFailedDialog : public InstResultDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 147;

    InstFailedDialog(AppContext& context, bool uninstall, QWidget* parent = nullptr);

    // Before the modal run: whether the user cancelled, and the names of
    // the packages the run installed (removed, after an uninstall) before
    // it ended; no list says nothing about it.
    // `reason`: the run's result text (ResultText), shown after the general text.
    void SetOutcome(bool cancelled, const std::optional<QStringList>& changed, const QString& reason = {});
};

} // namespace wizard
