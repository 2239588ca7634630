#pragma once

#include "installer/app/UserInterfaceServices.h"

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <string_view>

class QFileDialog;

namespace common::setting {
class Settings;
}

namespace wizard {

// The user-interface services on screen: message boxes, file and folder
// dialogs and the wait cursor with Qt. The boxes and dialogs belong to the
// active window. A file dialog opens where the last one of its kind ended:
// choosing files to open is an import, choosing where to save or a folder
// to write into an export; the first one of each kind opens in the user's
// documents folder (or home). The folders are remembered in the settings
// (section "Wizard", "ImportFolder" and "ExportFolder") once they are
// given. The dialogs' lists write sizes and dates in the windows' language.
// User-interface thread only.
class QtUserInterfaceServices : public UserInterfaceServices
{
public:
    ~QtUserInterfaceServices() override;

    // Where the dialogs' folders are remembered; none (the default) keeps
    // them for this run only.
    void SetSettings(common::setting::Settings* settings) { m_settings = settings; }

    static constexpr const char* kSettingsSection = "Wizard";
    static constexpr const char* kImportFolderKey = "ImportFolder";
    static constexpr const char* kExportFolderKey = "ExportFolder";

    // Texts the request leaves empty are looked up by their keys; a box
    // without a caption gets the wizard's. The buttons carry the
    // translation files' texts with mnemonics, Enter gives the request's
    // default answer, and the icon is named for screen readers. The
    // question and its answer go to the log.
    int ShowMessage(const MessageRequest& request) override;
    std::vector<std::string> ChooseOpenFiles(const FileChoice& choice) override;
    std::string ChooseSaveFile(const FileChoice& choice) override;
    std::string ChooseFolder() override;
    // Nests: each SetBusy(false) ends one SetBusy(true); more are ignored.
    void SetBusy(bool busy) override;

private:
    // Runs a file dialog that starts in the folder remembered under `key`
    // and remembers the folder it ends in; the chosen paths, none when cancelled.
    QStringList _Run(QFileDialog& dialog, const char* key);
    QString _StartFolder(const char* key) const;

    int m_busy = 0;
    common::setting::Settings* m_settings = nullptr;
    // The folders of this run, by key, for a run without settings.
    std::map<std::string, QString> m_folders;
};

// A file dialog filter of the form "Name (*.x)|*.x|Other|*.y;*.z|" in Qt's
// form "Name (*.x);;Other (*.y *.z)". "*.*" means every file, as it does
// where the form comes from.
QString QtFileDialogFilter(std::string_view filter);

} // namespace wizard
