#pragma once

#include "updaterlib/EngineValues.h"

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QLabel;

namespace melcoralib::graphic {
class AbstractDataAdapter;
}

namespace wizard {

// The package tree of the install and update pages: package groups with
// their sub-groups and packages, a check box on every row and the size of
// each package. In install mode a ticked package is one to install, in
// uninstall mode one to remove. A mandatory package is locked ticked; a
// package listed under several groups is ticked or cleared on all its rows
// at once. A group's box shows whether all, some or none of the packages
// below it are ticked, and ticking or clearing it does the same to all of
// them (locked ones keep their tick); in install mode a group that asks for
// one of its packages ("required" one, such as the voices) keeps at most one
// ticked. Two running sums follow the ticks: the size of what is selected
// and the size it frees (installed versions replaced, or packages removed);
// the size labels show them and the action button is enabled while
// something is ticked and the service is idle. Every row carries its whole
// name and description as a tooltip, for names the column cuts short.
//
// Threads: the user-interface thread only.
class InstallGrid : public QTreeWidget
{
    Q_OBJECT

public:
    using Model = std::shared_ptr<melcoralib::graphic::AbstractDataAdapter>;
    // The group model of a parent group (-1: the top level) and the package
    // model of a group, in the grid's mode.
    struct Models
    {
        std::function<Model(int parentId)> groups;
        std::function<Model(int groupId)> packages;
    };

    static constexpr int kNameWidth = 360;
    static constexpr int kSizeWidth = 70;

    explicit InstallGrid(QWidget* parent = nullptr);

    void SetUninstallMode(bool uninstall) { m_uninstall = uninstall; }
    bool UninstallMode() const { return m_uninstall; }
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

    // (package id, requested order) of every package listed, by id.
    std::vector<updaterlib::PackageRequest> Requests() const;
    // Ticks again what `requests` (an earlier Requests()) asked for, on the
    // packages still listed and not locked; the others stay as built.
    void Restore(const std::vector<updaterlib::PackageRequest>& requests);
    // The names of the packages with an order other than "none", in row order.
    QStringList SelectedNames() const;
    // Whether a mandatory package or the application is among them.
    bool SelectionHasMandatory() const;
    // How much wider the grid must be to show every name whole; 0 when it is wide enough.
    int WidthShortfall() const;
    uint64_t SelectedSize() const { return m_selectedSize; }
    uint64_t OffsetSize() const { return m_offsetSize; }
    // What the selection needs on the target; 0 when it frees more than it takes.
    uint64_t RequiredSize() const;

    // The rows of a package, under every group that lists it.
    std::vector<QTreeWidgetItem*> PackageRows(int packageId) const;

    // Item data roles.
    static constexpr int kRolePackageId = Qt::UserRole;
    static constexpr int kRoleLocked = Qt::UserRole + 1;
    static constexpr int kRoleKind = Qt::UserRole + 2;      // kRowGroup or kRowPackage
    static constexpr int kRoleState = Qt::UserRole + 3;     // a package row's RowState
    static constexpr int kRoleChooseOne = Qt::UserRole + 4; // a group row: at most one package
    static constexpr int kRowGroup = 1;
    static constexpr int kRowPackage = 2;

    // The state image of a package row.
    enum RowState : int
    {
        kStateNone = 0,
        kStateInstalled = 1,
        kStatePrepared = 2,
        kStateMandatory = 3,
    };

    // "12.34 MB" or, beyond 1024 MB, "1.21 GB", after `prefix` and a space.
    static QString SizeText(const QString& prefix, double bytes);

private:
    struct Entry
    {
        uint64_t size = 0;
        uint64_t oldSize = 0;
        updaterlib::PackageOrder order = updaterlib::PackageOrder::None;
        bool locked = false;
        bool essential = false; // mandatory, or the application itself
    };

    void _AddGroups(const Models& models, const Model& groups, QTreeWidgetItem* parent);
    void _AddPackages(const melcoralib::graphic::AbstractDataAdapter& packages, QTreeWidgetItem* parent);
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void _OnGroupClicked(QTreeWidgetItem* group);
    // The package rows below `group`, at any depth.
    std::vector<QTreeWidgetItem*> _PackagesBelow(QTreeWidgetItem* group) const;
    // Ticks or clears a package on all its rows; locked packages are left alone.
    void _SetTick(int packageId, bool ticked);
    // In a group that asks for one package, clears the others of `row`'s group.
    void _KeepOneTicked(QTreeWidgetItem* row);
    // Each group's box from the packages below it.
    void _UpdateGroupStates();
    Qt::CheckState _UpdateGroupState(QTreeWidgetItem* group);
    void _UpdateLabels();

    bool m_uninstall = false;
    bool m_enabled = false;
    bool m_actionAllowed = true;
    bool m_updating = false; // the grid itself changes check states
    std::map<int, Entry> m_entries;
    std::multimap<int, QTreeWidgetItem*> m_rows;
    uint64_t m_selectedSize = 0;
    uint64_t m_offsetSize = 0;
    QLabel* m_selectedLabel = nullptr;
    QLabel* m_changeLabel = nullptr;
    QString m_selectedPrefix;
    QString m_changePrefix;
    QString m_freedPrefix;
    QWidget* m_button = nullptr;
};

} // namespace wizard
