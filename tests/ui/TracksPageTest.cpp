// The tracks page on a memory card folder and on the emulated device: its
// controls and texts, loading the recorded tracks, adding GPX and .qtk files,
// removing after a question, exporting one or all tracks, and the messages
// that follow, a failure never with the OK text.

#include "UiTestSupport.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/targets/CurrentTarget.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "melcoralib/tracks/TrackTestSupport.h"
#include "quendel_wizard/ReportList.h"
#include "quendel_wizard/TabTracks.h"
#include "support/Gpsbabel.h"

#include <QTest>
#include <filesystem>
#include <map>
#include <optional>

namespace {

using namespace wizard;
using melcoralib::tracks::Track;
using melcoralib::tracks::TrackFormat;
using testsupport::ReadFile;
using testsupport::WriteFile;
using uitest::Click;
using uitest::Text;
using Listing = std::map<QString, QString>;

// The fixture shows the page at 720x420. processEvents lets showing and layout finish before a
// test clicks.
class TracksPageTest : public uitest::UiTest
{
protected:
    TracksPageTest()
    {
        page.resize(720, 420);
        page.show();
        QCoreApplication::processEvents();
    }
    // The status text, counter and progress bar show while work runs. After each finished action,
    // the tests expect all three hidden again.
    bool StatusShown() const
    {
        return !page.control(TabTracks::kIdStatus)->isHidden()
               || !page.control(TabTracks::kIdCounter)->isHidden()
               || !page.control(TabTracks::kIdProgress)->isHidden();
    }
    // Runs a button whose choice the test answers, even one that nothing enables.
    void Press(int id)
    {
        // A disabled button ignores clicks, so it is enabled first. The test's ui answers whatever
        // choice the button then asks for.
        page.control(id)->setEnabled(true);
        Click(page.control(id));
    }

    // The page is built from the fixture's Context(). Its ui records each file choice in
    // fileChoices and each message in asked.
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
        {TabTracks::kIdRefresh, "DLG_LOAD_FROM_CARD", true},
        {TabTracks::kIdAdd, "DLG_TRACKS_ADD", true},
        {TabTracks::kIdRemove, "DLG_TRACKS_REM", false},
        {TabTracks::kIdExportQtk, "DLG_TRACKS_EXPORT_QTK", false},
        {TabTracks::kIdExportGpx, "DLG_TRACKS_EXPORT_GPX", false},
        {TabTracks::kIdExportKml, "DLG_TRACKS_EXPORT_KML", false},
        {TabTracks::kIdExportAllGpx, "DLG_TRACKS_EXPORTALL_GPX", false},
        {TabTracks::kIdExportAllKml, "DLG_TRACKS_EXPORTALL_KML", false},
    };
    // The page must use this dialog template number.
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
    // Nothing loads until Refresh is clicked.
    EXPECT_FALSE(page.LoadRequested());
}

TEST_F(TracksPageTest, ClickingTheEmptyListDisablesTheSingleTrackButtons)
{
    const int single[] = {TabTracks::kIdRemove, TabTracks::kIdExportGpx, TabTracks::kIdExportKml,
                          TabTracks::kIdExportQtk};
    // The single-track buttons are enabled by hand, so the click into the empty list must be what
    // disables them.
    for (const int id : single)
        page.control(id)->setEnabled(true);
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    for (const int id : single)
        EXPECT_FALSE(page.control(id)->isEnabled()) << id;
    EXPECT_FALSE(page.control(TabTracks::kIdExportAllGpx)->isEnabled())
        << "an empty list has nothing to export";
    EXPECT_FALSE(page.control(TabTracks::kIdExportAllKml)->isEnabled());

    // Remove pressed on an empty list must end up disabled again.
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
        // With nothing queued in the ui, every file or folder choice comes back cancelled, so no
        // message may follow and the status must stay as it was.
        Press(id);
        EXPECT_TRUE(ui.asked.empty()) << id;
        EXPECT_FALSE(StatusShown()) << id;
        EXPECT_EQ(page.ControlText(TabTracks::kIdStatus), status) << id;
    }
    // Add and the three single exports ask for files (4 choices); the two export-all buttons ask
    // for a folder (2 choices).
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
    // Add takes several existing .qtk or .gpx files with no default extension. Each single export
    // saves one file of its format, whose extension is added when missing and which need not exist
    // yet.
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
        // The recorded choices are cleared, so exactly one is expected from each press.
        ui.fileChoices.clear();
        Press(c.id);
        ASSERT_EQ(ui.fileChoices.size(), 1u) << c.id;
        EXPECT_EQ(ui.fileChoices[0].filter, c.filter);
        EXPECT_EQ(ui.fileChoices[0].defaultExtension, c.extension);
        EXPECT_EQ(ui.fileChoices[0].multiple, c.multiple);
        EXPECT_EQ(ui.fileChoices[0].mustExist, c.multiple) << "only chosen track files must exist";
    }
}

// The page on a card folder or on the emulated device, with tracks put there.
class TracksPageTargetTest : public uitest::UiTest
{
protected:
    // The device target creates the emulator once and keeps it for the rest of the test, using the
    // card path as the device sees it. A card target is a logical drive on the card folder.
    void UseTarget(bool device)
    {
        CurrentTarget target;
        if (device) {
            if (!emulator)
                emulator.emplace();
            target.device = true;
            target.mountPoint = MountPoint("\\Storage Card");
        } else {
            target.drive = LogicalDrive("card", card.Path() + "/");
        }
        SetCurrentTarget(target);
        m_device = device;
        // The tracks folder is wiped, so each round starts with no tracks on the target.
        std::filesystem::remove_all(TargetFolder());
    }
    // The tracks folder of the current target as the PC sees it.
    std::string TargetFolder() const
    {
        // On the device, the folder lies under the emulator's storage card folder; on a card,
        // under the card folder. The same relative tracks folder follows in both cases.
        return (m_device ? *emulator / "Storage Card" : card.Path()) + "/Trevandor Car Navigation/traces/";
    }
    void Put(const std::string& file, const Track& track) const
    {
        std::filesystem::create_directories(TargetFolder());
        // Tracks are always written in .qtk form, the form the page loads from the target.
        ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(TargetFolder() + file, track, TrackFormat::Qtk));
    }
    std::unique_ptr<TabTracks> ShownPage()
    {
        auto page = std::make_unique<TabTracks>(Context());
        page->resize(720, 420);
        page->show();
        QCoreApplication::processEvents();
        // processEvents lets show and layout finish before the test uses the page.
        return page;
    }
    // A page that has loaded the target's tracks.
    std::unique_ptr<TabTracks> LoadedPage()
    {
        auto page = ShownPage();
        // Tests read the list right after this click, so the load must be finished when Click
        // returns.
        Click(page->control(TabTracks::kIdRefresh));
        return page;
    }
    static Listing Listed(const TabTracks& page)
    {
        // Each entry maps a row's name to its point count. A name that repeats overwrites the
        // earlier row.
        Listing listed;
        for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = page.List()->topLevelItem(i);
            listed[item->text(0)] = item->text(1);
        }
        return listed;
    }
    static void ClickRow(TabTracks& page, const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        ReportList* list = page.List();
        const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
        // Exactly one row must have the name. Its centre is clicked, and Control adds the row to
        // the current selection.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(found.front()).center());
    }
    static bool StatusShown(const TabTracks& page)
    {
        // These are the same three status controls the page fixture above checks.
        return !page.control(TabTracks::kIdStatus)->isHidden()
               || !page.control(TabTracks::kIdCounter)->isHidden()
               || !page.control(TabTracks::kIdProgress)->isHidden();
    }
    // The last message box: caption key, text key, icon.
    std::tuple<std::string, std::string, MessageIcon> LastMessage() const
    {
        // With nothing asked, it returns empty keys and a value-initialised icon.
        if (ui.asked.empty())
            return {};
        const MessageRequest& last = ui.asked.back();
        return {last.captionKey, last.textKey, last.icon};
    }
    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename());
        // Names are sorted, so comparisons do not depend on directory order. A missing folder
        // gives an empty list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static Track Simple(const std::string& name, size_t points)
    {
        // One segment of the given number of points; each point moves the first coordinate by 100
        // and the time by 1000. Simple("x", 3) therefore lists with count "3".
        Track track{name, {melcoralib::tracks::TrackSegment{}}};
        for (size_t i = 0; i < points; ++i)
            track.segments[0].points.push_back(
                tracktest::Point(49000000 + static_cast<int32_t>(i) * 100, 16000000, 2500,
                                 1714550400000 + static_cast<int64_t>(i) * 1000));
        return track;
    }

    // Created on the first device round and then kept, so later rounds reuse the same emulated
    // device.
    std::optional<wizardtest::EmulatedDevice> emulator;
    // The PC-side folder for files to add and for exports.
    testsupport::TempDir pc;

private:
    // Chooses which root TargetFolder builds on; it is set by UseTarget.
    bool m_device = false;
};

TEST_F(TracksPageTargetTest, LoadListsTheTracksWithTheirPointCounts)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        Put("0001.qtk", Simple("Morning ride", 3));
        Put("0002.qtk", Simple("Žďár – Brno", 12));
        // A file that is not a track lies in the tracks folder and must not be listed.
        WriteFile(TargetFolder() + "readme.txt", "not a track");

        auto page = ShownPage();
        EXPECT_TRUE(Listed(*page).empty()) << "nothing before loading";
        Click(page->control(TabTracks::kIdRefresh));
        EXPECT_TRUE(page->LoadRequested());
        EXPECT_EQ(Listed(*page), (Listing{{"Morning ride", "3"}, {QString::fromUtf8("Žďár – Brno"), "12"}}))
            << device;
        // The counter ends at 2/2 for the two tracks loaded, though hidden.
        EXPECT_EQ(page->ControlText(TabTracks::kIdCounter), "2/2") << device;
        EXPECT_FALSE(StatusShown(*page));
        EXPECT_TRUE(ui.asked.empty()) << device;
        EXPECT_TRUE(page->control(TabTracks::kIdExportAllGpx)->isEnabled()) << "tracks to export";
        EXPECT_TRUE(page->control(TabTracks::kIdExportAllKml)->isEnabled());
        EXPECT_FALSE(page->control(TabTracks::kIdRemove)->isEnabled()) << "no row selected";
        // Loading works on copies in the page's work folder, and these must be deleted afterwards.
        EXPECT_TRUE(FilesIn(page->WorkFolder()).empty()) << "the copies are gone";

        // A damaged file is named; the others are listed.
        const std::string whole = ReadFile(TargetFolder() + "0001.qtk");
        // Dropping the first byte damages 0001.qtk. A reload must list only the other track and
        // name the damaged file in one error message.
        WriteFile(TargetFolder() + "0001.qtk", whole.substr(1));
        Click(page->control(TabTracks::kIdRefresh));
        EXPECT_EQ(Listed(*page), (Listing{{QString::fromUtf8("Žďár – Brno"), "12"}})) << device;
        ASSERT_EQ(ui.asked.size(), 1u) << device;
        EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_LOAD_FAILED");
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);
        EXPECT_NE(ui.asked[0].text.find("0001.qtk"), std::string::npos) << ui.asked[0].text;
        ui.asked.clear();
    }
}

TEST_F(TracksPageTargetTest, AddPutsEveryGpxTrackAndQtkFileOnTheTarget)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        Put("old.qtk", Simple("Evening walk", 9));
        // mine.qtk's track "From the PC" (4 points) is added next to ride.gpx's tracks.
        ASSERT_TRUE(
            melcoralib::tracks::WriteTrackFile(pc / "mine.qtk", Simple("From the PC", 4), TrackFormat::Qtk));
        auto page = LoadedPage();
        ui.openFiles.push_back({tracktest::DataFile("ride.gpx"), pc / "mine.qtk"});
        // ride.gpx holds a track named like old.qtk's "Evening walk", so exactly one question
        // comes. Yes replaces its content in old.qtk, now 2 points.
        ui.Expect(kResultYes);
        Click(page->control(TabTracks::kIdAdd));
        ASSERT_EQ(ui.asked.size(), 1u) << "the track of the same name: " << device;
        EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_SAME_Q");
        ui.asked.clear();
        EXPECT_FALSE(StatusShown(*page));
        EXPECT_EQ(page->ControlText(TabTracks::kIdCounter), "2/2") << device;
        EXPECT_EQ(Listed(*page), (Listing{{"Evening walk", "2"},
                                          {"From the PC", "4"},
                                          {QString::fromUtf8("Okruh kolem Žďáru"), "5"}}))
            << "a track of the same name is replaced when the user says so: " << device;
        // Replaced tracks keep their file; new tracks get files named after the track.
        EXPECT_EQ(FilesIn(TargetFolder()),
                  (std::vector<std::string>{"From the PC.qtk", "Okruh kolem Žďáru.qtk", "old.qtk"}));

        // One bad file among good ones: the good ones go, the bad one is named.
        WriteFile(pc / "broken.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/>");
        // broken.gpx is cut off before its closing tags, while other.gpx is whole. Only the broken
        // file may be named in the failure.
        WriteFile(pc / "other.gpx",
                  "<gpx><trk><name>Other</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
        ui.openFiles.push_back({pc / "broken.gpx", pc / "other.gpx"});
        Click(page->control(TabTracks::kIdAdd));
        EXPECT_EQ(Listed(*page).count("Other"), 1u) << device;
        ASSERT_EQ(ui.asked.size(), 1u) << device;
        EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_ADD_FAILED");
        EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
        EXPECT_NE(ui.asked[0].text.find("broken.gpx"), std::string::npos);
        EXPECT_EQ(ui.asked[0].text.find("other.gpx"), std::string::npos);
        ui.asked.clear();
    }
}

// "Okruh Šumava" of 20 points on the target, a file with one of 5: the
// user chooses to replace it, to keep both (Enter) or to leave the new one out.
TEST_F(TracksPageTargetTest, AddAsksBeforeReplacingATrackOfTheSameName)
{
    // Each case starts again from a 20-point track, then adds a 5-point file of the same name and
    // gives one answer.
    const std::string name = "Okruh Šumava";
    const QString shown = QString::fromUtf8("Okruh Šumava");
    const struct
    {
        int answer;
        Listing listed;
    } cases[] = {
        {kResultYes, {{shown, "5"}}},
        {kResultNo, {{shown, "20"}, {shown + " (2)", "5"}}},
        {kResultCancel, {{shown, "20"}}},
    };
    for (const bool device : {false, true}) {
        for (const auto& c : cases) {
            UseTarget(device);
            std::filesystem::remove_all(TargetFolder());
            Put("0001.qtk", Simple(name, 20));
            ASSERT_TRUE(
                melcoralib::tracks::WriteTrackFile(pc / "new.qtk", Simple(name, 5), TrackFormat::Qtk));
            auto page = LoadedPage();
            ui.asked.clear();
            ui.openFiles.push_back({pc / "new.qtk"});
            // The queued answer is what the ui returns to the same-name question.
            ui.Expect(c.answer);
            Click(page->control(TabTracks::kIdAdd));
            ASSERT_EQ(ui.asked.size(), 1u) << device << c.answer;
            const MessageRequest& question = ui.asked[0];
            EXPECT_EQ(question.buttons, MessageButtons::YesNoCancel);
            EXPECT_EQ(question.defaultResult, kResultNo) << "Enter loses nothing";
            EXPECT_EQ(QString::fromStdString(question.text),
                      Text("DLG_TRACKS_SAME_Q").replace("{name}", shown).replace("{new}", shown + " (2)"));
            EXPECT_EQ(Listed(*page), c.listed) << device << c.answer;
            // What the target holds, as a fresh load finds it.
            Click(page->control(TabTracks::kIdRefresh));
            // A fresh load must find the same list, so the list matched what was written to the
            // target.
            EXPECT_EQ(Listed(*page), c.listed) << device << c.answer;
        }
    }
}

TEST_F(TracksPageTargetTest, RemoveDeletesTheSelectedTracksAfterAQuestion)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        Put("a.qtk", Simple("Alpha", 1));
        Put("b.qtk", Simple("Beta", 2));
        Put("c.qtk", Simple("Gamma", 3));
        // On the device, a.qtk is made read-only for its owner, yet the Yes below still removes it
        // along with Gamma.
        if (device)
            std::filesystem::permissions(TargetFolder() + "a.qtk", std::filesystem::perms::owner_read);
        auto page = LoadedPage();

        ClickRow(*page, "Alpha");
        // Control adds Gamma to Alpha, so the question covers two tracks.
        ClickRow(*page, "Gamma", Qt::ControlModifier);
        ASSERT_TRUE(page->control(TabTracks::kIdRemove)->isEnabled());
        ui.Expect(kResultNo);
        Click(page->control(TabTracks::kIdRemove));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "DLG_TRACKS_REM_Q");
        EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Question);
        // The question defaults to No, so Enter keeps the tracks.
        EXPECT_EQ(ui.asked[0].defaultResult, kResultNo) << "Enter keeps the tracks";
        EXPECT_EQ(FilesIn(TargetFolder()).size(), 3u) << "No keeps them: " << device;
        EXPECT_EQ(Listed(*page).size(), 3u);

        ui.Expect(kResultYes);
        Click(page->control(TabTracks::kIdRemove));
        // Only the two questions were asked: removing after Yes shows no success message.
        EXPECT_EQ(ui.asked.size(), 2u) << "the question only: " << device;
        EXPECT_EQ(Listed(*page), (Listing{{"Beta", "2"}})) << device;
        EXPECT_EQ(FilesIn(TargetFolder()), std::vector<std::string>{"b.qtk"}) << device;
        EXPECT_FALSE(page->control(TabTracks::kIdRemove)->isEnabled());

        // A track that went meanwhile cannot be removed, and the page says so.
        std::filesystem::remove(TargetFolder() + "b.qtk");
        // b.qtk is gone from the target, but its row is still listed. Removal fails with an error,
        // and the row stays.
        ClickRow(*page, "Beta");
        ui.asked.clear();
        ui.Expect(kResultYes);
        Click(page->control(TabTracks::kIdRemove));
        EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"),
                                                 std::string("DLG_TRACKS_REM_FAILED"), MessageIcon::Error))
            << device;
        EXPECT_EQ(Listed(*page), (Listing{{"Beta", "2"}}));
        ui.asked.clear();
    }
}

TEST_F(TracksPageTargetTest, ClicksEnableTheButtonsForTheirSelection)
{
    UseTarget(false);
    Put("a.qtk", Simple("Alpha", 1));
    Put("b.qtk", Simple("Beta", 2));
    auto page = LoadedPage();
    const int single[] = {TabTracks::kIdExportGpx, TabTracks::kIdExportKml, TabTracks::kIdExportQtk};
    // One selected row enables Remove and every single export.
    ClickRow(*page, "Alpha");
    EXPECT_TRUE(page->control(TabTracks::kIdRemove)->isEnabled());
    for (const int id : single)
        EXPECT_TRUE(page->control(id)->isEnabled()) << id;
    ClickRow(*page, "Beta", Qt::ControlModifier);
    EXPECT_TRUE(page->control(TabTracks::kIdRemove)->isEnabled()) << "both go at once";
    // With two rows selected, Remove stays enabled but the single exports are disabled, since they
    // take one track.
    for (const int id : single)
        EXPECT_FALSE(page->control(id)->isEnabled()) << "one track at a time: " << id;
    ReportList* list = page->List();
    // A click near the bottom of the viewport, below the two rows, clears the selection.
    // Export-all stays enabled because tracks are listed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 5));
    EXPECT_FALSE(page->control(TabTracks::kIdRemove)->isEnabled());
    for (const int id : single)
        EXPECT_FALSE(page->control(id)->isEnabled()) << id;
    EXPECT_TRUE(page->control(TabTracks::kIdExportAllGpx)->isEnabled());
}

TEST_F(TracksPageTargetTest, ExportOneWritesTheChosenFormat)
{
    // When gpsbabel is found, GPX and KML exports are also read back with it and compared with the
    // expected point lines; otherwise only this library's reader checks them.
    const bool babel = !testsupport::GpsbabelProgram().empty();
    if (!babel)
        std::printf("gpsbabel is not installed: the exported files are read back with our own reader only\n");
    for (const bool device : {false, true}) {
        UseTarget(device);
        std::vector<Track> ride;
        ASSERT_TRUE(melcoralib::tracks::ReadTrackFile(tracktest::DataFile("ride.gpx"), ride));
        Put("okruh.qtk", ride[0]);
        auto page = LoadedPage();
        ClickRow(*page, QString::fromStdString(ride[0].name));

        const std::pair<int, const char*> formats[] = {{TabTracks::kIdExportGpx, "gpx"},
                                                       {TabTracks::kIdExportKml, "kml"},
                                                       {TabTracks::kIdExportQtk, "qtk"}};
        for (const auto& [button, extension] : formats) {
            ui.asked.clear();
            const std::string file = pc / (std::string("okruh.") + extension);
            // The queued path answers the next save choice.
            ui.saveFiles.push_back(file);
            Click(page->control(button));
            EXPECT_EQ(LastMessage(), std::make_tuple(std::string(), std::string("DLG_TRACKS_EXPORT1_OK"),
                                                     MessageIcon::Information))
                << extension;
            EXPECT_EQ(page->ControlText(TabTracks::kIdCounter), "1/1");
            // The status text begins with the export text and the file's name, even while hidden.
            EXPECT_TRUE(page->StatusText().startsWith(Text("DLG_NTRACKS_EXPORT") + " okruh." + extension))
                << page->StatusText().toStdString();
            EXPECT_FALSE(StatusShown(*page));
            if (babel && std::string(extension) != "qtk") {
                EXPECT_EQ(testsupport::GpsbabelTrackPoints(extension, file),
                          tracktest::UnicsvLines(ride[0], std::string(extension) == "kml"))
                    << extension;
            }
        }
        // The .qtk export is a byte-for-byte copy of the target's file, and the GPX export reads
        // back to the same track.
        EXPECT_EQ(ReadFile(pc / "okruh.qtk"), ReadFile(TargetFolder() + "okruh.qtk"));
        std::vector<Track> back;
        ASSERT_TRUE(melcoralib::tracks::ReadTrackFile(pc / "okruh.gpx", back));
        EXPECT_EQ(back, std::vector<Track>{ride[0]});

        // A destination that cannot be written: the failure, never the OK text.
        ui.asked.clear();
        // The parent folder of this destination does not exist. The export must fail, with no
        // success text, and must not create the folder.
        ui.saveFiles.push_back(pc / "missing/okruh.gpx");
        Click(page->control(TabTracks::kIdExportGpx));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(LastMessage(),
                  std::make_tuple(std::string("MB_CAP_ERROR"), std::string("DLG_TRACKS_EXPORT1_FAILED"),
                                  MessageIcon::Error));
        EXPECT_FALSE(std::filesystem::exists(pc / "missing"));
        // The PC folder is emptied for the device round.
        for (const std::string& name : FilesIn(pc.Path()))
            std::filesystem::remove(pc / name);
    }
}

TEST_F(TracksPageTargetTest, ExportAllWritesOneFilePerTrackAndSaysHowMany)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        Put("1.qtk", Simple("Ride", 2));
        // "A/B" and "A:B" both become "A_B" as file names. The second file written gets " (2)", so
        // three tracks give three files.
        Put("2.qtk", Simple("A/B", 3));
        Put("3.qtk", Simple("A:B", 4));
        auto page = LoadedPage();
        for (const auto& [button, extension] : {std::make_pair(TabTracks::kIdExportAllGpx, ".gpx"),
                                                std::make_pair(TabTracks::kIdExportAllKml, ".kml")}) {
            ui.asked.clear();
            const std::string folder = pc / (std::string("all") + extension);
            std::filesystem::create_directories(folder);
            ui.folders.push_back(folder);
            Click(page->control(button));
            ASSERT_EQ(ui.asked.size(), 1u);
            EXPECT_EQ(LastMessage(), std::make_tuple(std::string(), std::string("DLG_TRACKS_EXPORT2_OK"),
                                                     MessageIcon::Information));
            // The message is the OK text, a newline, the count text, a space and the number of
            // tracks written.
            EXPECT_EQ(ui.asked[0].text,
                      (Text("DLG_TRACKS_EXPORT2_OK") + "\n" + Text("DLG_TRACKS_EXPORT2_COUNT") + " 3")
                          .toStdString());
            EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{std::string("A_B (2)") + extension,
                                                                 std::string("A_B") + extension,
                                                                 std::string("Ride") + extension}))
                << device;
            EXPECT_FALSE(StatusShown(*page));
        }

        // A track that went from the target since loading: the failure with the count.
        std::filesystem::remove(TargetFolder() + "1.qtk");
        // With 1.qtk gone from the target, the two remaining tracks are still written. The failure
        // message carries the count 2.
        ui.asked.clear();
        std::filesystem::create_directories(pc / "again");
        ui.folders.push_back(pc / "again");
        Click(page->control(TabTracks::kIdExportAllGpx));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(LastMessage(),
                  std::make_tuple(std::string("MB_CAP_ERROR"), std::string("DLG_TRACKS_EXPORT2_FAILED"),
                                  MessageIcon::Error));
        EXPECT_NE(ui.asked[0].text.find(Text("DLG_TRACKS_EXPORT2_COUNT").toStdString() + " 2"),
                  std::string::npos);
        EXPECT_EQ(FilesIn(pc / "again").size(), 2u);
        // The PC folder is recreated empty for the device round.
        std::filesystem::remove_all(pc.Path());
        std::filesystem::create_directories(pc.Path());
    }
}

TEST_F(TracksPageTargetTest, GivingUpOnTheDeviceChangesNothingAndExportsFail)
{
    UseTarget(true);
    Put("a.qtk", Simple("Alpha", 1));
    auto page = LoadedPage();
    ASSERT_EQ(Listed(*page), (Listing{{"Alpha", "1"}}));
    ClickRow(*page, "Alpha");

    // With QND_DEVICE_DIR unset, the device cannot be reached. Refresh reports MB_TEXT_ERRCONNDEV
    // and keeps the list it had.
    wizardtest::ScopedEnv gone("QND_DEVICE_DIR", nullptr);
    ui.asked.clear();
    Click(page->control(TabTracks::kIdRefresh));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
    EXPECT_EQ(Listed(*page), (Listing{{"Alpha", "1"}}));

    ui.asked.clear();
    ui.saveFiles.push_back(pc / "alpha.gpx");
    ClickRow(*page, "Alpha");
    // Exporting a listed track from the unreachable device fails with the error, never the OK
    // text.
    Click(page->control(TabTracks::kIdExportGpx));
    EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"),
                                             std::string("DLG_TRACKS_EXPORT1_FAILED"), MessageIcon::Error));
    ui.asked.clear();
    ui.folders.push_back(pc.Path());
    Click(page->control(TabTracks::kIdExportAllKml));
    EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"),
                                             std::string("DLG_TRACKS_EXPORT2_FAILED"), MessageIcon::Error));
    // Neither failed export may leave a file in the PC folder.
    EXPECT_TRUE(FilesIn(pc.Path()).empty());
}

TEST_F(TracksPageTargetTest, ExportWithoutSelectionFails)
{
    UseTarget(false);
    Put("a.qtk", Simple("Alpha", 1));
    auto page = LoadedPage();
    ui.saveFiles.push_back(pc / "none.qtk");
    // The button is forced on with no row selected, so the export has no track. It must fail and
    // write no file.
    page->control(TabTracks::kIdExportQtk)->setEnabled(true);
    Click(page->control(TabTracks::kIdExportQtk));
    EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"),
                                             std::string("DLG_TRACKS_EXPORT1_FAILED"), MessageIcon::Error));
    EXPECT_FALSE(std::filesystem::exists(pc / "none.qtk"));
}

} // namespace
