#pragma once

#include "quendel_wizard/TemplateDialog.h"

namespace wizard {

// The check of the installed files, run from the install page: it shows
// itself and ends with kResultNext once it has come up. Cancel and closing
// the window only mark it cancelled.
class DlgCheckInstFiles : public TemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 153;
    static constexpr int kIdText = 1112;
    static constexpr int kIdProgress = 1130;
    static constexpr int kIdFileProgress = 1134;
    static constexpr int kIdCancel = 1121;

    explicit DlgCheckInstFiles(AppContext& context, QWidget* parent = nullptr);

    bool Cancelled() const { return m_cancelled; }

protected:
    void OnInitDialog() override;
    void OnFirstShow() override;
    void OnClose() override;

private:
    bool m_cancelled = false;
};

} // namespace wizard
