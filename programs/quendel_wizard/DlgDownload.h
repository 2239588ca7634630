#pragma once

#include "quendel_wizard/ServiceProgressDialog.h"

#include <QString>
#include <utility>
#include <vector>

namespace wizard {

// The first progress dialog of an installation: the updater service
// downloads and checks the requested packages. Its bytes, and their
// percentage, are what has been downloaded of the packages' sizes (a checked
// package counts whole), its speed the download's, its time left what the
// rest takes at that speed; the second bar follows the file being downloaded
// or checked. It ends with kResultNext when the preparation succeeded and
// kResultCancel otherwise.
class DlgDownload : public ServiceProgressDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 152;
    static constexpr int kIdText = 1097;
    static constexpr int kIdProgress = 1095;
    static constexpr int kIdCancel = 1180;
    // Not in the template: what is at work, how far and fast it goes, and
    // the file at work.
    static constexpr int kIdItem = 1098;
    static constexpr int kIdDetail = 1099;
    static constexpr int kIdFileProgress = 1096;

    // `packages`: the run's requests; those with order None
    // (nothing to do) are left out.
    DlgDownload(AppContext& context, std::shared_ptr<updaterlib::UpdaterService> service,
                ServiceEvents& events, const std::vector<updaterlib::PackageRequest>& packages,
                QWidget* parent = nullptr);

    const std::vector<updaterlib::PackageRequest>& Packages() const { return m_packages; }

protected:
    void OnInitDialog() override;
    void OnFirstShow() override;
    void StartCommand() override;
    std::pair<uint64_t, uint64_t> Bytes(const ProgressReport& report) override;
    QString ProgressText() const override { return m_text; }
    bool EndsOn(updaterlib::TaskKind kind, updaterlib::UpdaterResult code) const override;

private:
    std::vector<updaterlib::PackageRequest> m_packages;
    QString m_text;
};

} // namespace wizard
