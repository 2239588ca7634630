#pragma once

#include "quendel_wizard/ListPageLayout.h"
#include "quendel_wizard/LoadedTarget.h"
#include "quendel_wizard/TemplatePage.h"

#include <QString>
#include <cstdint>
#include <string>

class QTreeWidgetItem;

namespace wizard {

class ReportList;

// The favourites page, page 2 of the main window.
// It lists the favourites categories in the current target's favourites
// folder with their numbers of favourites, removes a category from the
// target, exports one or all category files to the PC as ".qfv" files, and
// opens the dialog that adds a new category. It reads the list when it is
// shown the first time and after another target was chosen; its load button
// names the kind of target. The rows are ordered by name in the user's
// language; removing a category asks first. To read a category it copies
// the file into its local copies folder and opens that with a favourites
// collection; it never changes a category file itself.
//
// Everything runs on the user-interface thread. Copies block it; their
// progress repaints the page meanwhile but holds back clicks and keys until
// the copy is over, so no other operation of the page starts in between.
class TabFav : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 157;
    static constexpr int kIdList = 1141;
    static constexpr int kIdAdd = 1137;
    static constexpr int kIdRemove = 1138;
    static constexpr int kIdRefresh = 1139;
    static constexpr int kIdExport = 23;
    static constexpr int kIdExportAll = 1001;
    static constexpr int kIdProgress = 1125;
    static constexpr int kIdCounter = 1142;
    static constexpr int kIdStatus = 1143;

    explicit TabFav(AppContext& context, QWidget* parent = nullptr);

    // The page's local copies folder, with a trailing '/'.
    const std::string& LocalFolder() const { return m_localFolder; }
    ReportList* List() const { return m_frame.list; }

    // Full: lists the folder anew. Otherwise the list keeps its rows: it
    // adds the categories not listed yet, counts the listed ones again and
    // drops those that left the target.
    void Refresh(bool full);
    // The page is shown: reads the list when it was not read from the
    // current target yet, and names the load button after the target.
    void LoadForTarget();

private:
    void OnRefresh();
    void OnAdd();
    void OnRemove();
    void OnExport();
    void OnExportAll();
    void OnListClick();
    // Remove and Export act on the selected row: both go off without one.
    void _DisableRemoveWithoutMark();
    // Rows by name in the user's language, the selection kept.
    void _SortByName();
    // The text of the item at the selection mark; empty without one.
    std::string _MarkedName() const;
    // The row of a category, by its whole name; null when it is not listed.
    QTreeWidgetItem* _Item(const QString& name) const;
    bool _Export(const std::string& name, const std::string& destination);
    void _OnCopyProgress(const std::string& destination, uint64_t done, uint64_t size);

    ListPageFrame m_frame;
    std::string m_localFolder;
    LoadedTarget m_loaded;
};

} // namespace wizard
