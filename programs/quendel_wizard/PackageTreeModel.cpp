/*
 * Builds a two-column tree of package groups and packages from database adapters and keeps the
 * user's ticks. Rows live in the flat vector m_nodes, each with its parent, its row among its
 * siblings and its children as node numbers, and each QModelIndex carries its node number as
 * internal id. A package can appear under several groups: m_rows maps its id to all its rows,
 * while its tick and sizes live once in m_entries. A tick change goes through _SetTick and
 * _KeepOneTicked, which queue changed rows in m_dirty; _UpdateGroupStates then recomputes the
 * group boxes, and _Changed turns the queue into notices.
 */
#include "quendel_wizard/PackageTreeModel.h"

#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/SizeFormat.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageModel.h"

#include <QCollator>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <array>

namespace wizard {
namespace {

using melcoralib::graphic::AbstractDataAdapter;
using updaterlib::GroupModel;
using updaterlib::PackageModel;

// Column 0 holds the name, box and image; column 1 holds the size.
constexpr int kColumns = 2;

// The state images of the package rows, drawn at twice their size so that
// they stay sharp at 200 % scaling. A row without a state gets an empty
// image, so that all package names line up.
QIcon DrawStateIcon(PackageTreeModel::RowState state)
{
    // 16 × 2 = 32 device pixels a side, shown as 16 logical pixels through the device pixel ratio.
    constexpr int kSide = 16;
    constexpr qreal kScale = 2.0;
    QPixmap pixmap(kSide * kScale, kSide * kScale);
    pixmap.setDevicePixelRatio(kScale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Installed draws a filled circle with a tick, prepared a circle with a down arrow, and
    // mandatory a padlock; none leaves the transparent square.
    switch (state) {
    case PackageTreeModel::kStateNone:
        break;
    case PackageTreeModel::kStateInstalled: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x8b, 0x3e));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.5)}));
        break;
    }
    case PackageTreeModel::kStatePrepared: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x6f, 0xc5));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(8, 4), QPointF(8, 11));
        painter.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
        break;
    }
    case PackageTreeModel::kStateMandatory: {
        painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.6));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(5, 8);
        shackle.lineTo(5, 5.5);
        // The arc starts at the left of its rectangle and sweeps clockwise over the top to the
        // right, forming the shackle's bow above the lock's body.
        shackle.arcTo(QRectF(5, 2, 6, 7), 180, -180);
        shackle.lineTo(11, 8);
        painter.drawPath(shackle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc9, 0x8a, 0x1b));
        painter.drawRoundedRect(QRectF(3, 7.5, 10, 7.5), 1.5, 1.5);
        break;
    }
    }
    // Painting is ended before the pixmap goes into the icon, so the icon holds the finished
    // drawing.
    painter.end();
    return QIcon(pixmap);
}

// One image per state, shared by every row that shows it.
const QIcon& StateIcon(int state)
{
    // Made once, on first use. Indexed by the state's number clamped to 0–3, so a number outside
    // that range gets the first or last image.
    static const std::array<QIcon, 4> icons = {
        DrawStateIcon(PackageTreeModel::kStateNone), DrawStateIcon(PackageTreeModel::kStateInstalled),
        DrawStateIcon(PackageTreeModel::kStatePrepared), DrawStateIcon(PackageTreeModel::kStateMandatory)};
    return icons[static_cast<size_t>(std::clamp(state, 0, 3))];
}

// The model's sizes are 32-bit columns of byte counts; read them unsigned.
uint64_t SizeValue(const AbstractDataAdapter& model, int row, int column)
{
    // A size above 2^31 − 1 comes back as a negative int, and going through uint32_t restores it:
    // −1294967296 becomes 3000000000.
    return static_cast<uint32_t>(model.GetIntValue(row, column));
}

QString Text(const AbstractDataAdapter& model, int row, int column)
{
    const char* text = model.GetTextValue(row, column);
    // A null text from the adapter becomes an empty string.
    return text ? QString::fromUtf8(text) : QString();
}

QString WithDescription(const QString& name, const QString& description)
{
    // "Core" with "Base files" gives "Core (Base files)"; without a description the name stays
    // alone.
    return description.isEmpty() ? name : name + " (" + description + ")";
}

} // namespace

PackageTreeModel::PackageTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void PackageTreeModel::SetHeaders(const QString& name, const QString& size)
{
    m_nameHeader = name;
    m_sizeHeader = size;
    // Views are told that the headers of both columns changed.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

QString PackageTreeModel::StateText(RowState state, bool update)
{
    // Joins the state's word and the update word with ", "; a row with no state and no update gets
    // an empty string, which callers use to leave the line out.
    QStringList words;
    switch (state) {
    case kStateInstalled:
        words << LocalText("DLG_TI_STATE_INSTALLED");
        break;
    case kStatePrepared:
        words << LocalText("DLG_TI_STATE_PREPARED");
        break;
    case kStateMandatory:
        words << LocalText("DLG_TI_STATE_LOCKED");
        break;
    case kStateNone:
        break;
    }
    if (update)
        words << LocalText("DLG_TI_STATE_UPDATE");
    return words.join(", ");
}

void PackageTreeModel::Clear()
{
    beginResetModel();
    m_nodes.clear();
    // Returns the nodes' memory too, not only their count.
    m_nodes.shrink_to_fit();
    m_top.clear();
    m_entries.clear();
    m_rows.clear();
    m_dirty.clear();
    m_selectedSize = 0;
    m_offsetSize = 0;
    endResetModel();
}

void PackageTreeModel::Build(const Models& models)
{
    Clear();
    // Clear makes a reset of its own; this second reset wraps the fill, so views read the tree
    // only once it is whole.
    beginResetModel();
    _AddGroups(models, models.groups(-1), -1);
    // Group boxes follow the starting ticks; the rows this queues are then dropped, since the
    // reset already tells views everything.
    _UpdateGroupStates();
    m_dirty.clear();
    endResetModel();
    // Listeners reread sizes and selection after the starting ticks.
    Q_EMIT TicksChanged();
}

int PackageTreeModel::_NewNode(int parent, Node node)
{
    const int index = static_cast<int>(m_nodes.size());
    // `siblings` may point into m_nodes, so it is extended before m_nodes grows and can move; the
    // reverse order would leave the reference dangling.
    std::vector<int>& siblings = parent < 0 ? m_top : m_nodes[static_cast<size_t>(parent)].children;
    node.parent = parent;
    // The node's place among its siblings, which index() and _IndexOf use as its model row.
    node.row = static_cast<int>(siblings.size());
    siblings.push_back(index);
    m_nodes.push_back(std::move(node));
    return index;
}

void PackageTreeModel::_AddGroups(const Models& models, const Model& groups, int parent)
{
    if (!groups)
        return;
    // Natural order of the names in the user's language; the database's
    // order where two names are the same.
    std::vector<int> order(static_cast<size_t>(std::max(groups->GetRowCount(), 0)));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    QCollator collator{QLocale()};
    // Numeric mode sorts "Pack 2" before "Pack 10", and case is ignored.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are read once, so the sort does not query the adapter for each comparison.
    std::vector<QString> names(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        names[i] = Text(*groups, static_cast<int>(i), GroupModel::kGroupName);
    std::stable_sort(order.begin(), order.end(), [&](int one, int other) {
        return collator.compare(names[static_cast<size_t>(one)], names[static_cast<size_t>(other)]) < 0;
    });

    for (const int row : order) {
        const int groupId = groups->GetIntValue(row, GroupModel::kGroupId);
        const Model packages = models.packages(groupId);
        // "children_count" counts exactly the groups the sub-group model would
        // list, so a group without any is not asked: that query scans every
        // group and is most of the time a large tree takes to build.
        const Model subGroups =
            groups->GetIntValue(row, GroupModel::kChildrenCount) > 0 ? models.groups(groupId) : nullptr;
        const bool noPackages = !packages || packages->GetRowCount() == 0;
        const bool noSubGroups = !subGroups || subGroups->GetRowCount() == 0;
        // A group with neither packages nor sub-groups gets no row.
        if (noPackages && noSubGroups)
            continue;

        Node group;
        group.kind = kRowGroup;
        group.id = groupId;
        group.name = names[static_cast<size_t>(row)];
        group.description = Text(*groups, row, GroupModel::kDescription);
        // Only a kRequired value of exactly 1 makes a choose-one group.
        group.chooseOne = groups->GetIntValue(row, GroupModel::kRequired) == 1;
        // The group's node is made before its contents, so its sub-groups come first under it and
        // its packages after; node numbers thus run depth-first in row order.
        const int node = _NewNode(parent, std::move(group));
        _AddGroups(models, subGroups, node);
        if (packages)
            _AddPackages(*packages, node);
    }
}

void PackageTreeModel::_AddPackages(const AbstractDataAdapter& packages, int parent)
{
    for (int row = 0; row < packages.GetRowCount(); ++row) {
        const int id = packages.GetIntValue(row, PackageModel::kId);
        const bool mandatory = packages.GetIntValue(row, PackageModel::kMandatory) != 0;
        // The adapter hands out the stored numbers.
        const auto status =
            static_cast<updaterlib::PackageStatus>(packages.GetIntValue(row, PackageModel::kStatus));
        const auto order =
            static_cast<updaterlib::PackageOrder>(packages.GetIntValue(row, PackageModel::kOperation));
        const int type = packages.GetIntValue(row, PackageModel::kType);
        // What a failed or stopped run was to install keeps its tick: its
        // downloads wait for the next run.
        const bool leftByRun = status == updaterlib::PackageStatus::Preparing
                               || status == updaterlib::PackageStatus::Prepared
                               || order == updaterlib::PackageOrder::Install;
        // In uninstall mode nothing starts ticked; otherwise mandatory packages, what a run left,
        // skins and localizations do.
        const bool ticked = !m_uninstall
                            && (mandatory || leftByRun || type == updaterlib::PackageTypeSkin
                                || type == updaterlib::PackageTypeLocalization);
        // Locked only when installing; an uninstall lets mandatory packages be ticked for
        // deletion.
        const bool locked = !m_uninstall && mandatory;

        Node node;
        node.kind = kRowPackage;
        node.id = id;
        node.name = Text(packages, row, PackageModel::kName);
        node.description = Text(packages, row, PackageModel::kDescription);
        // For the image, installed wins over prepared, and either wins over mandatory.
        if (status == updaterlib::PackageStatus::Installed)
            node.state = kStateInstalled;
        else if (status == updaterlib::PackageStatus::Prepared
                 || status == updaterlib::PackageStatus::Preparing)
            node.state = kStatePrepared;
        else if (mandatory)
            node.state = kStateMandatory;
        // A positive old id marks an update; an uninstall shows none.
        node.update = !m_uninstall && packages.GetIntValue(row, PackageModel::kOldId) > 0;
        // Every row is recorded, so a package under several groups has several entries here.
        m_rows.emplace(id, _NewNode(parent, std::move(node)));

        // The entry is made only at the first row of a package id. Later rows of that id share it
        // and are not read for sizes or flags, so each package counts once in the sums.
        auto [entry, added] = m_entries.try_emplace(id);
        if (added) {
            entry->second.size = SizeValue(packages, row, PackageModel::kSize);
            entry->second.oldSize = SizeValue(packages, row, PackageModel::kOldSize);
            entry->second.locked = locked;
            entry->second.essential = mandatory || type == updaterlib::PackageTypeApplication;
            if (ticked) {
                entry->second.order = updaterlib::PackageOrder::Install;
                // Starting ticks add the new size to m_selectedSize and the replaced size to
                // m_offsetSize, as _SetTick does.
                m_selectedSize += entry->second.size;
                m_offsetSize += entry->second.oldSize;
            }
        }
    }
}

const PackageTreeModel::Node* PackageTreeModel::_Node(const QModelIndex& index) const
{
    // An index of another model, or a node number out of range, gives nullptr, which every caller
    // answers with nothing.
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    return &m_nodes[index.internalId()];
}

const PackageTreeModel::Entry* PackageTreeModel::_Entry(const Node& node) const
{
    if (node.kind != kRowPackage)
        return nullptr;
    const auto found = m_entries.find(node.id);
    return found == m_entries.end() ? nullptr : &found->second;
}

bool PackageTreeModel::_IsTicked(const Node& node) const
{
    const Entry* entry = _Entry(node);
    // Ticked means any order but None: Install, or Delete when uninstalling.
    return entry && entry->order != updaterlib::PackageOrder::None;
}

QModelIndex PackageTreeModel::_IndexOf(int node, int column) const
{
    return createIndex(m_nodes[static_cast<size_t>(node)].row, column, static_cast<quintptr>(node));
}

QModelIndex PackageTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= kColumns || row < 0)
        return {};
    const std::vector<int>* siblings = &m_top;
    if (parent.isValid()) {
        const Node* above = _Node(parent);
        // Only column 0 has children; a column-1 index as parent gives nothing.
        if (!above || parent.column() != 0)
            return {};
        siblings = &above->children;
    }
    if (static_cast<size_t>(row) >= siblings->size())
        return {};
    return _IndexOf((*siblings)[static_cast<size_t>(row)], column);
}

QModelIndex PackageTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = _Node(child);
    if (!node || node->parent < 0)
        return {};
    return _IndexOf(node->parent);
}

int PackageTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_top.size());
    const Node* node = _Node(parent);
    return node && parent.column() == 0 ? static_cast<int>(node->children.size()) : 0;
}

int PackageTreeModel::columnCount(const QModelIndex&) const
{
    return kColumns;
}

Qt::ItemFlags PackageTreeModel::flags(const QModelIndex& index) const
{
    const Node* node = _Node(index);
    if (!node)
        return Qt::NoItemFlags;
    // Group rows can be ticked but not selected; locked packages can be selected but not ticked by
    // the user.
    if (node->kind == kRowGroup)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    const Entry* entry = _Entry(*node);
    if (entry && entry->locked)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant PackageTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? m_nameHeader : (section == 1 ? m_sizeHeader : QVariant());
}

QVariant PackageTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = _Node(index);
    if (!node)
        return {};
    const bool package = node->kind == kRowPackage;
    const Entry* entry = _Entry(*node);
    // The size column shows a size only for package rows, since groups have no entry; its
    // alignment is given for every row.
    if (index.column() == 1) {
        if (role == Qt::DisplayRole && entry)
            return FormatSize(entry->size);
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return WithDescription(node->name, node->description);
    case Qt::ToolTipRole: {
        // The whole name, for names the column cuts short, and what the row's image means.
        QStringList lines{node->name};
        if (!node->description.isEmpty())
            lines << node->description;
        if (const QString state = StateText(static_cast<RowState>(node->state), node->update);
            !state.isEmpty())
            lines << state;
        return lines.join('\n');
    }
    case Qt::AccessibleDescriptionRole:
        if (!package)
            return {};
        return StateText(static_cast<RowState>(node->state), node->update);
    case Qt::DecorationRole:
        return package ? QVariant(StateIcon(node->state)) : QVariant();
    case Qt::CheckStateRole:
        // Packages answer from their entry, groups from the tri-state kept by _UpdateGroupState.
        return static_cast<int>(package ? (_IsTicked(*node) ? Qt::Checked : Qt::Unchecked)
                                        : static_cast<Qt::CheckState>(node->check));
    case kRolePackageId:
        return package ? QVariant(node->id) : QVariant();
    case kRoleLocked:
        return entry && entry->locked;
    case kRoleKind:
        return static_cast<int>(node->kind);
    case kRoleState:
        return package ? QVariant(static_cast<int>(node->state)) : QVariant();
    case kRoleChooseOne:
        return node->chooseOne;
    default:
        return {};
    }
}

bool PackageTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Node* node = _Node(index);
    // Only the check box in column 0 can be changed.
    if (!node || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    const auto wanted = static_cast<Qt::CheckState>(value.toInt());
    const int at = static_cast<int>(index.internalId());
    if (node->kind == kRowGroup) {
        // Setting a group to the state it already shows changes nothing but still reports success.
        if (wanted == static_cast<Qt::CheckState>(node->check))
            return true;
        // The value asked for is not used further: _OnGroupSet decides from the box's present
        // state.
        _OnGroupSet(at);
    } else {
        const Entry* entry = _Entry(*node);
        // Locked packages refuse the change, so the view keeps their tick.
        if (!entry || entry->locked)
            return false;
        // Any value but Unchecked ticks, PartiallyChecked included.
        const bool ticked = wanted != Qt::Unchecked;
        _SetTick(node->id, ticked);
        // Only a tick can break a choose-one group's rule; an untick leaves it kept.
        if (ticked)
            _KeepOneTicked(at);
    }
    // Group boxes are recomputed before the notices, so the queue also holds the groups whose box
    // changed.
    _UpdateGroupStates();
    _Changed();
    return true;
}

void PackageTreeModel::_OnGroupSet(int group)
{
    // What the box shows now decides, as a click on it would.
    const auto before = static_cast<Qt::CheckState>(m_nodes[static_cast<size_t>(group)].check);
    std::vector<int> packages;
    _PackagesBelow(group, packages);
    // The choose-one rule applies only while installing; in uninstall mode such a group acts as
    // any other.
    if (!m_uninstall && m_nodes[static_cast<size_t>(group)].chooseOne) {
        // Choosing one: a group with nothing chosen takes its first package,
        // one with a choice loses it.
        if (before == Qt::Unchecked) {
            // The first unlocked package in depth-first order is ticked and the others of its
            // choose-one groups unticked; when every package below is locked, nothing changes.
            for (const int row : packages) {
                const Entry* entry = _Entry(m_nodes[static_cast<size_t>(row)]);
                if (entry && !entry->locked) {
                    _SetTick(m_nodes[static_cast<size_t>(row)].id, true);
                    _KeepOneTicked(row);
                    break;
                }
            }
        } else {
            // Locked packages keep their tick, since _SetTick skips them.
            for (const int row : packages)
                _SetTick(m_nodes[static_cast<size_t>(row)].id, false);
        }
    } else {
        // A ticked group unticks every package below it, while an unticked or part-ticked one
        // ticks them all; locked packages stay as they are.
        const bool tick = before != Qt::Checked;
        for (const int row : packages)
            _SetTick(m_nodes[static_cast<size_t>(row)].id, tick);
    }
}

void PackageTreeModel::_PackagesBelow(int group, std::vector<int>& rows) const
{
    // Collects packages at every depth, in row order, appending to `rows`.
    for (const int child : m_nodes[static_cast<size_t>(group)].children) {
        if (m_nodes[static_cast<size_t>(child)].kind == kRowPackage)
            rows.push_back(child);
        else
            _PackagesBelow(child, rows);
    }
}

void PackageTreeModel::_SetTick(int packageId, bool ticked)
{
    const auto found = m_entries.find(packageId);
    // Unknown ids and locked packages are left alone.
    if (found == m_entries.end() || found->second.locked)
        return;
    Entry& entry = found->second;
    const updaterlib::PackageOrder order =
        !ticked ? updaterlib::PackageOrder::None
                : (m_uninstall ? updaterlib::PackageOrder::Delete : updaterlib::PackageOrder::Install);
    // Asking for the order already set changes nothing, which keeps the sums from counting a
    // package twice.
    if (order == entry.order)
        return;
    // When uninstalling, m_offsetSize sums the sizes to be freed; when installing, m_selectedSize
    // sums the new sizes and m_offsetSize the sizes they replace. Ticking a package of size 5 with
    // old size 3 adds 5 and 3; unticking it takes both off again.
    if (m_uninstall) {
        if (ticked)
            m_offsetSize += entry.size;
        else
            m_offsetSize -= entry.size;
    } else if (ticked) {
        m_selectedSize += entry.size;
        m_offsetSize += entry.oldSize;
    } else {
        m_selectedSize -= entry.size;
        m_offsetSize -= entry.oldSize;
    }
    entry.order = order;
    // Every row showing the package is queued, since the box changes in all of them.
    const auto [first, last] = m_rows.equal_range(packageId);
    for (auto row = first; row != last; ++row)
        m_dirty.push_back(row->second);
}

void PackageTreeModel::_KeepOneTicked(int row)
{
    // Uninstalling has no choose-one rule.
    if (m_uninstall)
        return;
    const int id = m_nodes[static_cast<size_t>(row)].id;
    const auto [first, last] = m_rows.equal_range(id);
    for (auto it = first; it != last; ++it) {
        // Only each row's direct parent is checked for the rule. Under such a group every other
        // package below, nested ones included, is unticked, while rows of the same id are spared.
        const int group = m_nodes[static_cast<size_t>(it->second)].parent;
        if (group < 0 || !m_nodes[static_cast<size_t>(group)].chooseOne)
            continue;
        std::vector<int> others;
        _PackagesBelow(group, others);
        for (const int other : others)
            if (m_nodes[static_cast<size_t>(other)].id != id)
                _SetTick(m_nodes[static_cast<size_t>(other)].id, false);
    }
}

void PackageTreeModel::_UpdateGroupStates()
{
    // Starts at the top level; _UpdateGroupState descends by itself, so nested groups are reached
    // through their parents.
    for (const int group : m_top)
        if (m_nodes[static_cast<size_t>(group)].kind == kRowGroup)
            _UpdateGroupState(group);
}

Qt::CheckState PackageTreeModel::_UpdateGroupState(int group)
{
    bool any = false;
    bool all = true;
    for (const int child : m_nodes[static_cast<size_t>(group)].children) {
        const Node& node = m_nodes[static_cast<size_t>(child)];
        const Qt::CheckState state = node.kind == kRowGroup ? _UpdateGroupState(child)
                                                            : (_IsTicked(node) ? Qt::Checked : Qt::Unchecked);
        any = any || state != Qt::Unchecked;
        all = all && state == Qt::Checked;
    }
    // Children Checked and Unchecked give PartiallyChecked, and a part-ticked sub-group makes its
    // parent part-ticked too; a group without children is Unchecked.
    const Qt::CheckState state = !any ? Qt::Unchecked : (all ? Qt::Checked : Qt::PartiallyChecked);
    Node& node = m_nodes[static_cast<size_t>(group)];
    // Only a group whose box actually changes is queued.
    if (node.check != state) {
        node.check = static_cast<uint8_t>(state);
        m_dirty.push_back(group);
    }
    return state;
}

void PackageTreeModel::_Changed()
{
    // One notice per parent, over the span of its rows that changed.
    std::map<int, std::pair<int, int>> spans;
    for (const int node : m_dirty) {
        const Node& changed = m_nodes[static_cast<size_t>(node)];
        // Rows are gathered by parent, because a dataChanged span must share one parent: rows 2
        // and 5 under one parent give one notice for rows 2 to 5, with the unchanged rows between
        // them included. Duplicates in the queue do no harm.
        auto [span, added] = spans.try_emplace(changed.parent, changed.row, changed.row);
        if (!added) {
            span->second.first = std::min(span->second.first, changed.row);
            span->second.second = std::max(span->second.second, changed.row);
        }
    }
    // The queue is emptied before the signals are sent.
    m_dirty.clear();
    const QList<int> roles{Qt::CheckStateRole};
    for (const auto& [parent, span] : spans) {
        const QModelIndex above = parent < 0 ? QModelIndex() : _IndexOf(parent);
        // Only column 0 and the check-state role are reported; TicksChanged then tells listeners
        // about sums and selection.
        Q_EMIT dataChanged(index(span.first, 0, above), index(span.second, 0, above), roles);
    }
    Q_EMIT TicksChanged();
}

std::vector<updaterlib::PackageRequest> PackageTreeModel::Requests() const
{
    std::vector<updaterlib::PackageRequest> requests;
    requests.reserve(m_entries.size());
    // Every known package is listed, untouched ones with PackageOrder::None.
    for (const auto& [id, entry] : m_entries)
        requests.push_back({id, entry.order});
    return requests;
}

void PackageTreeModel::Restore(const std::vector<updaterlib::PackageRequest>& requests)
{
    // Ids no longer in the tree are skipped, _SetTick leaves locked packages as they are, and
    // packages not named keep their present tick.
    for (const updaterlib::PackageRequest& request : requests)
        if (m_entries.count(request.id))
            _SetTick(request.id, request.order != updaterlib::PackageOrder::None);
    _UpdateGroupStates();
    _Changed();
}

QStringList PackageTreeModel::SelectedNames() const
{
    QStringList names;
    // The nodes were made in row order, depth first.
    for (const Node& node : m_nodes) {
        if (!_IsTicked(node))
            continue;
        const QString name = WithDescription(node.name, node.description);
        // A package shown under several groups is named once; two packages with the same name and
        // description also give a single line.
        if (!names.contains(name))
            names << name;
    }
    return names;
}

bool PackageTreeModel::SelectionHasMandatory() const
{
    for (const auto& [id, entry] : m_entries)
        if (entry.order != updaterlib::PackageOrder::None && entry.essential)
            return true;
    return false;
}

bool PackageTreeModel::AnythingSelected() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& entry) {
        return entry.second.order != updaterlib::PackageOrder::None;
    });
}

std::vector<QModelIndex> PackageTreeModel::PackageRows(int packageId) const
{
    std::vector<QModelIndex> rows;
    // One index per row showing the package; empty when the id is unknown.
    const auto [first, last] = m_rows.equal_range(packageId);
    for (auto row = first; row != last; ++row)
        rows.push_back(_IndexOf(row->second));
    return rows;
}

} // namespace wizard
