/*
 * Drives the tracks page: every operation builds a fresh TargetTracks on the current target and
 * the page's work folder, connects through the UI, and does its work. It then refreshes the list
 * and the buttons from the outcome. The list rows are the page's only record of the tracks: each
 * row keeps the file in a data role and the name and point count as text, and _TrackOf turns a row
 * back into a TargetTrack. Long copies report through _Progress, which updates the status line,
 * counter and bar. Per-item failures are gathered and shown in one message at the end.
 */
#include "quendel_wizard/TabTracks.h"

#include "installer/app/ProcessSetup.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/file/Path.h"
#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ReportList.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace wizard {
namespace {

using melcoralib::tracks::ExtensionOf;

// Used in the add dialog's filter; ".gpx" files are accepted besides the track files themselves.
constexpr const char* kTrackExtension = ".qtk";
constexpr const char* kGpxExtension = ".gpx";
// Column widths in pixels for the name and point-count columns.
constexpr int kNameColumnWidth = 270;
constexpr int kCountColumnWidth = 120;
// Where a row keeps the file of its track.
constexpr int kFileRole = Qt::UserRole;

// Text for the counter control, e.g. position 3 of total 10 gives "3/10".
QString Counter(size_t position, size_t total)
{
    return QString::asprintf("%zu/%zu", position, total);
}

} // namespace

// Builds the list frame, registers each control under its template id, sets localised texts and
// wires the buttons; the work folder is fixed here for the page's lifetime.
TabTracks::TabTracks(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_frame(MakeListPageFrame(*this)),
      m_workFolder(TargetTracks::LocalFolder(context.setup.WizardDirectory()))
{
    Register(kIdList, m_frame.list);
    m_frame.list->setAccessibleName(LocalText("DLG_TRACKS_LIST"));
    // The template texts only give the buttons a first label; SetLocalText below replaces them.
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
    for (const auto& [id, text] : buttons)
        Register(id, m_frame.AddButton(QString::fromUtf8(text)));
    Register(kIdProgress, m_frame.progress);
    Register(kIdCounter, m_frame.counter);
    Register(kIdStatus, m_frame.status);
    // Several tracks may go at once; one is exported at a time.
    m_frame.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No rows exist yet, so this leaves every selection and export button disabled.
    _UpdateButtons();

    m_frame.list->SetColumns(LocalText("DLG_TRACK_COL_NAME"), kNameColumnWidth,
                             LocalText("DLG_TRACK_COL_COUNT"), kCountColumnWidth);
    // The load button's text comes from LoadedTarget, so it names the kind of target;
    // LoadForTarget sets it again.
    SetControlText(kIdRefresh, LoadedTarget::LoadText());
    SetLocalText(kIdAdd, "DLG_TRACKS_ADD");
    SetLocalText(kIdRemove, "DLG_TRACKS_REM");
    SetLocalText(kIdExportQtk, "DLG_TRACKS_EXPORT_QTK");
    SetLocalText(kIdExportGpx, "DLG_TRACKS_EXPORT_GPX");
    SetLocalText(kIdExportKml, "DLG_TRACKS_EXPORT_KML");
    SetLocalText(kIdExportAllGpx, "DLG_TRACKS_EXPORTALL_GPX");
    SetLocalText(kIdExportAllKml, "DLG_TRACKS_EXPORTALL_KML");

    // Connects a registered button's click to a handler with this page as context, so the
    // connection ends with the page.
    const auto onClick = [this](int id, auto handler) {
        connect(control<QPushButton>(id), &QPushButton::clicked, this, handler);
    };
    // Only a click on this button sets the flag; LoadForTarget refreshes without setting it.
    onClick(kIdRefresh, [this] {
        m_loadRequested = true;
        Refresh();
    });
    onClick(kIdAdd, [this] { OnAdd(); });
    onClick(kIdRemove, [this] { OnRemove(); });
    onClick(kIdExportGpx, [this] { OnExportOne(TrackFormat::Gpx, "DLG_TRACKS_FILETYPE_GPX"); });
    onClick(kIdExportKml, [this] { OnExportOne(TrackFormat::Kml, "DLG_TRACKS_FILETYPE_KML"); });
    onClick(kIdExportQtk, [this] { OnExportOne(TrackFormat::Qtk, "DLG_TRACKS_FILETYPE_QTK"); });
    onClick(kIdExportAllGpx, [this] { OnExportAll(TrackFormat::Gpx); });
    onClick(kIdExportAllKml, [this] { OnExportAll(TrackFormat::Kml); });
    // A click may change the selection, which decides the enabled buttons.
    connect(m_frame.list, &ReportList::ListClicked, this, &TabTracks::OnListClick);
}

// Rereads the target's track list and replaces the rows; if the connection fails, nothing changes.
void TabTracks::Refresh()
{
    TargetTracks tracks(GetCurrentTarget(), m_workFolder);
    if (!tracks.Connect(Context().ui))
        return;
    // Noted before listing, so a listing with unreadable files still counts as read for this
    // target.
    m_loaded.Remember();
    const QString loading = LocalText("DLG_NTRACKS_LOAD");
    const TrackListing listing = tracks.List(
        [this](size_t position, size_t total) {
            m_frame.ShowStatus(true);
            SetControlText(kIdCounter, Counter(position, total));
        },
        _Progress(loading));
    m_frame.ShowStatus(false);
    _Fill(listing);
    // The unreadable entries are shown one per line under the failure text.
    if (!listing.unreadable.empty())
        _ReportFailure("DLG_TRACKS_LOAD_FAILED", listing.unreadable);
}

void TabTracks::LoadForTarget()
{
    SetControlText(kIdRefresh, LoadedTarget::LoadText());
    if (m_loaded.Stale())
        Refresh();
}

// Lets the user pick track files, adds each to the target, asking about name clashes, and shows
// the resulting listing.
void TabTracks::OnAdd()
{
    FileChoice choice;
    // Gives "<text> (*.qtk;*.gpx)|*.qtk;*.gpx|", a description and its pattern separated by bars.
    choice.filter = (LocalText("DLG_TRACKS_FILES")
                     + QString::asprintf(" (*%s;*%s)|*%s;*%s|", kTrackExtension, kGpxExtension,
                                         kTrackExtension, kGpxExtension))
                        .toStdString();
    choice.mustExist = true;
    choice.multiple = true;
    const std::vector<std::string> files = Context().ui.ChooseOpenFiles(choice);
    // Cancelled or nothing chosen: the target is not touched.
    if (files.empty())
        return;
    TargetTracks tracks(GetCurrentTarget(), m_workFolder);
    if (!tracks.Connect(Context().ui))
        return;
    m_frame.ShowStatus(true);
    // Listed once and passed to every AddFile by reference, so the list filled afterwards comes
    // from this one object.
    TrackListing listing = tracks.List();
    std::vector<std::string> failed;
    // A track already on the target is replaced only when the user says so;
    // Enter keeps both.
    const auto choose = [this](const std::string& name, const std::string& freeName) {
        MessageRequest question = LocalMessage("MB_CAP_QND", "DLG_TRACKS_SAME_Q", MessageIcon::Question,
                                               MessageButtons::YesNoCancel);
        question.text = LocalText("DLG_TRACKS_SAME_Q")
                            .replace("{name}", QString::fromStdString(name))
                            .replace("{new}", QString::fromStdString(freeName))
                            .toStdString();
        // Enter answers No, which keeps both; Cancel or any other answer skips this file.
        question.defaultResult = kResultNo;
        switch (Context().ui.ShowMessage(question)) {
        case kResultYes:
            return TargetTracks::SameName::Replace;
        case kResultNo:
            return TargetTracks::SameName::KeepBoth;
        default:
            return TargetTracks::SameName::Skip;
        }
    };
    // The counter is 1-based: the second of five files shows "2/5".
    for (size_t i = 0; i < files.size(); ++i) {
        SetControlText(kIdCounter, Counter(i + 1, files.size()));
        const QString name = QString::fromStdString(common::file::PathFileName(files[i]));
        std::vector<TargetTrack> added;
        // A failed file is reported by its file name only, not its full path.
        if (!tracks.AddFile(files[i], listing, added, choose,
                            _Progress(LocalText("DLG_NTRACKS_ADD") + " " + name)))
            failed.push_back(common::file::PathFileName(files[i]));
    }
    m_frame.ShowStatus(false);
    _Fill(listing);
    if (!failed.empty())
        _ReportFailure("DLG_TRACKS_ADD_FAILED", failed);
}

// Removes the selected tracks after a Yes, dropping each row whose removal succeeded.
void TabTracks::OnRemove()
{
    const std::vector<int> rows = _SelectedRows();
    if (rows.empty()) {
        // Nothing selected: the buttons are brought back in line with the empty selection.
        _UpdateButtons();
        return;
    }
    MessageRequest question =
        LocalMessage("MB_CAP_QND", "DLG_TRACKS_REM_Q", MessageIcon::Question, MessageButtons::YesNo);
    question.defaultResult = kResultNo; // a removed track is gone
    if (Context().ui.ShowMessage(question) != kResultYes)
        return;
    TargetTracks tracks(GetCurrentTarget(), m_workFolder);
    if (!tracks.Connect(Context().ui))
        return;
    // The listing holds only the selected tracks; it is handed to each Remove call.
    TrackListing listing;
    for (const int row : rows)
        listing.tracks.push_back(_TrackOf(row));
    std::vector<std::string> failed;
    // From the bottom up, so that the rows still to go keep their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Read before the row goes, since RemoveRow shifts the rows below it.
        const TargetTrack track = _TrackOf(*row);
        if (tracks.Remove(track, listing))
            m_frame.list->RemoveRow(*row);
        else
            failed.push_back(track.name);
    }
    // Rows that failed stay but are deselected, so the buttons fall back to the no-selection
    // state.
    m_frame.list->clearSelection();
    _UpdateButtons();
    if (!failed.empty())
        _ReportFailure("DLG_TRACKS_REM_FAILED", failed);
}

void TabTracks::OnListClick()
{
    _UpdateButtons();
}

std::string TabTracks::_ChooseExportFile(const char* extension, const char* fileTypeKey)
{
    FileChoice choice;
    choice.filter = QString::asprintf("%s (*%s)|%s|", LocalText(fileTypeKey).toUtf8().constData(), extension,
                                      (std::string("*") + extension).c_str())
                        .toStdString();
    choice.defaultExtension = extension;
    return Context().ui.ChooseSaveFile(choice);
}

// Exports the one selected track to a file the user names, in the given format.
void TabTracks::OnExportOne(TrackFormat format, const char* fileTypeKey)
{
    const std::string path = _ChooseExportFile(ExtensionOf(format), fileTypeKey);
    if (path.empty())
        return;
    m_frame.ShowStatus(true);
    const QString text =
        LocalText("DLG_NTRACKS_EXPORT") + " " + QString::fromStdString(common::file::PathFileName(path));
    // Status starts at 0% before the connection, so the page shows activity from the outset.
    _SetStatus(text + " (  0%)");
    SetControlText(kIdCounter, QStringLiteral("1/1"));
    const std::vector<int> rows = _SelectedRows();
    TargetTracks tracks(GetCurrentTarget(), m_workFolder);
    // Short-circuits: it connects only with exactly one row selected, and it exports only after a
    // connection. Any of the three failing gives the same error message.
    const bool exported = rows.size() == 1 && tracks.Connect(Context().ui)
                          && tracks.Export(_TrackOf(rows.front()), path, format, _Progress(text));
    m_frame.ShowStatus(false);
    if (exported)
        Context().ui.ShowMessage(LocalMessage("", "DLG_TRACKS_EXPORT1_OK", MessageIcon::Information));
    else
        Context().ui.ShowMessage(
            LocalMessage("MB_CAP_ERROR", "DLG_TRACKS_EXPORT1_FAILED", MessageIcon::Error));
}

// Exports every listed row, not just the selection, into a chosen folder, then reports how many
// succeeded.
void TabTracks::OnExportAll(TrackFormat format)
{
    const std::string folder = Context().ui.ChooseFolder();
    if (folder.empty())
        return;
    std::vector<TargetTrack> listed;
    for (int row = 0; row < m_frame.list->topLevelItemCount(); ++row)
        listed.push_back(_TrackOf(row));
    // One file name per track, used by index alongside listed.
    const std::vector<std::string> files = ExportFileNames(listed, format);
    TargetTracks tracks(GetCurrentTarget(), m_workFolder);
    // Connects once; if that fails, the loop still runs and lists every track as failed.
    const bool connected = tracks.Connect(Context().ui);
    size_t exported = 0;
    std::vector<std::string> failed;
    for (size_t i = 0; i < listed.size(); ++i) {
        m_frame.ShowStatus(true);
        SetControlText(kIdCounter, Counter(i + 1, listed.size()));
        const QString text = LocalText("DLG_NTRACKS_EXPORT") + " " + QString::fromStdString(files[i]);
        _SetStatus(text);
        // The file name composed under the chosen folder is the whole target path; no extension is
        // added here.
        if (connected
            && tracks.Export(listed[i], common::file::ComposePath(folder, files[i], ""), format,
                             _Progress(text)))
            ++exported;
        else
            failed.push_back(listed[i].name);
    }
    m_frame.ShowStatus(false);
    MessageRequest message =
        failed.empty() ? LocalMessage("", "DLG_TRACKS_EXPORT2_OK", MessageIcon::Information)
                       : LocalMessage("MB_CAP_ERROR", "DLG_TRACKS_EXPORT2_FAILED", MessageIcon::Error);
    // The success count is appended under either message, e.g. 3 of 5 exported gives the error
    // text followed by the count text and "3".
    message.text +=
        "\n" + LocalText("DLG_TRACKS_EXPORT2_COUNT").toStdString() + " " + std::to_string(exported);
    Context().ui.ShowMessage(message);
}

void TabTracks::_Fill(const TrackListing& listing)
{
    // Clearing also drops the selection, so no row is selected afterwards.
    m_frame.list->clear();
    for (const TargetTrack& track : listing.tracks) {
        const QString name = QString::fromStdString(track.name);
        // The point count is stored as decimal text; _TrackOf parses it back.
        auto* item = new QTreeWidgetItem({name, QString::asprintf("%zu", track.points)});
        // The track's file lives only in this role of column 0.
        item->setData(0, kFileRole, QString::fromStdString(track.file));
        item->setToolTip(0, name);
        m_frame.list->addTopLevelItem(item);
    }
    _UpdateButtons();
}

void TabTracks::_UpdateButtons()
{
    // Remove needs one or more rows, the single exports exactly one, and the export-all buttons
    // need any row at all.
    const size_t selected = _SelectedRows().size();
    control(kIdRemove)->setEnabled(selected > 0);
    for (const int id : {kIdExportGpx, kIdExportKml, kIdExportQtk})
        control(id)->setEnabled(selected == 1);
    const bool any = m_frame.list->topLevelItemCount() > 0;
    control(kIdExportAllGpx)->setEnabled(any);
    control(kIdExportAllKml)->setEnabled(any);
}

TargetTrack TabTracks::_TrackOf(int row) const
{
    const QTreeWidgetItem* item = m_frame.list->topLevelItem(row);
    // Fields in TargetTrack order: file from the data role, name from column 0, points from column
    // 1.
    return {item->data(0, kFileRole).toString().toStdString(), item->text(0).toStdString(),
            item->text(1).toULongLong()};
}

// Row numbers of the selection, ascending whatever order the items were selected in; OnRemove
// walks them backwards and relies on this.
std::vector<int> TabTracks::_SelectedRows() const
{
    std::vector<int> rows;
    for (QTreeWidgetItem* item : m_frame.list->selectedItems())
        rows.push_back(m_frame.list->indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TabTracks::_SetStatus(const QString& text)
{
    // Kept for StatusText, since the control only shows it.
    m_statusText = text;
    SetControlText(kIdStatus, text);
}

TargetTracks::Progress TabTracks::_Progress(const QString& text)
{
    return [this, text](const std::string&, uint64_t done, uint64_t size) {
        // A copy of 512 of 2048 bytes gives 25; a size of 0 counts as 100 so an empty file shows
        // as done.
        const int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
        // Padded to three digits, e.g. " ( 25%)", so the text keeps its width as the value grows.
        _SetStatus(text + QString::asprintf(" (%3d%%)", percent));
        m_frame.progress->setValue(percent);
        // Repaints only: a click now would start another operation of the
        // page inside this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

void TabTracks::_ReportFailure(const char* textKey, const std::vector<std::string>& details)
{
    // Each detail goes on its own line under the localised failure text.
    MessageRequest message = LocalMessage("MB_CAP_ERROR", textKey, MessageIcon::Error);
    for (const std::string& detail : details)
        message.text += "\n" + detail;
    Context().ui.ShowMessage(message);
}

} // namespace wizard
