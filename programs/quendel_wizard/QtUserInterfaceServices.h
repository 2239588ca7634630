#pragma once

#include "installer/app/UserInterfaceServices.h"

#include <QString>
#include <string_view>

namespace wizard {

// The user-interface services on screen: message boxes, file and folder
// dialogs and the wait cursor with Qt. The boxes and dialogs belong to the
// active window. User-interface thread only.
class QtUserInterfaceServices : public UserInterfaceServices
{
public:
    ~QtUserInterfaceServices() override;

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
    int m_busy = 0;
};

// A file dialog filter of the form "Name (*.x)|*.x|Other|*.y;*.z|" in Qt's
// form "Name (*.x);;Other (*.y *.z)". "*.*" means every file, as it does
// where the form comes from.
QString QtFileDialogFilter(std::string_view filter);

} // namespace wizard
