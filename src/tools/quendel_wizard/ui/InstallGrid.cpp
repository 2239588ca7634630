/*
 * Shows the package database as a tree of groups and packages with checkboxes, and keeps
 * per-package orders and size totals in step with the ticks. Build walks the group model
 * recursively, so one package id may appear under several groups. m_entries holds one order and
 * size record per id, and m_rows maps an id to every row that shows it, so ticking one row ticks
 * them all. m_selectedSize and m_offsetSize feed the size labels and RequiredSize, and Requests
 * hands back each package's order. m_updating mutes OnItemChanged while the code changes check
 * states itself.
 */
#include "tools/quendel_wizard/ui/InstallGrid.h"

#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "tools/quendel_wizard/ui/LocalText.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace wizard {
namespace {

using melcoralib::graphic::AbstractDataAdapter;
using updaterlib::GroupModel;
using updaterlib::PackageModel;

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kGigabyteInMegabytes = 1024.0;

// The state images of the package rows, drawn at twice their size so that
// they stay sharp at 200 % scaling. A row without a state gets an empty
// image, so that all package names line up.
QIcon StateIcon(InstallGrid::RowState state)
{
    constexpr int kSide = 16;
    constexpr qreal kScale = 2.0;
    // A 32 by 32 pixel buffer at device ratio 2, so the painter's coordinates stay within a
    // 16-unit box.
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
        // The arc starts on the left and sweeps over the top to the right, forming the lock's
        // shackle above its body.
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
    // Casting to uint32_t first stops sign extension; for example, a stored -1 reads as
    // 4294967295.
    return static_cast<uint32_t>(model.GetIntValue(row, column));
}

QString Text(const AbstractDataAdapter& model, int row, int column)
{
    const char* text = model.GetTextValue(row, column);
    // A null text pointer becomes an empty string, which WithDescription then leaves out.
    return text ? QString::fromUtf8(text) : QString();
}

QString WithDescription(const QString& name, const QString& description)
{
    // Example: "Maps" with "Europe" gives "Maps (Europe)"; with an empty description it gives
    // "Maps".
    return description.isEmpty() ? name : name + " (" + description + ")";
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
    // Column 0 takes the spare width, and the size column fits its content.
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // itemChanged also fires for the code's own setCheckState calls; OnItemChanged filters those
    // out through m_updating.
    connect(this, &QTreeWidget::itemChanged, this, &InstallGrid::OnItemChanged);
}

QString InstallGrid::SizeText(const QString& prefix, double bytes)
{
    const double megabytes = bytes / kMegabyte;
    // Example: 1536 MB is above 1024 and shows as "prefix 1.50 GB"; fabs keeps a negative change
    // such as -2048 MB in GB too, as "-2.00 GB".
    if (std::fabs(megabytes) > kGigabyteInMegabytes)
        return QString::asprintf("%s %.2f GB", prefix.toUtf8().constData(), megabytes / kGigabyteInMegabytes);
    return QString::asprintf("%s %.2f MB", prefix.toUtf8().constData(), megabytes);
}

void InstallGrid::SetSizeLabels(QLabel* selected, const QString& selectedPrefix, QLabel* change,
                                const QString& changePrefix)
{
    // Either label may be null; _UpdateLabels updates only those that are set.
    m_selectedLabel = selected;
    m_selectedPrefix = selectedPrefix;
    m_changeLabel = change;
    m_changePrefix = changePrefix;
    _UpdateLabels();
}

void InstallGrid::SetEnabledState(bool enabled)
{
    // The flag is kept for _UpdateLabels, which keeps the action button disabled while the grid is
    // disabled.
    m_enabled = enabled;
    setEnabled(enabled);
    _UpdateLabels();
}

void InstallGrid::Clear()
{
    // m_updating is set around clear() so that any itemChanged it raises is ignored.
    m_updating = true;
    clear();
    m_updating = false;
    m_entries.clear();
    m_rows.clear();
    // The totals are reset along with the entries, since they are only sums over m_entries.
    m_selectedSize = 0;
    m_offsetSize = 0;
    _UpdateLabels();
}

void InstallGrid::Build(const Models& models)
{
    Clear();
    // Repaints are held off and OnItemChanged is muted while the whole tree is inserted; the
    // labels are refreshed once at the end.
    setUpdatesEnabled(false);
    m_updating = true;
    _AddGroups(models, models.groups(-1), nullptr);
    m_updating = false;
    expandAll();
    setUpdatesEnabled(true);
    _UpdateLabels();
}

void InstallGrid::_AddGroups(const Models& models, const Model& groups, QTreeWidgetItem* parent)
{
    // A null model, which a group without sub-groups gets, ends the recursion.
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
        // A group with neither packages nor sub-groups gets no row.
        if (noPackages && noSubGroups)
            continue;

        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, WithDescription(Text(*groups, row, GroupModel::kGroupName),
                                         Text(*groups, row, GroupModel::kDescription)));
        item->setData(0, kRoleKind, kRowGroup);
        // Group rows are not user-checkable; their check state is set only by code.
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(0, m_uninstall ? Qt::Unchecked : Qt::Checked);
        // Sub-groups are added before the group's own packages, so they appear first under it.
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
        const int status = packages.GetIntValue(row, PackageModel::kStatus);
        const int type = packages.GetIntValue(row, PackageModel::kType);
        const uint64_t size = SizeValue(packages, row, PackageModel::kSize);
        // What a failed or stopped run was to install keeps its tick: its
        // downloads wait for the next run.
        const bool leftByRun =
            status == updaterlib::PackageStatusPreparing || status == updaterlib::PackageStatusPrepared
            || packages.GetIntValue(row, PackageModel::kOperation) == updaterlib::PackageOrderInstall;
        // In uninstall mode nothing starts ticked. Otherwise mandatory, left-over, skin and
        // localization packages start ticked. Example: an optional package that is neither
        // preparing, prepared nor ordered for install starts unticked.
        const bool ticked = !m_uninstall
                            && (mandatory || leftByRun || type == updaterlib::PackageTypeSkin
                                || type == updaterlib::PackageTypeLocalization);
        // Mandatory rows are locked only when installing; in uninstall mode they can be ticked for
        // deletion.
        const bool locked = !m_uninstall && mandatory;

        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, WithDescription(Text(packages, row, PackageModel::kName),
                                         Text(packages, row, PackageModel::kDescription)));
        item->setText(1, QString::asprintf("%.2f MB", static_cast<double>(size) / kMegabyte));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kRolePackageId, id);
        item->setData(0, kRoleKind, kRowPackage);
        item->setData(0, kRoleLocked, locked);
        item->setFlags(locked ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);

        // Installed takes precedence over prepared, and prepared over mandatory, so an installed
        // mandatory package shows the installed icon.
        RowState state = kStateNone;
        if (status == updaterlib::PackageStatusInstalled)
            state = kStateInstalled;
        else if (status == updaterlib::PackageStatusPrepared || status == updaterlib::PackageStatusPreparing)
            state = kStatePrepared;
        else if (mandatory)
            state = kStateMandatory;
        item->setIcon(0, StateIcon(state));
        item->setData(0, kRoleState, state);
        // Every row of an id is kept, so that _SetTick and PackageRows reach all of them through
        // equal_range.
        m_rows.emplace(id, item);

        // Only the first row of an id creates its entry and adds to the totals; a package listed
        // under two groups is counted once.
        auto [entry, added] = m_entries.try_emplace(id);
        if (added) {
            entry->second.size = size;
            entry->second.oldSize = SizeValue(packages, row, PackageModel::kOldSize);
            if (ticked) {
                entry->second.order = updaterlib::PackageOrderInstall;
                m_selectedSize += entry->second.size;
                m_offsetSize += entry->second.oldSize;
            }
        }
        // Every row of an id takes its check from the shared entry's order, so duplicate rows
        // agree.
        item->setCheckState(0, entry->second.order == updaterlib::PackageOrderNone ? Qt::Unchecked
                                                                                   : Qt::Checked);
    }
}

void InstallGrid::OnItemChanged(QTreeWidgetItem* item, int column)
{
    // Only changes in column 0 of package rows matter; group rows and the code's own updates are
    // ignored.
    if (m_updating || column != 0 || item->data(0, kRoleKind).toInt() != kRowPackage)
        return;
    const int id = item->data(0, kRolePackageId).toInt();
    // A locked row is put back to Checked, and its entry is left untouched.
    if (item->data(0, kRoleLocked).toBool()) {
        m_updating = true;
        item->setCheckState(0, Qt::Checked);
        m_updating = false;
        return;
    }
    _SetTick(id, item->checkState(0) == Qt::Checked);
}

void InstallGrid::_SetTick(int packageId, bool ticked)
{
    const auto found = m_entries.find(packageId);
    // Ids that are not in the grid are ignored.
    if (found == m_entries.end())
        return;
    Entry& entry = found->second;
    // Ticking yields PackageOrderDelete in uninstall mode and PackageOrderInstall otherwise;
    // unticking yields PackageOrderNone.
    const int order = !ticked
                          ? updaterlib::PackageOrderNone
                          : (m_uninstall ? updaterlib::PackageOrderDelete : updaterlib::PackageOrderInstall);
    // The totals move only when the order really changes, so a repeated tick does not count the
    // package twice.
    if (order != entry.order) {
        // In uninstall mode only m_offsetSize moves, by the full size. With m_selectedSize left at
        // 0, deleting a 300 MB package shows a change of -300.00 MB, and RequiredSize stays 0.
        if (m_uninstall) {
            if (ticked)
                m_offsetSize += entry.size;
            else
                m_offsetSize -= entry.size;
        } else if (ticked) {
            // When installing, the package's size is added and its old size offsets it. Example:
            // 120 MB over an old 100 MB adds a change of 20 MB.
            m_selectedSize += entry.size;
            m_offsetSize += entry.oldSize;
        } else {
            m_selectedSize -= entry.size;
            m_offsetSize -= entry.oldSize;
        }
        entry.order = order;
    }

    // Every row of the package follows the new tick, and OnItemChanged is muted so that it does
    // not recurse.
    m_updating = true;
    const auto [first, last] = m_rows.equal_range(packageId);
    for (auto row = first; row != last; ++row)
        row->second->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
    _UpdateLabels();
}

std::vector<std::pair<int, int>> InstallGrid::Requests() const
{
    std::vector<std::pair<int, int>> requests;
    requests.reserve(m_entries.size());
    // One pair per package id, including unticked ones with PackageOrderNone, in the iteration
    // order of m_entries.
    for (const auto& [id, entry] : m_entries)
        requests.emplace_back(id, entry.order);
    return requests;
}

uint64_t InstallGrid::RequiredSize() const
{
    // Clamped at zero: 100 MB selected over 150 MB of old sizes requires 0, not a wrapped-around
    // value.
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
    if (m_selectedLabel)
        m_selectedLabel->setText(SizeText(m_selectedPrefix, static_cast<double>(m_selectedSize)));
    if (m_changeLabel)
        m_changeLabel->setText(SizeText(m_changePrefix, static_cast<double>(m_selectedSize)
                                                            - static_cast<double>(m_offsetSize)));
    // The action button is enabled only when some package has an order and the grid is enabled.
    if (m_button) {
        bool anything = false;
        for (const auto& [id, entry] : m_entries)
            anything = anything || entry.order != updaterlib::PackageOrderNone;
        m_button->setEnabled(anything && m_enabled);
    }
}

} // namespace wizard
