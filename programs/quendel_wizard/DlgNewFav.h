#pragma once

#include "installer/favorites/CategoryImport.h"
#include "quendel_wizard/TemplateDialog.h"

#include <QString>
#include <string>

namespace wizard {

// "Favourites imported: N, skipped: M." and the first reasons with their
// line or waypoint numbers, in the user's language.
QString ImportReportText(const melcoralib::favorites::ImportReport& report);

// The dialog behind the favourites page's add button: the user names a new
// category and chooses a favourites file and an icon picture; Import makes
// the category and puts it into the target's favourites folder, says what
// the file's import stored and skipped, then ends the dialog with Next, as
// Back does, so that the page lists what is new. While the import runs, the
// dismiss button reads Cancel: it, Escape and the close button stop the
// import, which leaves no category behind (Escape and the close button then
// end the dialog).
class DlgNewFav : public TemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 158;
    static constexpr int kIdName = 1127;
    static constexpr int kIdNameLabel = 1145;
    static constexpr int kIdFile = 1013;
    static constexpr int kIdFileLabel = 1146;
    static constexpr int kIdChooseFile = 23;
    static constexpr int kIdIcon = 1014;
    static constexpr int kIdIconLabel = 1151;
    static constexpr int kIdChooseIcon = 24;
    static constexpr int kIdPreview = 1152;
    static constexpr int kIdProgress = 1150;
    static constexpr int kIdPercent = 1149;
    static constexpr int kIdBack = 1147;
    static constexpr int kIdImport = 1148;

    // `localFolder` is the favourites page's local copies folder.
    DlgNewFav(AppContext& context, std::string localFolder, QWidget* parent = nullptr);

    bool IconChosen() const { return m_iconChosen; }
    bool Importing() const { return m_importing; }

public Q_SLOTS:
    void done(int result) override;

protected:
    void OnInitDialog() override;
    void OnClose() override;

private:
    void OnChooseFile();
    void OnChooseIcon();
    void OnImport();
    void _ShowProgress(bool shown);
    // Stops the running import; `close` ends the dialog once it has stopped.
    void _StopImport(bool close);
    void _OnProgress(CategoryImport::Stage stage, int percent);

    std::string m_localFolder;
    bool m_iconChosen = false;
    bool m_importing = false;
    bool m_closeWhenStopped = false;
    CategoryImport* m_job = nullptr; // while importing
};

} // namespace wizard
