/*
 * Builds the tracks page from the frame made by MakeListPageFrame: a two-column list, a button
 * column, and the progress, counter and status controls. Buttons that act on tracks start
 * disabled. Each list click enables Remove and the three single-track exports only while a row is
 * selected. File and folder choices go through the context's ui, with filters written as
 * caption|pattern| pairs.
 */
#include "tools/quendel_wizard/ui/TabTracks.h"

#include "libs/common/file/Path.h"
#include "tools/quendel_wizard/ui/ElidedLabel.h"
#include "tools/quendel_wizard/ui/LocalText.h"
#include "tools/quendel_wizard/ui/ReportList.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace wizard {
namespace {

// The extensions keep their dot, because filters put "*" before them and save dialogs take them as
// the default extension.
constexpr const char* kTrackExtension = ".qtk";
constexpr const char* kGpxExtension = ".gpx";
constexpr const char* kKmlExtension = ".kml";
// Column widths in pixels, given to SetColumns below.
constexpr int kNameColumnWidth = 270;
constexpr int kCountColumnWidth = 120;

} // namespace

TabTracks::TabTracks(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_frame(MakeListPageFrame(*this))
{
    // Each frame widget is registered under its id so that control(id), SetLocalText and
    // SetControlText reach it.
    Register(kIdList, m_frame.list);
    const std::pair<int, const char*> buttons[] = {
        {kIdRefresh, "Načíst ze zařízení"},
        {kIdAdd, "Přidat"},
        {kIdRemove, "Odebrat"},
        {kIdExportQtk, "Exportovat do QTK"},
        {kIdExportGpx, "Exportovat do GPX"},
        {kIdExportKml, "Exportovat do KML"},
        {kIdExportAllGpx, "Exportovat vše do GPX"},
        {kIdExportAllKml, "Exportovat vše do KML"},
    };
    // The buttons are added in array order.
    for (const auto& [id, text] : buttons)
        Register(id, m_frame.AddButton(QString::fromUtf8(text)));
    Register(kIdProgress, m_frame.progress);
    Register(kIdCounter, m_frame.counter);
    Register(kIdStatus, m_frame.status);
    for (const int id :
         {kIdRemove, kIdExportQtk, kIdExportGpx, kIdExportKml, kIdExportAllGpx, kIdExportAllKml})
        control(id)->setEnabled(false);

    m_frame.list->SetColumns(LocalText("DLG_TRACK_COL_NAME"), kNameColumnWidth,
                             LocalText("DLG_TRACK_COL_COUNT"), kCountColumnWidth);
    SetLocalText(kIdRefresh, "DLG_TRACKS_REFRESH");
    SetLocalText(kIdAdd, "DLG_TRACKS_ADD");
    SetLocalText(kIdRemove, "DLG_TRACKS_REM");
    SetLocalText(kIdExportQtk, "DLG_TRACKS_EXPORT_QTK");
    SetLocalText(kIdExportGpx, "DLG_TRACKS_EXPORT_GPX");
    SetLocalText(kIdExportKml, "DLG_TRACKS_EXPORT_KML");
    SetLocalText(kIdExportAllGpx, "DLG_TRACKS_EXPORTALL_GPX");
    SetLocalText(kIdExportAllKml, "DLG_TRACKS_EXPORTALL_KML");

    // Connects with this page as the context object, so each connection ends when the page is
    // destroyed.
    const auto onClick = [this](int id, auto handler) {
        connect(control<QPushButton>(id), &QPushButton::clicked, this, handler);
    };
    // Load from device only records the request in m_loadRequested.
    onClick(kIdRefresh, [this] { m_loadRequested = true; });
    onClick(kIdAdd, [this] { OnAdd(); });
    onClick(kIdRemove, [this] { OnRemove(); });
    // Both single exports share OnExportOne and differ only in the extension and the file-type
    // caption key.
    onClick(kIdExportGpx, [this] { OnExportOne(kGpxExtension, "DLG_TRACKS_FILETYPE_GPX"); });
    onClick(kIdExportKml, [this] { OnExportOne(kKmlExtension, "DLG_TRACKS_FILETYPE_KML"); });
    onClick(kIdExportQtk, [this] { OnExportQtk(); });
    // The argument decides whether a status step is shown for each list row: true for GPX, false
    // for KML.
    onClick(kIdExportAllGpx, [this] { OnExportAll(true); });
    onClick(kIdExportAllKml, [this] { OnExportAll(false); });
    connect(m_frame.list, &ReportList::ListClicked, this, &TabTracks::OnListClick);
}

void TabTracks::OnAdd()
{
    FileChoice choice;
    // The filter is the localised caption followed by " (*.qtk;*.gpx)|*.qtk;*.gpx|".
    choice.filter = (LocalText("DLG_TRACKS_FILES")
                     + QString::asprintf(" (*%s;*%s)|*%s;*%s|", kTrackExtension, kGpxExtension,
                                         kTrackExtension, kGpxExtension))
                        .toStdString();
    choice.mustExist = true;
    choice.multiple = true;
    // An empty choice, as from a cancelled dialog, ends here.
    if (Context().ui.ChooseOpenFiles(choice).empty())
        return;
    m_frame.ShowStatus(true);
    m_frame.ShowStatus(false);
}

void TabTracks::OnRemove()
{
    // The button is disabled when no row is selected or the list is empty.
    if (m_frame.list->SelectionMark() < 0 || m_frame.list->topLevelItemCount() == 0)
        control(kIdRemove)->setEnabled(false);
}

void TabTracks::OnListClick()
{
    // Read after ReportList has dropped the selection for a click in empty space, so such a click
    // disables these buttons.
    const bool selected = m_frame.list->HasSelectedItem();
    for (const int id : {kIdRemove, kIdExportGpx, kIdExportKml, kIdExportQtk})
        control(id)->setEnabled(selected);
}

std::string TabTracks::_ChooseExportFile(const char* extension, const char* fileTypeKey)
{
    FileChoice choice;
    // With ".gpx" the filter reads "<caption> (*.gpx)|*.gpx|"; the caption passes through UTF-8
    // for asprintf.
    choice.filter = QString::asprintf("%s (*%s)|%s|", LocalText(fileTypeKey).toUtf8().constData(), extension,
                                      (std::string("*") + extension).c_str())
                        .toStdString();
    choice.defaultExtension = extension;
    return Context().ui.ChooseSaveFile(choice);
}

void TabTracks::OnExportOne(const char* extension, const char* fileTypeKey)
{
    const std::string path = _ChooseExportFile(extension, fileTypeKey);
    // An empty path means no file was chosen.
    if (path.empty())
        return;
    m_frame.ShowStatus(true);
    // The status shows only the file name, as in "<export text> tracks.gpx(  0%)", and the counter
    // reads 1/1 for the single track.
    m_statusText = LocalText("DLG_NTRACKS_EXPORT") + " "
                   + QString::fromStdString(common::file::PathFileName(path)) + "(  0%)";
    SetControlText(kIdStatus, m_statusText);
    SetControlText(kIdCounter, QStringLiteral("1/1"));
    m_frame.ShowStatus(false);
}

void TabTracks::OnExportQtk()
{
    // Only whether a file was chosen matters here; the path itself is not kept.
    if (_ChooseExportFile(kTrackExtension, "DLG_TRACKS_FILETYPE_QTK").empty())
        return;
    m_frame.ShowStatus(true);
    Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "DLG_TRACKS_EXPORT1_FAILED", MessageIcon::Error));
    m_frame.ShowStatus(false);
}

void TabTracks::OnExportAll(bool perItem)
{
    // A cancelled folder choice ends here without a message.
    if (Context().ui.ChooseFolder().empty())
        return;
    if (perItem)
        for (int i = 0; i < m_frame.list->topLevelItemCount(); ++i)
            m_frame.ShowStatus(true);
    // The message is built with an empty caption key.
    Context().ui.ShowMessage(LocalMessage("", "DLG_TRACKS_EXPORT2_OK", MessageIcon::Information));
    m_frame.ShowStatus(false);
}

} // namespace wizard
