#pragma once

#include "updaterlib/EngineValues.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace melcoralib::graphic {
class AbstractDataAdapter;
}

namespace wizard {

// The package tree of the install and update pages as an item model: package
// groups with their sub-groups and packages, read once from the engine's
// group and package models into a compact table of rows, so that a catalogue
// of ten thousand packages costs a few megabytes and the view draws only the
// rows it shows. Groups come in natural order of their names ("Map 2" before
// "Map 10"), packages in the order their model gives.
//
// The model keeps the user's choice: per package the order asked for (in
// install mode a ticked package is one to install, in uninstall mode one to
// remove), and two running sums, the size of what is selected and the size
// it frees (installed versions replaced, or packages removed). A mandatory
// package is locked ticked; a package listed under several groups is ticked
// or cleared on all its rows at once. A group's box shows whether all, some
// or none of the packages below it are ticked, and setting it does the same
// to all of them (locked ones keep their tick); in install mode a group that
// asks for one of its packages keeps at most one ticked.
//
// Threads: the user-interface thread only.
class PackageTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using Model = std::shared_ptr<melcoralib::graphic::AbstractDataAdapter>;
    // The group model of a parent group (-1: the top level) and the package
    // model of a group, in the tree's mode.
    struct Models
    {
        std::function<Model(int parentId)> groups;
        std::function<Model(int groupId)> packages;
    };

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

    explicit PackageTreeModel(QObject* parent = nullptr);

    void SetHeaders(const QString& name, const QString& size);
    void SetUninstallMode(bool uninstall) { m_uninstall = uninstall; }
    bool UninstallMode() const { return m_uninstall; }

    // Reads the tree from the models and ticks what the mode ticks at first.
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
    bool AnythingSelected() const;
    uint64_t SelectedSize() const { return m_selectedSize; }
    uint64_t OffsetSize() const { return m_offsetSize; }

    // The rows of a package, under every group that lists it.
    std::vector<QModelIndex> PackageRows(int packageId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The words for a row state, for its tooltip and for screen readers;
    // empty for none.
    static QString StateText(RowState state, bool update);

Q_SIGNALS:
    // A tick changed, and with it the sums.
    void TicksChanged();

private:
    struct Node
    {
        int parent = -1; // the node above; -1 for a top-level row
        int row = 0;     // its row under its parent
        int id = 0;      // the package's id, or the group's
        uint8_t kind = kRowGroup;
        uint8_t state = kStateNone;    // a package row's RowState
        uint8_t check = Qt::Unchecked; // a group row's box, from the packages below
        bool chooseOne = false;        // a group that asks for one of its packages
        bool update = false;           // a package that replaces an installed version
        QString name;
        QString description;
        std::vector<int> children; // group rows only
    };
    struct Entry
    {
        uint64_t size = 0;
        uint64_t oldSize = 0;
        updaterlib::PackageOrder order = updaterlib::PackageOrder::None;
        bool locked = false;
        bool essential = false; // mandatory, or the application itself
    };

    void _AddGroups(const Models& models, const Model& groups, int parent);
    void _AddPackages(const melcoralib::graphic::AbstractDataAdapter& packages, int parent);
    int _NewNode(int parent, Node node);
    const Node* _Node(const QModelIndex& index) const;
    const Entry* _Entry(const Node& node) const;
    QModelIndex _IndexOf(int node, int column = 0) const;
    bool _IsTicked(const Node& node) const;
    // Ticks or clears a package on all its rows; locked packages are left alone.
    void _SetTick(int packageId, bool ticked);
    void _OnGroupSet(int group);
    // In a group that asks for one package, clears the others of `row`'s group.
    void _KeepOneTicked(int row);
    // The package rows below `group`, at any depth.
    void _PackagesBelow(int group, std::vector<int>& rows) const;
    // Each group's box from the packages below it.
    void _UpdateGroupStates();
    Qt::CheckState _UpdateGroupState(int group);
    // Tells the view about the rows whose boxes changed, and the listeners about the sums.
    void _Changed();

    QString m_nameHeader;
    QString m_sizeHeader;
    bool m_uninstall = false;
    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    std::map<int, Entry> m_entries;
    std::multimap<int, int> m_rows; // package id → its rows' nodes
    std::vector<int> m_dirty;       // nodes whose boxes changed since the last _Changed
    uint64_t m_selectedSize = 0;
    uint64_t m_offsetSize = 0;
};

} // namespace wizard
