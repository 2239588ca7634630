#pragma once

#include "quendel_wizard/ServiceProgressDialog.h"

namespace wizard {

// The second progress dialog of an installation: the updater service
// installs and removes the prepared packages. The second bar follows the
// file being copied, with its bytes. It ends with kResultNext when the processing succeeded
// and kResultCancel otherwise.
class DlgInstStep3 : public ServiceProgressDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 105;
    static constexpr int kIdTotalText = 1054;
    static constexpr int kIdFileText = 1055;
    static constexpr int kIdTotalProgress = 1011;
    static constexpr int kIdFileProgress = 1129;
    static constexpr int kIdCancel = 1006;
    // Not in the template: the bytes copied, the speed and the time left.
    static constexpr int kIdDetail = 1056;

    DlgInstStep3(AppContext& context, std::shared_ptr<updaterlib::UpdaterService> service,
                 ServiceEvents& events, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnFirstShow() override;
    void StartCommand() override;
    QString ProgressText() const override { return m_text; }

private:
    QString m_text;
};

} // namespace wizard
