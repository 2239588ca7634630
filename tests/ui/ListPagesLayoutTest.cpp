// The favourites and tracks pages in the main window's page area: in every
// language the list keeps the room of its columns beside the buttons.

#include "UiTestSupport.h"
#include "quendel_wizard/PageHost.h"
#include "quendel_wizard/ReportList.h"
#include "quendel_wizard/TabFav.h"
#include "quendel_wizard/TabTracks.h"

#include <QHeaderView>

namespace {

using namespace wizard;

using ListPagesLayoutTest = uitest::UiTest;

TEST_F(ListPagesLayoutTest, ListsKeepTheirColumnsBesideTheButtonsInEveryLanguage)
{
    // Each language gets its own host and pages, built after the language is chosen, so every text
    // they load is in that language.
    for (const int language : {kLocaleEnglish, kLocaleCzech, kLocaleGerman}) {
        locale.SelectLanguage(language);
        PageHost host;
        host.setMinimumSize(560, 380);
        auto* favourites = new TabFav(Context());
        auto* tracks = new TabTracks(Context());
        host.Register(favourites, TabFav::kTemplate);
        host.Register(tracks, TabTracks::kTemplate);
        host.show();

        // Each page is paired with the ids of the buttons that sit beside its list.
        const std::pair<TemplatePage*, std::vector<int>> pages[] = {
            {favourites, {TabFav::kIdRefresh, TabFav::kIdExportAll}},
            {tracks, {TabTracks::kIdRefresh, TabTracks::kIdExportAllKml}},
        };
        for (const auto& [page, buttons] : pages) {
            host.Show(page);
            // Lets the host lay out the newly shown page before any geometry is read.
            QCoreApplication::processEvents();
            auto* list = page->control<ReportList>(page == favourites ? TabFav::kIdList : TabTracks::kIdList);
            ASSERT_NE(list, nullptr);
            // The viewport must be at least as wide as all columns together, so no column is cut
            // or needs scrolling.
            EXPECT_GE(list->viewport()->width(), list->header()->length())
                << language << " " << page->TemplateId();
            for (const int id : buttons) {
                QWidget* button = page->control(id);
                // The button's left edge lies past the list's right edge, so the two never
                // overlap.
                EXPECT_GT(button->geometry().left(), list->geometry().right()) << language << " " << id;
                // A button narrower than its size hint would cut its text.
                EXPECT_GE(button->width(), button->sizeHint().width()) << "the whole text shows: " << id;
            }
        }
    }
}

} // namespace
