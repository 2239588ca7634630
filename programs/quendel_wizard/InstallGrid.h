#pragma once

#include "quendel_wizard/PackageTreeModel.h"
#include "updaterlib/EngineValues.h"

#include <QString>
#include <QStringList>
#include <QTreeView>
#include <cstdint>
#include <vector>

class QLabel;

namespace wizard {

// The package tree of the install and update pages: a view over a
// PackageTreeModel (package groups with their sub-groups and packages, a
// check box on every row, the size of each package, a state image on each
// package row), which also keeps the user's choice and its sums (see there).
// The size labels show the sums, and the action button is enabled while
// something is ticked, the service is idle and the page can act. Every row
// carries its whole name and description, and what its image means, as a
// tooltip; screen readers get the list's name, each row's box and its state
// in words.
//
// Threads: the user-interface thread only.
class InstallGrid : public QTreeView
{
    Q_OBJECT

public:
    using Model = PackageTreeModel::Model;
    using Models = PackageTreeModel::Models;
    using RowState = PackageTreeModel::RowState;

    static constexpr int kNameWidth = 360;
    static constexpr int kSizeWidth = 70;

    // Item data roles and row kinds of the model.
    static constexpr int kRolePackageId = PackageTreeModel::kRolePackageId;
    static constexpr int kRoleLocked = PackageTreeModel::kRoleLocked;
    static constexpr int kRoleKind = PackageTreeModel::kRoleKind;
    static constexpr int kRoleState = PackageTreeModel::kRoleState;
    static constexpr int kRoleChooseOne = PackageTreeModel::kRoleChooseOne;
    static constexpr int kRowGroup = PackageTreeModel::kRowGroup;
    static constexpr int kRowPackage = PackageTreeModel::kRowPackage;
    static constexpr RowState kStateNone = PackageTreeModel::kStateNone;
    static constexpr RowState kStateInstalled = PackageTreeModel::kStateInstalled;
    static constexpr RowState kStatePrepared = PackageTreeModel::kStatePrepared;
    static constexpr RowState kStateMandatory = PackageTreeModel::kStateMandatory;

    explicit InstallGrid(QWidget* parent = nullptr);

    PackageTreeModel* Packages() const { return m_model; }

    void SetUninstallMode(bool uninstall) { m_model->SetUninstallMode(uninstall); }
    bool UninstallMode() const { return m_model->UninstallMode(); }
    // The labels of the selected size and of the size change (either may be
    // null), with the texts that precede the sizes: the space needed, and
    // the space freed, which the change label shows instead when the
    // selection frees more than it takes (and always in uninstall mode).
    void SetSizeLabels(QLabel* selected, const QString& selectedPrefix, QLabel* change,
                       const QString& changePrefix, const QString& freedPrefix = {});
    void SetActionButton(QWidget* button) { m_button = button; }
    // Whether the service is idle; the action button waits for it.
    void SetEnabledState(bool enabled);
    bool EnabledState() const { return m_enabled; }
    // Whether the page can act at all (its memory card is there); the
    // action button waits for it too, while the ticks may still change.
    void SetActionAllowed(bool allowed);

    // Rebuilds the tree from the models, ticks what the mode ticks at first
    // and updates the labels.
    void Build(const Models& models);
    void Clear();
    // The rows at the top level (the groups shown).
    int GroupCount() const { return m_model->rowCount(); }

    std::vector<updaterlib::PackageRequest> Requests() const { return m_model->Requests(); }
    void Restore(const std::vector<updaterlib::PackageRequest>& requests) { m_model->Restore(requests); }
    QStringList SelectedNames() const { return m_model->SelectedNames(); }
    bool SelectionHasMandatory() const { return m_model->SelectionHasMandatory(); }
    uint64_t SelectedSize() const { return m_model->SelectedSize(); }
    uint64_t OffsetSize() const { return m_model->OffsetSize(); }
    // What the selection needs on the target; 0 when it frees more than it takes.
    uint64_t RequiredSize() const;

    // The rows of a package, under every group that lists it.
    std::vector<QModelIndex> PackageRows(int packageId) const { return m_model->PackageRows(packageId); }

    // "12.34 MB" or, beyond 1024 MB, "1.21 GB", after `prefix` and a space.
    static QString SizeText(const QString& prefix, double bytes);

private:
    void _UpdateLabels();

    PackageTreeModel* m_model;
    bool m_enabled = false;
    bool m_actionAllowed = true;
    QLabel* m_selectedLabel = nullptr;
    QLabel* m_changeLabel = nullptr;
    QString m_selectedPrefix;
    QString m_changePrefix;
    QString m_freedPrefix;
    QWidget* m_button = nullptr;
};

} // namespace wizard
