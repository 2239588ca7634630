#pragma once

#include "tools/quendel_wizard/ui/ListPageLayout.h"
#include "tools/quendel_wizard/ui/TemplatePage.h"

#include <string>

namespace wizard {

class ReportList;

// The tracks page, page 3 of the main window. It
// offers the controls for the navigator's recorded tracks (loading, adding
// track files, removing, exporting as GPX, KML or the navigator's own
// format) with their file and folder choices and result messages. No track
// data is defined for this installer: the list stays empty, no track file is
// read or written, and exporting in the navigator's format always fails.
// User-interface thread only.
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

private:
    void OnAdd();
    void OnRemove();
    void OnListClick();
    // GPX and KML: the status line names the chosen file.
    void OnExportOne(const char* extension, const char* fileTypeKey);
    void OnExportQtk();
    void OnExportAll(bool perItem);
    // The save-file choice of one track; empty when cancelled.
    std::string _ChooseExportFile(const char* extension, const char* fileTypeKey);

    ListPageFrame m_frame;
    bool m_loadRequested = false;
    QString m_statusText;
};

} // namespace wizard
