/*
 * Sets up the package tree over its model and keeps the size labels and the action button in step
 * with it: changes to the ticks, the mode flags, the labels or the contents all end in
 * _UpdateLabels. The labels and the button are optional pointers; a button given to
 * SetActionButton is first updated at the next such change.
 */
#include "quendel_wizard/InstallGrid.h"

#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/PackageTreeAccessible.h"
#include "quendel_wizard/SizeFormat.h"

#include <QHeaderView>
#include <QLabel>

namespace wizard {

InstallGrid::InstallGrid(QWidget* parent) : QTreeView(parent), m_model(new PackageTreeModel(this))
{
    // Screen readers get each row as a check box, ticked or not.
    PackageTreeAccessible::Install();
    m_model->SetHeaders(LocalText("DLG_TI_PACK_NAME"), LocalText("DLG_TI_PACK_SIZE"));
    setModel(m_model);
    setAccessibleName(LocalText("DLG_TI_PACK_LIST"));
    setColumnWidth(0, kNameWidth);
    setColumnWidth(1, kSizeWidth);
    header()->setStretchLastSection(false);
    // The name column takes the spare width, and the size column fits its content.
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is as high as the first: the view then lays out only the rows it shows.
    setUniformRowHeights(true);
    connect(m_model, &PackageTreeModel::TicksChanged, this, &InstallGrid::_UpdateLabels);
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
    m_model->Clear();
    _UpdateLabels();
}

void InstallGrid::Build(const Models& models)
{
    m_model->Build(models);
    // Groups are opened so that every package row shows after a rebuild.
    expandAll();
    _UpdateLabels();
}

uint64_t InstallGrid::RequiredSize() const
{
    const uint64_t selected = m_model->SelectedSize();
    const uint64_t offset = m_model->OffsetSize();
    // Clamped at zero: e.g. 300 MB selected against a 500 MB offset needs 0, not an unsigned
    // wraparound.
    return selected > offset ? selected - offset : 0;
}

void InstallGrid::_UpdateLabels()
{
    // In uninstall mode the selection is what goes, all of it freed.
    const bool uninstall = m_model->UninstallMode();
    const uint64_t selectedSize = m_model->SelectedSize();
    const uint64_t offsetSize = m_model->OffsetSize();
    const uint64_t selected = uninstall ? offsetSize : selectedSize;
    if (m_selectedLabel)
        m_selectedLabel->setText(SizeText(m_selectedPrefix, static_cast<double>(selected)));
    if (m_changeLabel) {
        // E.g. ticking 200 MB while 500 MB is offset frees 300 MB, shown after the freed prefix;
        // without that prefix the label shows the required size, here 0.
        const bool frees = uninstall || offsetSize > selectedSize;
        if (frees && !m_freedPrefix.isEmpty())
            m_changeLabel->setText(
                SizeText(m_freedPrefix, static_cast<double>(offsetSize - (uninstall ? 0 : selectedSize))));
        else
            m_changeLabel->setText(SizeText(m_changePrefix, static_cast<double>(RequiredSize())));
    }
    if (m_button)
        m_button->setEnabled(m_model->AnythingSelected() && m_enabled && m_actionAllowed);
}

} // namespace wizard
