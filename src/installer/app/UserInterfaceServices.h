#pragma once

#include <string>
#include <vector>

namespace wizard {

// Answers of a message box, numbered as Windows numbers dialog results.
enum DialogResult : int
{
    kResultNone = 0,
    kResultOk = 1,
    kResultCancel = 2,
    kResultAbort = 3,
    kResultRetry = 4,
    kResultIgnore = 5,
    kResultYes = 6,
    kResultNo = 7,
};

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

enum class MessageButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
};

// A message box as the code asks for it: the keys it was built from (for
// tests and logs) and the texts already looked up in the current language.
struct MessageRequest
{
    std::string captionKey;
    std::string textKey;
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // The answer Enter gives (kResultNo for a question whose Yes destroys
    // something); kResultNone leaves it to the box, which takes the first.
    int defaultAnswer = kResultNone;
};

// A file dialog filter in the Windows form: "Name (*.x)|*.x|Other|*.y;*.z|".
struct FileChoice
{
    std::string filter;
    std::string defaultExtension; // ".qfv"; added when the typed name has none
    bool mustExist = false;
    bool multiple = false;
};

// Everything the engine side asks of the person in front of the screen. The
// windows implement it with Qt; the command-line front end with options and
// its terminal; tests with scripted answers.
class UserInterfaceServices
{
public:
    virtual ~UserInterfaceServices() = default;

    virtual int ShowMessage(const MessageRequest& request) = 0;
    // Chosen paths; empty when cancelled.
    virtual std::vector<std::string> ChooseOpenFiles(const FileChoice& choice) = 0;
    virtual std::string ChooseSaveFile(const FileChoice& choice) = 0;
    virtual std::string ChooseFolder() = 0;
    // The wait cursor while long work runs on the calling thread.
    virtual void SetBusy(bool busy) = 0;
};

} // namespace wizard
