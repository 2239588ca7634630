#include "quendel_wizard/InstallGrid.h"

#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/SizeFormat.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

namespace wizard {
namespace {

using melcoralib::graphic::AbstractDataAdapter;
using updaterlib::GroupModel;
using updaterlib::PackageModel;

// A group row's check state as the grid last set it, which a click on its
// box has already changed by the time the grid hears of it.
constexpr int kRoleGroupState = Qt::UserRole + 5;

// The state images of the package rows, drawn at twice their size so that
// they stay sharp at 200 % scaling. A row without a state gets an empty
// image, so that all package names line up.
QIcon StateIcon(InstallGrid::RowState state)
{
    constexpr int kSide = 16;
    constexpr qreal kScale = 2.0;
    QPixmap pixmap(kSide * kScale, kSide * kScale);
    pixmap.setDevicePixelRatio(kScale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case InstallGrid::kStateNone:
        break;
    case InstallGrid::kStateInstalled: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x8b, 0x3e));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.5)}));
        break;
    }
    case InstallGrid::kStatePrepared: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x6f, 0xc5));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(8, 4), QPointF(8, 11));
        painter.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
        break;
    }
    case InstallGrid::kStateMandatory: {
        painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.6));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(5, 8);
        shackle.lineTo(5, 5.5);
        shackle.arcTo(QRectF(5, 2, 6, 7), 180, -180);
        shackle.lineTo(11, 8);
        painter.drawPath(shackle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc9, 0x8a, 0x1b));
        painter.drawRoundedRect(QRectF(3, 7.5, 10, 7.5), 1.5, 1.5);
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

// The model's sizes are 32-bit columns of byte counts; read them unsigned.
uint64_t SizeValue(const AbstractDataAdapter& model, int row, int column)
{
    return static_cast<uint32_t>(model.GetIntValue(row, column));
}

QString Text(const AbstractDataAdapter& model, int row, int column)
{
    const char* text = model.GetTextValue(row, column);
    return text ? QString::fromUtf8(text) : QString();
}

QString WithDescription(const QString& name, const QString& description)
{
    return description.isEmpty() ? name : name + " (" + description + ")";
}

QString Tooltip(const QString& name, const QString& description)
{
    return description.isEmpty() ? name : name + "\n" + description;
}

} // namespace

InstallGrid::InstallGrid(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({LocalText("DLG_TI_PACK_NAME"), LocalText("DLG_TI_PACK_SIZE")});
    setColumnWidth(0, kNameWidth);
    setColumnWidth(1, kSizeWidth);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemChanged, this, &InstallGrid::OnItemChanged);
}

QString InstallGrid::SizeText(const QString& prefix, double bytes)
{
    return prefix + " " + FormatSize(bytes);
}

void InstallGrid::SetSizeLabels(QLabel* selected, const QString& selectedPrefix, QLabel* change,
                                const QString& changePrefix, const QString& freedPrefix)
{
    m_selectedLabel = selected;
    m_selectedPrefix = selectedPrefix;
    m_changeLabel = change;
    m_changePrefix = changePrefix;
    m_freedPrefix = freedPrefix;
    _UpdateLabels();
}

void InstallGrid::SetEnabledState(bool enabled)
{
    m_enabled = enabled;
    setEnabled(enabled);
    _UpdateLabels();
}

void InstallGrid::SetActionAllowed(bool allowed)
{
    m_actionAllowed = allowed;
    _UpdateLabels();
}

void InstallGrid::Clear()
{
    m_updating = true;
    clear();
    m_updating = false;
    m_entries.clear();
    m_rows.clear();
    m_selectedSize = 0;
    m_offsetSize = 0;
    _UpdateLabels();
}

void InstallGrid::Build(const Models& models)
{
    Clear();
    setUpdatesEnabled(false);
    m_updating = true;
    _AddGroups(models, models.groups(-1), nullptr);
    m_updating = false;
    _UpdateGroupStates();
    expandAll();
    setUpdatesEnabled(true);
    _UpdateLabels();
}

void InstallGrid::_AddGroups(const Models& models, const Model& groups, QTreeWidgetItem* parent)
{
    if (!groups)
        return;
    for (int row = 0; row < groups->GetRowCount(); ++row) {
        const int groupId = groups->GetIntValue(row, GroupModel::kGroupId);
        const Model packages = models.packages(groupId);
        // "children_count" counts exactly the groups the sub-group model would
        // list, so a group without any is not asked: that query scans every
        // group and is most of the time a large tree takes to build.
        const Model subGroups =
            groups->GetIntValue(row, GroupModel::kChildrenCount) > 0 ? models.groups(groupId) : nullptr;
        const bool noPackages = !packages || packages->GetRowCount() == 0;
        const bool noSubGroups = !subGroups || subGroups->GetRowCount() == 0;
        if (noPackages && noSubGroups)
            continue;

        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        const QString name = Text(*groups, row, GroupModel::kGroupName);
        const QString description = Text(*groups, row, GroupModel::kDescription);
        item->setText(0, WithDescription(name, description));
        item->setToolTip(0, Tooltip(name, description));
        item->setData(0, kRoleKind, kRowGroup);
        item->setData(0, kRoleChooseOne, groups->GetIntValue(row, GroupModel::kRequired) == 1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        _AddGroups(models, subGroups, item);
        if (packages)
            _AddPackages(*packages, item);
    }
}

void InstallGrid::_AddPackages(const AbstractDataAdapter& packages, QTreeWidgetItem* parent)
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
        const uint64_t size = SizeValue(packages, row, PackageModel::kSize);
        // What a failed or stopped run was to install keeps its tick: its
        // downloads wait for the next run.
        const bool leftByRun = status == updaterlib::PackageStatus::Preparing
                               || status == updaterlib::PackageStatus::Prepared
                               || order == updaterlib::PackageOrder::Install;
        const bool ticked = !m_uninstall
                            && (mandatory || leftByRun || type == updaterlib::PackageTypeSkin
                                || type == updaterlib::PackageTypeLocalization);
        const bool locked = !m_uninstall && mandatory;

        auto* item = new QTreeWidgetItem(parent);
        const QString name = Text(packages, row, PackageModel::kName);
        const QString description = Text(packages, row, PackageModel::kDescription);
        item->setText(0, WithDescription(name, description));
        item->setToolTip(0, Tooltip(name, description));
        item->setText(1, FormatSize(size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kRolePackageId, id);
        item->setData(0, kRoleKind, kRowPackage);
        item->setData(0, kRoleLocked, locked);
        item->setFlags(locked ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);

        RowState state = kStateNone;
        if (status == updaterlib::PackageStatus::Installed)
            state = kStateInstalled;
        else if (status == updaterlib::PackageStatus::Prepared
                 || status == updaterlib::PackageStatus::Preparing)
            state = kStatePrepared;
        else if (mandatory)
            state = kStateMandatory;
        item->setIcon(0, StateIcon(state));
        item->setData(0, kRoleState, state);
        m_rows.emplace(id, item);

        auto [entry, added] = m_entries.try_emplace(id);
        if (added) {
            entry->second.size = size;
            entry->second.oldSize = SizeValue(packages, row, PackageModel::kOldSize);
            entry->second.locked = locked;
            entry->second.essential = mandatory || type == updaterlib::PackageTypeApplication;
            if (ticked) {
                entry->second.order = updaterlib::PackageOrder::Install;
                m_selectedSize += entry->second.size;
                m_offsetSize += entry->second.oldSize;
            }
        }
        item->setCheckState(0, entry->second.order == updaterlib::PackageOrder::None ? Qt::Unchecked
                                                                                     : Qt::Checked);
    }
}

void InstallGrid::OnItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_updating || column != 0)
        return;
    if (item->data(0, kRoleKind).toInt() == kRowGroup) {
        _OnGroupClicked(item);
        return;
    }
    if (item->data(0, kRoleKind).toInt() != kRowPackage)
        return;
    const int id = item->data(0, kRolePackageId).toInt();
    if (item->data(0, kRoleLocked).toBool()) {
        m_updating = true;
        item->setCheckState(0, Qt::Checked);
        m_updating = false;
        return;
    }
    const bool ticked = item->checkState(0) == Qt::Checked;
    _SetTick(id, ticked);
    if (ticked)
        _KeepOneTicked(item);
    _UpdateGroupStates();
    _UpdateLabels();
}

void InstallGrid::_OnGroupClicked(QTreeWidgetItem* group)
{
    // The box has turned already: what it showed before decides.
    const auto before = static_cast<Qt::CheckState>(group->data(0, kRoleGroupState).toInt());
    const std::vector<QTreeWidgetItem*> packages = _PackagesBelow(group);
    if (!m_uninstall && group->data(0, kRoleChooseOne).toBool()) {
        // Choosing one: a group with nothing chosen takes its first package,
        // one with a choice loses it.
        if (before == Qt::Unchecked) {
            for (QTreeWidgetItem* row : packages)
                if (!row->data(0, kRoleLocked).toBool()) {
                    _SetTick(row->data(0, kRolePackageId).toInt(), true);
                    _KeepOneTicked(row);
                    break;
                }
        } else {
            for (QTreeWidgetItem* row : packages)
                _SetTick(row->data(0, kRolePackageId).toInt(), false);
        }
    } else {
        const bool tick = before != Qt::Checked;
        for (QTreeWidgetItem* row : packages)
            _SetTick(row->data(0, kRolePackageId).toInt(), tick);
    }
    _UpdateGroupStates();
    _UpdateLabels();
}

std::vector<QTreeWidgetItem*> InstallGrid::_PackagesBelow(QTreeWidgetItem* group) const
{
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* child = group->child(i);
        if (child->data(0, kRoleKind).toInt() == kRowPackage) {
            rows.push_back(child);
        } else {
            const std::vector<QTreeWidgetItem*> below = _PackagesBelow(child);
            rows.insert(rows.end(), below.begin(), below.end());
        }
    }
    return rows;
}

void InstallGrid::_SetTick(int packageId, bool ticked)
{
    const auto found = m_entries.find(packageId);
    if (found == m_entries.end() || found->second.locked)
        return;
    Entry& entry = found->second;
    const updaterlib::PackageOrder order =
        !ticked ? updaterlib::PackageOrder::None
                : (m_uninstall ? updaterlib::PackageOrder::Delete : updaterlib::PackageOrder::Install);
    if (order != entry.order) {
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
    }

    m_updating = true;
    const auto [first, last] = m_rows.equal_range(packageId);
    for (auto row = first; row != last; ++row)
        row->second->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
}

void InstallGrid::_KeepOneTicked(QTreeWidgetItem* row)
{
    if (m_uninstall)
        return;
    const int id = row->data(0, kRolePackageId).toInt();
    const auto [first, last] = m_rows.equal_range(id);
    for (auto it = first; it != last; ++it) {
        QTreeWidgetItem* group = it->second->parent();
        if (!group || !group->data(0, kRoleChooseOne).toBool())
            continue;
        for (QTreeWidgetItem* other : _PackagesBelow(group)) {
            const int otherId = other->data(0, kRolePackageId).toInt();
            if (otherId != id)
                _SetTick(otherId, false);
        }
    }
}

void InstallGrid::_UpdateGroupStates()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        _UpdateGroupState(topLevelItem(i));
}

Qt::CheckState InstallGrid::_UpdateGroupState(QTreeWidgetItem* group)
{
    bool any = false;
    bool all = true;
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* child = group->child(i);
        const Qt::CheckState state =
            child->data(0, kRoleKind).toInt() == kRowGroup ? _UpdateGroupState(child) : child->checkState(0);
        any = any || state != Qt::Unchecked;
        all = all && state == Qt::Checked;
    }
    const Qt::CheckState state = !any ? Qt::Unchecked : (all ? Qt::Checked : Qt::PartiallyChecked);
    m_updating = true;
    group->setCheckState(0, state);
    group->setData(0, kRoleGroupState, static_cast<int>(state));
    m_updating = false;
    return state;
}

std::vector<updaterlib::PackageRequest> InstallGrid::Requests() const
{
    std::vector<updaterlib::PackageRequest> requests;
    requests.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries)
        requests.push_back({id, entry.order});
    return requests;
}

void InstallGrid::Restore(const std::vector<updaterlib::PackageRequest>& requests)
{
    for (const updaterlib::PackageRequest& request : requests)
        if (m_entries.count(request.id))
            _SetTick(request.id, request.order != updaterlib::PackageOrder::None);
    _UpdateGroupStates();
    _UpdateLabels();
}

QStringList InstallGrid::SelectedNames() const
{
    QStringList names;
    for (QTreeWidgetItemIterator it(const_cast<InstallGrid*>(this)); *it; ++it) {
        if ((*it)->data(0, kRoleKind).toInt() != kRowPackage)
            continue;
        const auto found = m_entries.find((*it)->data(0, kRolePackageId).toInt());
        const QString name = (*it)->text(0);
        if (found != m_entries.end() && found->second.order != updaterlib::PackageOrder::None
            && !names.contains(name))
            names << name;
    }
    return names;
}

bool InstallGrid::SelectionHasMandatory() const
{
    for (const auto& [id, entry] : m_entries)
        if (entry.order != updaterlib::PackageOrder::None && entry.essential)
            return true;
    return false;
}

int InstallGrid::WidthShortfall() const
{
    const int needed = sizeHintForColumn(0) + sizeHintForColumn(1) + 2 * frameWidth()
                       + (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0);
    return std::max(0, needed - width());
}

uint64_t InstallGrid::RequiredSize() const
{
    return m_selectedSize > m_offsetSize ? m_selectedSize - m_offsetSize : 0;
}

std::vector<QTreeWidgetItem*> InstallGrid::PackageRows(int packageId) const
{
    std::vector<QTreeWidgetItem*> rows;
    const auto [first, last] = m_rows.equal_range(packageId);
    for (auto row = first; row != last; ++row)
        rows.push_back(row->second);
    return rows;
}

void InstallGrid::_UpdateLabels()
{
    // In uninstall mode the selection is what goes, all of it freed.
    const uint64_t selected = m_uninstall ? m_offsetSize : m_selectedSize;
    if (m_selectedLabel)
        m_selectedLabel->setText(SizeText(m_selectedPrefix, static_cast<double>(selected)));
    if (m_changeLabel) {
        const bool frees = m_uninstall || m_offsetSize > m_selectedSize;
        if (frees && !m_freedPrefix.isEmpty())
            m_changeLabel->setText(SizeText(
                m_freedPrefix, static_cast<double>(m_offsetSize - (m_uninstall ? 0 : m_selectedSize))));
        else
            m_changeLabel->setText(SizeText(m_changePrefix, static_cast<double>(RequiredSize())));
    }
    if (m_button) {
        bool anything = false;
        for (const auto& [id, entry] : m_entries)
            anything = anything || entry.order != updaterlib::PackageOrder::None;
        m_button->setEnabled(anything && m_enabled && m_actionAllowed);
    }
}

} // namespace wizard
