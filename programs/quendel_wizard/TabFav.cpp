/*
 * Runs the favourites page: it lists the categories on the current target by copying each category
 * file into a local folder and counting it there. A full refresh first clears the list and the
 * local copies. The partial refresh that follows the add dialog keeps existing rows, updates their
 * counts and drops those gone from the target. Copy progress from refreshes and exports goes
 * through one handler that repaints without taking input. A remembered load state decides whether
 * showing the page reads the target again. Remove and Export are enabled from the list's
 * selection.
 */
#include "quendel_wizard/TabFav.h"

#include "installer/app/ProcessSetup.h"
#include "installer/favorites/LocalFavorites.h"
#include "installer/favorites/TargetFavorites.h"
#include "installer/install/TargetPath.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/file/FileSystem.h"
#include "quendel_wizard/DlgNewFav.h"
#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ReportList.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace wizard {
namespace {

constexpr const char* kExportExtension = ".qfv";
constexpr int kNameColumnWidth = 270;
constexpr int kCountColumnWidth = 120;
// The list keeps room for icons of this size, though it shows none.
constexpr int kIconSize = 32;

// Reads like "3/7": a one-based position over the total.
QString Counter(int position, int total)
{
    return QString::asprintf("%d/%d", position, total);
}

// A card whose folders have gone is out of the computer; a device is asked when connecting.
bool CardIsOut(const CurrentTarget& target)
{
    // Only a card target with no device can be out. The install path's folders decide whether the
    // card is still there.
    return !target.device && !CardStillThere(InstallPath(), std::nullopt);
}

} // namespace

TabFav::TabFav(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_frame(MakeListPageFrame(*this)),
      m_localFolder(LocalFavoritesFolder(context.setup.WizardDirectory()))
{
    // The controls are registered under the template's ids before the text calls below address
    // them by those ids.
    Register(kIdList, m_frame.list);
    m_frame.list->setAccessibleName(LocalText("DLG_FAV_LIST"));
    // The texts given here at creation are replaced by the localized ones set below.
    auto* refresh = Register(kIdRefresh, m_frame.AddButton(QString::fromUtf8("Načíst oblíbené")));
    auto* add = Register(kIdAdd, m_frame.AddButton(QString::fromUtf8("Přidat")));
    auto* remove = Register(kIdRemove, m_frame.AddButton(QString::fromUtf8("Odebrat")));
    auto* exportOne = Register(kIdExport, m_frame.AddButton(QString::fromUtf8("Exportovat")));
    auto* exportAll = Register(kIdExportAll, m_frame.AddButton(QString::fromUtf8("Exportovat vše")));
    Register(kIdProgress, m_frame.progress);
    Register(kIdCounter, m_frame.counter);
    Register(kIdStatus, m_frame.status);
    // No row is selected yet, so both selection-bound buttons start off.
    remove->setEnabled(false);
    // Both act on the selected category: without one there is nothing to do.
    exportOne->setEnabled(false);

    m_frame.list->SetColumns(LocalText("DLG_FAV_COL_NAME"), kNameColumnWidth, LocalText("DLG_FAV_COL_COUNT"),
                             kCountColumnWidth);
    m_frame.list->SetMinimumRowHeight(kIconSize);
    // The load button names the kind of target, and LoadForTarget renames it each time the page is
    // shown.
    SetControlText(kIdRefresh, LoadedTarget::LoadText());
    SetLocalText(kIdAdd, "DLG_FAV_ADD");
    SetLocalText(kIdRemove, "DLG_FAV_REM");
    SetLocalText(kIdExport, "DLG_FAV_EXPORT");
    SetLocalText(kIdExportAll, "DLG_FAV_EXPORTALL");

    connect(refresh, &QPushButton::clicked, this, &TabFav::OnRefresh);
    connect(add, &QPushButton::clicked, this, &TabFav::OnAdd);
    connect(remove, &QPushButton::clicked, this, &TabFav::OnRemove);
    connect(exportOne, &QPushButton::clicked, this, &TabFav::OnExport);
    connect(exportAll, &QPushButton::clicked, this, &TabFav::OnExportAll);
    connect(m_frame.list, &ReportList::ListClicked, this, &TabFav::OnListClick);
}

void TabFav::OnRefresh()
{
    // A full refresh clears the list and with it the selection, so the selection-bound buttons are
    // checked afterwards.
    Refresh(true);
    _DisableRemoveWithoutMark();
}

void TabFav::LoadForTarget()
{
    SetControlText(kIdRefresh, LoadedTarget::LoadText());
    // Stale until a refresh has connected to the current target. A failed connection therefore
    // leaves it stale, and the next showing tries again.
    if (m_loaded.Stale())
        OnRefresh();
}

void TabFav::OnAdd()
{
    DlgNewFav dialog(Context(), m_localFolder, this);
    // Only a finished add refreshes, and it does so partially so that the existing rows and the
    // selection stay.
    if (dialog.DoModal() == TemplateDialog::kResultNext)
        Refresh(false);
}

void TabFav::Refresh(bool full)
{
    TargetFavorites target(GetCurrentTarget());
    // Without a connection the list and the local copies stay exactly as they were.
    if (!target.Connect(Context().ui))
        return;
    // Remembered only after a successful connection, so LoadForTarget knows this target has been
    // read.
    m_loaded.Remember();
    const std::vector<std::string> names = target.List();
    if (full) {
        m_frame.list->clear();
        // A full refresh also deletes the local copies, since every category is copied out again
        // below.
        ClearLocalCopies(m_localFolder);
    } else {
        // The add dialog may come before any full refresh has made the folder.
        common::file::CreateDirectories(m_localFolder);
    }
    // A listed category that left the target leaves the list.
    for (int row = m_frame.list->topLevelItemCount() - 1; row >= 0; --row) {
        // The loop goes from the bottom up, so removing a row never shifts a row not visited yet.
        // After a full clear there are no rows to visit.
        const std::string listed = m_frame.list->topLevelItem(row)->text(0).toStdString();
        if (std::find(names.begin(), names.end(), listed) == names.end()) {
            m_frame.list->RemoveRow(row);
            DeleteLocalCopy(m_localFolder, listed);
        }
    }
    // The status area appears only when there is something to copy. It is hidden again at the end
    // either way.
    if (!names.empty())
        m_frame.ShowStatus(true);
    const int total = static_cast<int>(names.size());
    // The count runs from 1 so that the first copy shows "1/5" and the last "5/5".
    for (int i = 1; i <= total; ++i) {
        const std::string& name = names[static_cast<size_t>(i - 1)];
        const QString text = QString::fromStdString(name);
        SetControlText(kIdCounter, Counter(i, total));
        // The local folder ends in '/', so this is a file directly inside it, named like the
        // category.
        const std::string copy = m_localFolder + name;
        target.CopyOut(name, copy, [this](const std::string& destination, uint64_t done, uint64_t size) {
            _OnCopyProgress(destination, done, size);
        });
        // A listed category is counted again, since the navigator may have
        // changed it; it keeps its row (and the selection).
        QTreeWidgetItem* listed = _Item(text);
        const std::optional<int> count = LocalCategoryCount(m_localFolder, name);
        // A category whose local copy yields no count is not listed: an existing row for it is
        // removed, and no new row is made.
        if (!count) {
            if (listed)
                m_frame.list->RemoveRow(m_frame.list->indexOfTopLevelItem(listed));
            continue;
        }
        if (listed) {
            listed->setText(1, QString::asprintf("%d", *count));
            continue;
        }
        // New rows go in at the top; the sort after the loop puts them in place.
        auto* item = new QTreeWidgetItem({text, QString::asprintf("%d", *count)});
        item->setToolTip(0, text);
        m_frame.list->insertTopLevelItem(0, item);
    }
    _SortByName();
    m_frame.ShowStatus(false);
}

void TabFav::_SortByName()
{
    // By the user's language ("Číšník" after "Cukrárna" in Czech), digits by value.
    QCollator collator;
    // Numeric mode puts "Trip 2" before "Trip 10", and the comparison ignores case.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    ReportList* list = m_frame.list;
    // Both are read before the rows are taken out, because taking them out clears the current item
    // and the selection.
    QTreeWidgetItem* current = list->currentItem();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    QList<QTreeWidgetItem*> rows;
    // The items are taken out of the list, not deleted, so the saved pointers stay valid.
    while (list->topLevelItemCount() > 0)
        rows.append(list->takeTopLevelItem(0));
    // A stable sort keeps rows whose names compare equal in their previous order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&collator](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return collator.compare(a->text(0), b->text(0)) < 0;
                     });
    list->addTopLevelItems(rows);
    // Taking the rows out loses which one was chosen; the user's choice stays.
    if (current)
        list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

void TabFav::OnRemove()
{
    // A mark below 0 means no row is marked; then only the buttons are checked.
    const int mark = m_frame.list->SelectionMark();
    if (mark >= 0) {
        const std::string name = _MarkedName();
        const CurrentTarget current = GetCurrentTarget();
        // This is checked before asking, so the user is not asked about a card that is already
        // gone.
        if (CardIsOut(current)) {
            Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "DLG_FAV_CARD_OUT", MessageIcon::Error));
            return;
        }
        // Nothing brings a removed category back: the user confirms, and Enter keeps it.
        MessageRequest question =
            LocalMessage("MB_CAP_QND", "DLG_FAV_REM_Q", MessageIcon::Question, MessageButtons::YesNo);
        // The localized question gets the category's name and the number from its count column.
        question.text = LocalText("DLG_FAV_REM_Q")
                            .replace("{name}", QString::fromStdString(name))
                            .replace("{count}", m_frame.list->topLevelItem(mark)->text(1))
                            .toStdString();
        question.defaultResult = kResultNo;
        if (Context().ui.ShowMessage(question) != kResultYes)
            return;
        TargetFavorites target(current);
        if (!target.Connect(Context().ui))
            return;
        // A failed delete is explained only when the card turned out to be gone; otherwise nothing
        // is shown.
        if (target.Delete(name)) {
            m_frame.list->RemoveRow(mark);
            DeleteLocalCopy(m_localFolder, name);
        } else if (CardIsOut(current)) {
            Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "DLG_FAV_CARD_OUT", MessageIcon::Error));
        }
    }
    // After a removal no row is marked, so this turns Remove and Export off.
    _DisableRemoveWithoutMark();
}

void TabFav::OnExport()
{
    if (_MarkedName().empty())
        return;
    FileChoice choice;
    // If the localized type name reads T, the filter becomes "T (*.qfv)|*.qfv|".
    choice.filter = QString::asprintf("%s (*%s)|%s|", LocalText("DLG_FAV_FILETYPE").toUtf8().constData(),
                                      kExportExtension, "*.qfv")
                        .toStdString();
    choice.defaultExtension = kExportExtension;
    const std::string destination = Context().ui.ChooseSaveFile(choice);
    // An empty path means the user cancelled the save dialog.
    if (destination.empty())
        return;
    m_frame.ShowStatus(true);
    // A single export shows "1/1" on both the status and the counter.
    SetControlText(kIdStatus, Counter(1, 1));
    SetControlText(kIdCounter, Counter(1, 1));
    const bool exported = _Export(_MarkedName(), destination);
    if (exported)
        Context().ui.ShowMessage(LocalMessage("", "DLG_FAV_EXPORT1_OK", MessageIcon::Information));
    else
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "DLG_FAV_EXPORT1_FAILED", MessageIcon::Error));
    m_frame.ShowStatus(false);
}

void TabFav::OnExportAll()
{
    // An empty folder means the user cancelled the folder choice.
    const std::string folder = Context().ui.ChooseFolder();
    if (folder.empty())
        return;
    // A trailing '/' is added when missing, so "D:/out" becomes "D:/out/".
    const std::string base = folder.back() == '/' ? folder : folder + '/';
    const int total = m_frame.list->topLevelItemCount();
    int failures = 0;
    for (int j = 0; j < total; ++j) {
        m_frame.ShowStatus(true);
        // The status shows the exports already done and the counter shows the current one: the
        // third of five shows "2/5" and "3/5".
        SetControlText(kIdStatus, Counter(j, total));
        SetControlText(kIdCounter, Counter(j + 1, total));
        const std::string name = m_frame.list->topLevelItem(j)->text(0).toStdString();
        std::string destination = base + name;
        // ".qfv" is added unless the name contains it anywhere.
        if (name.find(kExportExtension) == std::string::npos)
            destination += kExportExtension;
        // A failed export is counted and the loop goes on with the rest; one message at the end
        // covers them all.
        if (!_Export(name, destination))
            ++failures;
        m_frame.ShowStatus(false);
    }
    if (failures > 0)
        Context().ui.ShowMessage(
            LocalMessage("MB_CAP_ERROR", "DLG_FAV_EXPORT2_FAILED", MessageIcon::Information));
    else
        Context().ui.ShowMessage(LocalMessage("", "DLG_FAV_EXPORT2_OK", MessageIcon::Information));
}

bool TabFav::_Export(const std::string& name, const std::string& destination)
{
    TargetFavorites target(GetCurrentTarget());
    // Each export connects anew. When the connection fails, no copy is tried and the result is
    // false.
    return target.Connect(Context().ui)
           && target.CopyOut(name, destination,
                             [this](const std::string& path, uint64_t done, uint64_t size) {
                                 _OnCopyProgress(path, done, size);
                             });
}

void TabFav::OnListClick()
{
    // Both buttons follow whether any row is selected after the click.
    const bool selected = m_frame.list->HasSelectedItem();
    control(kIdRemove)->setEnabled(selected);
    control(kIdExport)->setEnabled(selected);
}

void TabFav::_DisableRemoveWithoutMark()
{
    // This only ever turns the buttons off; turning them on is left to clicks on the list.
    if (m_frame.list->SelectionMark() < 0 || m_frame.list->topLevelItemCount() == 0) {
        control(kIdRemove)->setEnabled(false);
        control(kIdExport)->setEnabled(false);
    }
}

QTreeWidgetItem* TabFav::_Item(const QString& name) const
{
    // The whole name: a category whose name begins another's is another category.
    for (int row = 0; row < m_frame.list->topLevelItemCount(); ++row)
        if (m_frame.list->topLevelItem(row)->text(0) == name)
            return m_frame.list->topLevelItem(row);
    return nullptr;
}

std::string TabFav::_MarkedName() const
{
    const int mark = m_frame.list->SelectionMark();
    // The mark is a top-level row index into the list.
    return mark < 0 ? std::string() : m_frame.list->topLevelItem(mark)->text(0).toStdString();
}

void TabFav::_OnCopyProgress(const std::string& destination, uint64_t done, uint64_t size)
{
    // An empty file counts as finished. For example, 3 MB done of 12 MB gives 25.
    const int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
    // Shows the destination with its share, like "D:/out/Trips.qfv (25%)".
    SetControlText(kIdStatus, QString("%1 (%2%)").arg(QString::fromStdString(destination)).arg(percent));
    // Repaints only: a click now would start another operation of the page
    // inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_frame.progress->setValue(percent);
}

} // namespace wizard
