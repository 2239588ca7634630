/*
 * Implements the user-interface services with Qt: message boxes built from a request whose empty
 * texts are looked up by key, file and folder dialogs that open in a remembered folder, and a wait
 * cursor that nests. The helpers in the anonymous namespace translate between the request's icons,
 * button sets and result codes and QMessageBox's icons and standard buttons. Each file dialog
 * first passes through Prepare and then through _Run, which asks _StartFolder where to open and
 * stores the folder it ended in, in m_folders and, when settings are set, in the settings too.
 * m_busy counts the override cursors pushed, so the destructor can pop each one.
 * QtFileDialogFilter turns the pipe-separated filter form into Qt's ";;" form.
 */
#include "quendel_wizard/QtUserInterfaceServices.h"

#include "installer/app/WizardLog.h"
#include "libs/common/setting/Settings.h"
#include "quendel_wizard/FileListProxy.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/Mnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

namespace wizard {
namespace {

// A running modal dialog wins over the active window, so a box opened from inside another dialog
// sits over that dialog rather than under it.
QWidget* ActiveWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// MessageIcon::None, and any value outside the enum, falls through to NoIcon.
QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Any value outside the listed sets falls back to a single Ok button.
QMessageBox::StandardButtons BoxButtons(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Used only to pick the default button; codes with no case here give NoButton, which matches no
// button of the box, so no default is set.
QMessageBox::StandardButton ButtonOf(int answer)
{
    switch (answer) {
    case kResultOk:
        return QMessageBox::Ok;
    case kResultCancel:
        return QMessageBox::Cancel;
    case kResultYes:
        return QMessageBox::Yes;
    case kResultNo:
        return QMessageBox::No;
    case kResultRetry:
        return QMessageBox::Retry;
    default:
        return QMessageBox::NoButton;
    }
}

// What a box's icon says, for screen readers.
const char* IconKey(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return "DLG_ICON_INFORMATION";
    case MessageIcon::Warning:
        return "DLG_ICON_WARNING";
    case MessageIcon::Error:
        return "DLG_ICON_ERROR";
    case MessageIcon::Question:
        return "DLG_ICON_QUESTION";
    case MessageIcon::None:
        break;
    }
    return nullptr;
}

// exec() of a box with standard buttons returns the clicked standard button; Abort and Ignore are
// mapped although BoxButtons never adds them, and any other value gives kResultNone.
int ResultOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return kResultOk;
    case QMessageBox::Cancel:
        return kResultCancel;
    case QMessageBox::Yes:
        return kResultYes;
    case QMessageBox::No:
        return kResultNo;
    case QMessageBox::Retry:
        return kResultRetry;
    case QMessageBox::Abort:
        return kResultAbort;
    case QMessageBox::Ignore:
        return kResultIgnore;
    default:
        return kResultNone;
    }
}

// The key of a standard button's text in the translation files.
const char* ButtonKey(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return "BTN_OK";
    case QMessageBox::Cancel:
        return "BTN_CANCEL";
    case QMessageBox::Yes:
        return "BTN_YES";
    case QMessageBox::No:
        return "BTN_NO";
    case QMessageBox::Retry:
        return "BTN_RETRY";
    default:
        return nullptr;
    }
}

// An explicit text wins: the key is looked up only when the text is empty, so a request giving
// both shows the text.
QString TextOrKey(const std::string& text, const std::string& key)
{
    return text.empty() ? LocalText(key) : QString::fromStdString(text);
}

// Keeps the dialog's order; an empty list gives an empty vector.
std::vector<std::string> Paths(const QStringList& files)
{
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(file.toStdString());
    return paths;
}

// A dialog with the wizard's caption whose list speaks the windows' language.
void Prepare(QFileDialog& dialog)
{
    dialog.setWindowTitle(kWizardCaption);
    // Qt's own dialog: the list's model is reachable only there.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The proxy is parented to the dialog, so it goes when the dialog goes.
    dialog.setProxyModel(new FileListProxy(&dialog));
}

// A dialog for `choice`; `mode` and the accept mode decide what may be chosen.
void Prepare(QFileDialog& dialog, const FileChoice& choice)
{
    // The shared setup comes first, because the name filter set next must apply to the list it
    // installs.
    Prepare(dialog);
    dialog.setNameFilter(QtFileDialogFilter(choice.filter));
    // Windows matches patterns without regard to case; so do the filters here.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // A default extension given as ".csv" becomes "csv"; an empty one sets no suffix.
    QString extension = QString::fromStdString(choice.defaultExtension);
    if (extension.startsWith('.'))
        extension.remove(0, 1);
    dialog.setDefaultSuffix(extension);
}

} // namespace

// Pops every override cursor still pushed by SetBusy(true), so a destroyed service does not leave
// the wait cursor up.
QtUserInterfaceServices::~QtUserInterfaceServices()
{
    while (m_busy > 0)
        SetBusy(false);
}

int QtUserInterfaceServices::ShowMessage(const MessageRequest& request)
{
    // A box without a caption of its own carries the wizard's, as every window does.
    QString caption = TextOrKey(request.caption, request.captionKey);
    // The caption may still be empty after the key lookup, when neither text nor key yields
    // anything.
    if (caption.isEmpty())
        caption = kWizardCaption;
    QMessageBox box(BoxIcon(request.icon), caption, TextOrKey(request.text, request.textKey),
                    BoxButtons(request.buttons), ActiveWindow());
    // Enter gives the request's default answer only when the box has that button; otherwise Qt's
    // own default stays.
    if (const QMessageBox::StandardButton answer = ButtonOf(request.defaultResult); box.button(answer))
        box.setDefaultButton(answer);
    // Only boxes with an icon get an accessible name, and only when Qt's icon label is found under
    // that object name.
    if (const char* key = IconKey(request.icon))
        if (auto* icon = box.findChild<QLabel*>("qt_msgboxex_icon_label"))
            icon->setAccessibleName(LocalText(key));
    // Every box sits over the window that asks, which may be hidden while
    // the wizard hands over between steps.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowRole("MessageBox");
    // Each standard button gets its translated text before the mnemonics are assigned, and the
    // final texts are collected for the log line.
    QStringList buttons;
    for (QAbstractButton* button : box.buttons()) {
        if (const char* key = ButtonKey(box.standardButton(button)))
            button->setText(LocalText(key));
        buttons << button->text();
    }
    // Runs after the texts are final, so the mnemonics come from the translated words.
    AssignMnemonics(&box);
    QND_LOG(MelcoraWizard, common::debug::LogInfo, "Asking \"%s\" [%s]", box.text().toStdString(),
            buttons.join(", ").toStdString());
    // exec() blocks in a nested event loop until the user answers.
    const int answer = ResultOf(box.exec());
    QND_LOG(MelcoraWizard, common::debug::LogInfo, "Answered %d", answer);
    return answer;
}

// With settings, only the settings are read and m_folders is ignored; without them, this run's
// m_folders is used. A remembered folder that is no longer a directory falls through to the
// documents folder, then to home.
QString QtUserInterfaceServices::_StartFolder(const char* key) const
{
    QString folder;
    if (m_settings)
        folder = QString::fromStdString(m_settings->GetText(kSettingsSection, key, ""));
    else if (const auto kept = m_folders.find(key); kept != m_folders.end())
        folder = kept->second;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// A cancelled dialog, or one accepted with nothing selected, returns an empty list and leaves the
// remembered folder unchanged.
QStringList QtUserInterfaceServices::_Run(QFileDialog& dialog, const char* key)
{
    dialog.setDirectory(_StartFolder(key));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selection decides the folder: a folder dialog keeps the chosen path itself, a
    // file dialog its parent, so choosing /data/a.txt remembers /data.
    const QFileInfo first(chosen.front());
    const QString folder =
        dialog.fileMode() == QFileDialog::Directory ? first.absoluteFilePath() : first.absolutePath();
    // Written even when settings exist, but _StartFolder then reads the settings instead.
    m_folders[key] = folder;
    if (m_settings)
        m_settings->Persist(kSettingsSection, key, folder.toStdString());
    return chosen;
}

std::vector<std::string> QtUserInterfaceServices::ChooseOpenFiles(const FileChoice& choice)
{
    QFileDialog dialog(ActiveWindow());
    Prepare(dialog, choice);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With several files allowed each one must exist whatever mustExist says; a single choice
    // without mustExist accepts a name not yet on disk.
    if (choice.multiple)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return Paths(_Run(dialog, kImportFolderKey));
}

std::string QtUserInterfaceServices::ChooseSaveFile(const FileChoice& choice)
{
    QFileDialog dialog(ActiveWindow());
    Prepare(dialog, choice);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Saving and choosing a folder share the export key, so each opens where the other ended.
    const QStringList chosen = _Run(dialog, kExportFolderKey);
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

std::string QtUserInterfaceServices::ChooseFolder()
{
    QFileDialog dialog(ActiveWindow());
    Prepare(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = _Run(dialog, kExportFolderKey);
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

// Qt's override cursors form a stack, so each push needs exactly one restore; m_busy counts the
// pushes so that a false without a matching true restores nothing.
void QtUserInterfaceServices::SetBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busy;
    } else if (m_busy > 0) {
        QApplication::restoreOverrideCursor();
        --m_busy;
    }
}

// Example: "Text (*.txt)|*.txt|All|*.*|" splits into five parts; the pairs give "Text (*.txt)" and
// "All (*)", joined as "Text (*.txt);;All (*)", and the empty part after the last pipe has no
// partner and is ignored.
QString QtFileDialogFilter(std::string_view filter)
{
    const QString text = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()));
    const QStringList parts = text.split('|');
    QStringList entries;
    // Parts are read in pairs of name and patterns; an odd trailing part never forms an entry.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        const QStringList given = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList patterns;
        for (const QString& pattern : given)
            patterns << (pattern.trimmed() == "*.*" ? QStringLiteral("*") : pattern.trimmed());
        // An entry whose pattern part is empty or only semicolons is dropped.
        if (patterns.isEmpty())
            continue;
        // Qt takes the patterns from the entry's last parenthesised group.
        // A name that already ends with the patterns gets them in Qt's form
        // there; any other name gets them appended.
        const qsizetype open = name.lastIndexOf('(');
        if (name.endsWith(')') && open >= 0) {
            // The name's group is split at semicolons or spaces and compared with the given
            // patterns before "*.*" is rewritten; "Pictures (*.png;*.jpg)" with "*.png;*.jpg"
            // matches and becomes "Pictures (*.png *.jpg)", while "Data (csv)" with "*.csv" keeps
            // its name and becomes "Data (csv) (*.csv)".
            QStringList listed = name.mid(open + 1, name.size() - open - 2)
                                     .split(QRegularExpression("[; ]"), Qt::SkipEmptyParts);
            QStringList trimmedGiven;
            for (const QString& pattern : given)
                trimmedGiven << pattern.trimmed();
            if (listed == trimmedGiven)
                name = name.left(open).trimmed();
        }
        const QString list = "(" + patterns.join(' ') + ")";
        // A name left empty, or one that was only the pattern group, yields just the pattern list.
        entries << (name.isEmpty() ? list : name + " " + list);
    }
    return entries.join(";;");
}

} // namespace wizard
