#pragma once

#include "installer/tracks/TargetTracks.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "quendel_wizard/ListPageLayout.h"
#include "quendel_wizard/LoadedTarget.h"
#include "quendel_wizard/TemplatePage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wizard {

class ReportList;

// The tracks page, page 3 of the main window. It lists the tracks the
// navigator recorded on the current target (the ".qtk" files of its
// "traces" folder, on the memory card or the connected device) with their
// names and numbers of points, adds track files from the PC (".qtk", and
// ".gpx" with each GPX track becoming one track), removes tracks after a
// question, and exports one track as GPX, KML or ".qtk", or all of them as
// GPX or KML files into a folder. Every failure ends with a message saying
// so. It reads the list when it is shown the first time and after another
// target was chosen; its load button names the kind of target.
//
// Everything runs on the user-interface thread. Copies block it; their
// progress repaints the page meanwhile but holds back clicks and keys until
// the copy is over, so no other operation of the page starts in between.
class TabTracks : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 161;
    static constexpr int kIdList = 1163;
    static constexpr int kIdRefresh = 1160;
    static constexpr int kIdAdd = 1161;
    static constexpr int kIdRemove = 1168;
    static constexpr int kIdExportQtk = 1169;
    static constexpr int kIdExportGpx = 1162;
    static constexpr int kIdExportKml = 1170;
    static constexpr int kIdExportAllGpx = 1002;
    static constexpr int kIdExportAllKml = 1167;
    static constexpr int kIdProgress = 1164;
    static constexpr int kIdCounter = 1166;
    static constexpr int kIdStatus = 1165;

    explicit TabTracks(AppContext& context, QWidget* parent = nullptr);

    ReportList* List() const { return m_frame.list; }
    bool LoadRequested() const { return m_loadRequested; }
    // The text the status line was last given.
    const QString& StatusText() const { return m_statusText; }
    // The page's work folder for copies: "traces/" in the wizard directory.
    const std::string& WorkFolder() const { return m_workFolder; }

    // Lists the target's tracks anew.
    void Refresh();
    // The page is shown: reads the list when it was not read from the
    // current target yet, and names the load button after the target.
    void LoadForTarget();

private:
    using TrackFormat = melcoralib::tracks::TrackFormat;

    void OnAdd();
    void OnRemove();
    void OnListClick();
    void OnExportOne(TrackFormat format, const char* fileTypeKey);
    void OnExportAll(TrackFormat format);
    // The save-file choice of one track; empty when cancelled.
    std::string _ChooseExportFile(const char* extension, const char* fileTypeKey);
    // Fills the list from a listing; no row is selected afterwards.
    void _Fill(const TrackListing& listing);
    void _UpdateButtons();
    TargetTrack _TrackOf(int row) const;
    std::vector<int> _SelectedRows() const;
    void _SetStatus(const QString& text);
    // Shows the status line with `text` and the copy's percentage.
    TargetTracks::Progress _Progress(const QString& text);
    void _ReportFailure(const char* textKey, const std::vector<std::string>& details);

    ListPageFrame m_frame;
    std::string m_workFolder;
    bool m_loadRequested = false;
    QString m_statusText;
    LoadedTarget m_loaded;
};

} // namespace wizard
