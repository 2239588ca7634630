// The tracks page: its controls and texts, the file and folder choices of
// its buttons and the messages that follow them. No track data exists, so
// the list stays empty.

#include "UiTestSupport.h"
#include "tools/quendel_wizard/ui/ReportList.h"
#include "tools/quendel_wizard/ui/TabTracks.h"

#include <QTest>
#include <filesystem>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::Text;

class TracksPageTest : public uitest::UiTest
{
protected:
    TracksPageTest()
    {
        page.resize(720, 420);
        page.show();
        QCoreApplication::processEvents();
    }
    bool StatusShown() const
    {
        return !page.control(TabTracks::kIdStatus)->isHidden()
               || !page.control(TabTracks::kIdCounter)->isHidden()
               || !page.control(TabTracks::kIdProgress)->isHidden();
    }
    // Runs a button whose choice the test answers, even one that nothing enables.
    void Press(int id)
    {
        page.control(id)->setEnabled(true);
        Click(page.control(id));
    }

    TabTracks page{Context()};
};

TEST_F(TracksPageTest, ControlsStartWithTheirTextsAndStates)
{
    struct Case
    {
        int id;
        const char* key;
        bool enabled;
    };
    const Case cases[] = {
        {TabTracks::kIdRefresh, "DLG_TRACKS_REFRESH", true},
        {TabTracks::kIdAdd, "DLG_TRACKS_ADD", true},
        {TabTracks::kIdRemove, "DLG_TRACKS_REM", false},
        {TabTracks::kIdExportQtk, "DLG_TRACKS_EXPORT_QTK", false},
        {TabTracks::kIdExportGpx, "DLG_TRACKS_EXPORT_GPX", false},
        {TabTracks::kIdExportKml, "DLG_TRACKS_EXPORT_KML", false},
        {TabTracks::kIdExportAllGpx, "DLG_TRACKS_EXPORTALL_GPX", false},
        {TabTracks::kIdExportAllKml, "DLG_TRACKS_EXPORTALL_KML", false},
    };
    EXPECT_EQ(page.TemplateId(), 161);
    for (const Case& c : cases) {
        EXPECT_EQ(page.ControlText(c.id), Text(c.key)) << c.key;
        EXPECT_EQ(page.control(c.id)->isEnabled(), c.enabled) << c.key;
    }
    EXPECT_EQ(page.List()->headerItem()->text(0), Text("DLG_TRACK_COL_NAME"));
    EXPECT_EQ(page.List()->headerItem()->text(1), Text("DLG_TRACK_COL_COUNT"));
    EXPECT_EQ(page.List()->columnWidth(0), 270);
    EXPECT_EQ(page.List()->columnWidth(1), 120);
    EXPECT_FALSE(StatusShown());
    EXPECT_FALSE(page.LoadRequested());
}

TEST_F(TracksPageTest, LoadOnlyRecordsTheRequest)
{
    Click(page.control(TabTracks::kIdRefresh));
    EXPECT_TRUE(page.LoadRequested());
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(ui.fileChoices.empty());
}

TEST_F(TracksPageTest, ClickingTheEmptyListDisablesTheSingleTrackButtons)
{
    const int single[] = {TabTracks::kIdRemove, TabTracks::kIdExportGpx, TabTracks::kIdExportKml,
                          TabTracks::kIdExportQtk};
    for (const int id : single)
        page.control(id)->setEnabled(true);
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    for (const int id : single)
        EXPECT_FALSE(page.control(id)->isEnabled()) << id;
    EXPECT_FALSE(page.control(TabTracks::kIdExportAllGpx)->isEnabled()) << "nothing enables exporting all";
    EXPECT_FALSE(page.control(TabTracks::kIdExportAllKml)->isEnabled());

    page.control(TabTracks::kIdRemove)->setEnabled(true);
    Click(page.control(TabTracks::kIdRemove));
    EXPECT_FALSE(page.control(TabTracks::kIdRemove)->isEnabled()) << "an empty list has nothing to remove";
}

TEST_F(TracksPageTest, CancelledChoicesChangeNothing)
{
    const int buttons[] = {TabTracks::kIdAdd,       TabTracks::kIdExportGpx,    TabTracks::kIdExportKml,
                           TabTracks::kIdExportQtk, TabTracks::kIdExportAllGpx, TabTracks::kIdExportAllKml};
    const QString status = page.ControlText(TabTracks::kIdStatus);
    for (const int id : buttons) {
        Press(id);
        EXPECT_TRUE(ui.asked.empty()) << id;
        EXPECT_FALSE(StatusShown()) << id;
        EXPECT_EQ(page.ControlText(TabTracks::kIdStatus), status) << id;
    }
    EXPECT_EQ(ui.fileChoices.size(), 4u);
    EXPECT_EQ(ui.folderChoices, 2);
}

TEST_F(TracksPageTest, FileChoicesOfferTheTrackFormats)
{
    struct Case
    {
        int id;
        std::string filter;
        const char* extension;
        bool multiple;
    };
    const Case cases[] = {
        {TabTracks::kIdAdd, Text("DLG_TRACKS_FILES").toStdString() + " (*.qtk;*.gpx)|*.qtk;*.gpx|", "", true},
        {TabTracks::kIdExportGpx, Text("DLG_TRACKS_FILETYPE_GPX").toStdString() + " (*.gpx)|*.gpx|", ".gpx",
         false},
        {TabTracks::kIdExportKml, Text("DLG_TRACKS_FILETYPE_KML").toStdString() + " (*.kml)|*.kml|", ".kml",
         false},
        {TabTracks::kIdExportQtk, Text("DLG_TRACKS_FILETYPE_QTK").toStdString() + " (*.qtk)|*.qtk|", ".qtk",
         false},
    };
    for (const Case& c : cases) {
        ui.fileChoices.clear();
        Press(c.id);
        ASSERT_EQ(ui.fileChoices.size(), 1u) << c.id;
        EXPECT_EQ(ui.fileChoices[0].filter, c.filter);
        EXPECT_EQ(ui.fileChoices[0].defaultExtension, c.extension);
        EXPECT_EQ(ui.fileChoices[0].multiple, c.multiple);
        EXPECT_EQ(ui.fileChoices[0].mustExist, c.multiple) << "only chosen track files must exist";
    }
}

TEST_F(TracksPageTest, ChosenFilesEndWithTheirMessages)
{
    ui.openFiles.push_back({"/tmp/a.qtk", "/tmp/b.gpx"});
    Press(TabTracks::kIdAdd);
    EXPECT_TRUE(ui.asked.empty()) << "the chosen files are not used";
    EXPECT_FALSE(StatusShown());
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);

    ui.saveFiles.push_back("/tmp/somewhere/route.gpx");
    Press(TabTracks::kIdExportGpx);
    EXPECT_EQ(page.StatusText(), Text("DLG_NTRACKS_EXPORT") + " route.gpx(  0%)");
    EXPECT_EQ(page.ControlText(TabTracks::kIdCounter), "1/1");
    EXPECT_TRUE(ui.asked.empty()) << "nothing is written, nothing reported";
    EXPECT_FALSE(StatusShown());

    ui.saveFiles.push_back("/tmp/somewhere/route.qtk");
    Press(TabTracks::kIdExportQtk);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_EXPORT1_FAILED");
    EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
    EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);

    for (const int id : {TabTracks::kIdExportAllGpx, TabTracks::kIdExportAllKml}) {
        ui.asked.clear();
        ui.folders.push_back("/tmp");
        Press(id);
        ASSERT_EQ(ui.asked.size(), 1u) << id;
        EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_EXPORT2_OK");
        EXPECT_EQ(ui.asked[0].captionKey, "");
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Information);
        EXPECT_FALSE(StatusShown());
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/somewhere"));
}

} // namespace
