/*
 * Imports a favourites category. The user names it, picks a category file or a file of points
 * (.gpx or .csv) and an icon, and Import runs a CategoryImport against the current target inside
 * the dialog's own modal run, pumping events as progress comes. While the job runs, m_importing
 * and m_job let the dismiss button, done() and OnClose cancel the job instead of closing, and
 * m_closeWhenStopped records that a close was asked, so the dialog ends once the job returns.
 * Results map to localized messages, and for files of points ImportReportText adds what was stored
 * and what was skipped. A successful import ends with kResultNext.
 */
#include "quendel_wizard/DlgNewFav.h"

#include "installer/favorites/TargetFavorites.h"
#include "installer/targets/CurrentTarget.h"
#include "quendel_wizard/DialogLayout.h"
#include "quendel_wizard/LocalText.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace wizard {
namespace {

// Files with this ending count as category files, which get no import report.
constexpr const char* kCategoryExtension = ".qfv";

bool IsCategoryFileName(const std::string& path)
{
    // Compared without case, so ".QFV" counts too.
    return QString::fromStdString(path).endsWith(kCategoryExtension, Qt::CaseInsensitive);
}

// An edit the user fills only through a choice, drawn as a read-only field.
QLineEdit* MakeChoiceField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    QPalette colours = field->palette();
    // The field's base colour becomes the window colour, so it reads as a field the user does not
    // type in.
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    field->setPalette(colours);
    return field;
}

// The message for each way an import can fail; none where the user chose
// to stop (giving up on the device) and needs no telling.
const char* FailureText(CategoryImport::Result result)
{
    switch (result) {
    case CategoryImport::kBadName:
        return "DLG_NFAV_BADNAME";
    case CategoryImport::kNameTaken:
        return "DLG_NFAV_NAMETAKEN";
    case CategoryImport::kBadIcon:
        return "DLG_NFAV_BADICON";
    case CategoryImport::kNameTooLong:
        return "DLG_NFAV_NAMELONG";
    case CategoryImport::kBadFile:
        return "DLG_NFAV_BADFILE";
    case CategoryImport::kNothingImported:
        return "DLG_NFAV_NOTHING";
    case CategoryImport::kCopyFailed:
        return "DLG_NFAV_COPYFAILED";
    case CategoryImport::kImported:
    // kImported is handled before this is called; no connection and cancelling show nothing.
    case CategoryImport::kNotConnected:
    case CategoryImport::kCancelled:
        break;
    }
    return nullptr;
}

const char* SkipKey(melcoralib::favorites::SkipReason reason)
{
    using melcoralib::favorites::SkipReason;
    switch (reason) {
    case SkipReason::NoPosition:
        return "DLG_NFAV_SKIP_NOPOS";
    case SkipReason::NotANumber:
        return "DLG_NFAV_SKIP_NUMBER";
    case SkipReason::OutOfRange:
        return "DLG_NFAV_SKIP_RANGE";
    case SkipReason::NoName:
        return "DLG_NFAV_SKIP_NONAME";
    case SkipReason::ShortLine:
        return "DLG_NFAV_SKIP_SHORT";
    case SkipReason::NotStored:
        return "DLG_NFAV_SKIP_STORE";
    }
    // A value outside the listed reasons gets the not-stored text.
    return "DLG_NFAV_SKIP_STORE";
}

} // namespace

// Fills {imported} and {skipped} in the report text, then adds one line per entry in report.first,
// numbered as a waypoint or as a line depending on report.waypoints. If 12 points were skipped and
// 5 are listed, a last line says 7 more; with more listed than skipped, that line is left out.
QString ImportReportText(const melcoralib::favorites::ImportReport& report)
{
    QString text = LocalText("DLG_NFAV_REPORT")
                       .replace("{imported}", QString::number(report.imported))
                       .replace("{skipped}", QString::number(report.skipped));
    for (const auto& skipped : report.first)
        text += "\n"
                + LocalText(report.waypoints ? "DLG_NFAV_AT_WAYPOINT" : "DLG_NFAV_AT_LINE")
                      .replace("{number}", QString::number(skipped.number))
                + " " + LocalText(SkipKey(skipped.reason));
    const int more = report.skipped - static_cast<int>(report.first.size());
    if (more > 0)
        text += "\n" + LocalText("DLG_NFAV_MORE").replace("{count}", QString::number(more));
    // Files read as comma-separated get an extra note after a blank line.
    if (report.commaSeparated)
        text += "\n\n" + LocalText("DLG_NFAV_COMMAFILE");
    return text;
}

namespace {} // namespace

DlgNewFav::DlgNewFav(AppContext& context, std::string localFolder, QWidget* parent)
    : TemplateDialog(context, kTemplate, parent), m_localFolder(std::move(localFolder))
{
    const DialogFrame frame = MakeDialogFrame(*this);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(4);
    // Column 0 stretches, so the fields take the width and the Choose buttons stay narrow.
    fields->setColumnStretch(0, 1);
    frame.body->addLayout(fields);

    // Labels span both columns above their field and button.
    fields->addWidget(Register(kIdNameLabel, new QLabel(QString::fromUtf8("název kategorie:"), this)), 0, 0,
                      1, 2);
    auto* name = Register(kIdName, new QLineEdit(this));
    control<QLabel>(kIdNameLabel)->setBuddy(name);
    fields->addWidget(name, 1, 0);
    // Rows 2 and 5 hold nothing; they keep 8 pixels between the groups.
    fields->setRowMinimumHeight(2, 8);

    fields->addWidget(
        Register(kIdFileLabel, new QLabel(QString::fromUtf8("soubor s oblíbenými body:"), this)), 3, 0, 1, 2);
    auto* file = Register(kIdFile, MakeChoiceField(this));
    fields->addWidget(file, 4, 0);
    auto* chooseFile = Register(kIdChooseFile, new QPushButton(QString::fromUtf8("Zvolit"), this));
    fields->addWidget(chooseFile, 4, 1);
    fields->setRowMinimumHeight(5, 8);

    fields->addWidget(Register(kIdIconLabel, new QLabel(QString::fromUtf8("zvolte obrázek"), this)), 6, 0, 1,
                      2);
    auto* icon = Register(kIdIcon, MakeChoiceField(this));
    fields->addWidget(icon, 7, 0);
    auto* chooseIcon = Register(kIdChooseIcon, new QPushButton(QString::fromUtf8("Zvolit"), this));
    fields->addWidget(chooseIcon, 7, 1);
    // Kept hidden; OnChooseIcon never shows it.
    auto* preview = Register(kIdPreview, new QLabel(this));
    preview->setFixedSize(32, 32);
    preview->hide();
    fields->addWidget(preview, 7, 2);

    frame.body->addSpacing(6);
    auto* progressRow = new QHBoxLayout;
    auto* progress = Register(kIdProgress, new QProgressBar(this));
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->setAccessibleName(LocalText("DLG_PROGRESS_IMPORT"));
    progress->hide();
    progressRow->addWidget(progress, 1);
    // Sized with "100%" and then cleared and hidden until an import shows progress.
    auto* percent = Register(kIdPercent, new QLabel(QStringLiteral("100%"), this));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for "100%" at every step, so that the bar keeps its length.
    percent->setMinimumWidth(percent->sizeHint().width());
    percent->clear();
    percent->hide();
    progressRow->addWidget(percent);
    frame.body->addLayout(progressRow);
    frame.body->addStretch(1);

    auto* back = Register(kIdBack, new QPushButton(QString::fromUtf8("Zpet"), this));
    auto* importButton = Register(kIdImport, new QPushButton(QString::fromUtf8("&Další"), this));
    // Only Import is the default, so Enter never opens a file choice or dismisses.
    chooseFile->setAutoDefault(false);
    chooseIcon->setAutoDefault(false);
    back->setAutoDefault(false);
    importButton->setDefault(true);
    AddButtons(frame.buttons, {back, importButton});

    connect(chooseFile, &QPushButton::clicked, this, &DlgNewFav::OnChooseFile);
    connect(chooseIcon, &QPushButton::clicked, this, &DlgNewFav::OnChooseIcon);
    // During an import, the dismiss button stops the job and leaves the dialog open; otherwise it
    // ends the dialog with kResultNext, not Cancel.
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_importing)
            _StopImport(false);
        else
            EndDialog(kResultNext);
    });
    connect(importButton, &QPushButton::clicked, this, &DlgNewFav::OnImport);

    setMinimumWidth(520);
}

void DlgNewFav::OnInitDialog()
{
    TemplateDialog::OnInitDialog();
    SetLocalText(kIdNameLabel, "DLG_NFAV_CAT");
    SetLocalText(kIdFileLabel, "DLG_NFAV_FILE");
    SetLocalText(kIdChooseFile, "DLG_NFAV_CHOOSE");
    SetLocalText(kIdIconLabel, "DLG_NFAV_ICONFILE");
    SetLocalText(kIdChooseIcon, "DLG_NFAV_CHOOSE");
    // It dismisses the dialog, which has no step before it.
    SetLocalText(kIdBack, "BTN_CANCEL");
    SetLocalText(kIdImport, "DLG_NFAV_IMPORT");
}

void DlgNewFav::OnChooseFile()
{
    // A category file, or a file of points to make one of.
    FileChoice choice;
    // With the extension filled in, the filter reads the localized name, then "
    // (*.qfv;*.gpx;*.csv)", then "|*.qfv;*.gpx;*.csv|": a description and its patterns, separated
    // by bars.
    choice.filter =
        (LocalText("DLG_NFAV_FILETYPE")
         + QString::asprintf(" (*%s;*.gpx;*.csv)|*%s;*.gpx;*.csv|", kCategoryExtension, kCategoryExtension))
            .toStdString();
    choice.mustExist = true;
    // Only the first chosen file is used.
    const std::vector<std::string> chosen = Context().ui.ChooseOpenFiles(choice);
    if (!chosen.empty())
        SetControlText(kIdFile, QString::fromStdString(chosen.front()));
}

void DlgNewFav::OnChooseIcon()
{
    FileChoice choice;
    choice.filter = "BMP, GIF, JPG, PNG|*.bmp;*.gif;*.jpg;*.png|";
    choice.mustExist = true;
    const std::vector<std::string> chosen = Context().ui.ChooseOpenFiles(choice);
    if (chosen.empty())
        return;
    // Only the path is kept; the picture is read when the category is made.
    SetControlText(kIdIcon, QString::fromStdString(chosen.front()));
    // The preview takes plain bitmaps only, which no chosen picture is: it
    // stays hidden, and the picture is read when the category is made.
    control(kIdPreview)->hide();
}

void DlgNewFav::OnImport()
{
    // processEvents in _OnProgress can deliver events while Run is still working, so a second
    // import must not start.
    if (m_importing)
        return;
    m_importing = true;
    // Reset for each run, so a close asked during an earlier import does not carry over.
    m_closeWhenStopped = false;
    // The inputs are locked so the job's inputs cannot change under it.
    for (const int id : {kIdName, kIdChooseFile, kIdChooseIcon, kIdImport})
        control(id)->setEnabled(false);
    // The dismiss button stops the import meanwhile.
    const QString dismissText = ControlText(kIdBack);
    // The old text is restored after the run.
    SetControlText(kIdBack, LocalText("BTN_CANCEL"));
    _ShowProgress(true);

    TargetFavorites target(GetCurrentTarget());
    CategoryImport job(m_localFolder, target);
    // m_job points at the local job only while Run executes, so _StopImport can reach it then and
    // finds null otherwise.
    m_job = &job;
    const std::string file = ControlText(kIdFile).toStdString();
    // Run blocks until the job ends; its callback moves the bar and pumps events, which is how a
    // stop request reaches the job.
    const CategoryImport::Result result =
        job.Run(ControlText(kIdName).toStdString(), file, ControlText(kIdIcon).toStdString(), Context().ui,
                [this](CategoryImport::Stage stage, int percent) { _OnProgress(stage, percent); });
    m_job = nullptr;

    _ShowProgress(false);
    SetControlText(kIdBack, dismissText);
    for (const int id : {kIdName, kIdChooseFile, kIdChooseIcon, kIdImport})
        control(id)->setEnabled(true);
    m_importing = false;
    // A cancelled import closes the dialog only if done() or OnClose asked for it; a stop from the
    // dismiss button leaves it open.
    if (result == CategoryImport::kCancelled) {
        if (m_closeWhenStopped)
            TemplateDialog::done(kResultCancel);
        return;
    }
    // A file of points says what it stored and what it skipped.
    const bool pointsRead =
        !file.empty() && !IsCategoryFileName(file)
        && (result == CategoryImport::kImported || result == CategoryImport::kNothingImported);
    if (result == CategoryImport::kImported) {
        if (pointsRead) {
            // The message is built with an empty caption, and its text is replaced with the done
            // text followed by the report.
            MessageRequest done = LocalMessage("", "DLG_NFAV_DONE", MessageIcon::Information);
            done.text = (LocalText("DLG_NFAV_DONE") + "\n" + ImportReportText(job.Report())).toStdString();
            Context().ui.ShowMessage(done);
        }
        EndDialog(kResultNext);
        return;
    }
    const char* key = FailureText(result);
    // With no key (no connection), nothing is shown and the dialog stays open.
    if (!key)
        return;
    MessageRequest failure = LocalMessage("MB_CAP_ERROR", key, MessageIcon::Error);
    // For a name that is too long, the text gets kMaxNameLength in place of {limit}; otherwise a
    // file of points adds its report to the error.
    if (result == CategoryImport::kNameTooLong)
        failure.text =
            LocalText(key).replace("{limit}", QString::number(CategoryImport::kMaxNameLength)).toStdString();
    else if (pointsRead)
        failure.text = (LocalText(key) + "\n" + ImportReportText(job.Report())).toStdString();
    Context().ui.ShowMessage(failure);
}

void DlgNewFav::_StopImport(bool close)
{
    // Once a close is asked it stays asked, even if a later stop from the dismiss button passes
    // false.
    m_closeWhenStopped = m_closeWhenStopped || close;
    if (m_job)
        m_job->Cancel();
}

void DlgNewFav::_ShowProgress(bool shown)
{
    // The bar and the percent go back to 0 both when shown and when hidden, so each run starts at
    // 0%.
    control<QProgressBar>(kIdProgress)->setValue(0);
    SetControlText(kIdPercent, QStringLiteral("0%"));
    control(kIdProgress)->setVisible(shown);
    control(kIdPercent)->setVisible(shown);
}

// The stage is ignored: 42 sets the bar to 42 and the label to "42%".
void DlgNewFav::_OnProgress(CategoryImport::Stage, int percent)
{
    control<QProgressBar>(kIdProgress)->setValue(percent);
    SetControlText(kIdPercent, QString::asprintf("%d%%", percent));
    // The dialog is modal and only its Cancel button is on meanwhile, so the
    // user can stop the import (Cancel, Escape, the close button) and
    // nothing else starts.
    QCoreApplication::processEvents();
}

void DlgNewFav::done(int result)
{
    // The import runs inside the dialog's modal run; ending that run now
    // would let the page go on while the category is still being made. It is
    // stopped, and the dialog ends once it has cleaned up.
    if (m_importing) {
        _StopImport(true);
        return;
    }
    TemplateDialog::done(result);
}

// Closing the window during an import stops the job and asks to close, as done() does.
void DlgNewFav::OnClose()
{
    if (m_importing)
        _StopImport(true);
    else
        TemplateDialog::OnClose();
}

} // namespace wizard
