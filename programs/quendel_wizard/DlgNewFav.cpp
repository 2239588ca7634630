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

constexpr const char* kCategoryExtension = ".qfv";

// An edit the user fills only through a choice, drawn as a read-only field.
QLineEdit* MakeChoiceField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    QPalette colours = field->palette();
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
    case CategoryImport::kBadFile:
        return "DLG_NFAV_BADFILE";
    case CategoryImport::kCopyFailed:
        return "DLG_NFAV_COPYFAILED";
    case CategoryImport::kImported:
    case CategoryImport::kNotConnected:
        break;
    }
    return nullptr;
}

} // namespace

DlgNewFav::DlgNewFav(AppContext& context, std::string localFolder, QWidget* parent)
    : TemplateDialog(context, kTemplate, parent), m_localFolder(std::move(localFolder))
{
    const DialogFrame frame = MakeDialogFrame(*this);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(4);
    fields->setColumnStretch(0, 1);
    frame.body->addLayout(fields);

    fields->addWidget(Register(kIdNameLabel, new QLabel(QString::fromUtf8("název kategorie:"), this)), 0, 0,
                      1, 2);
    auto* name = Register(kIdName, new QLineEdit(this));
    control<QLabel>(kIdNameLabel)->setBuddy(name);
    fields->addWidget(name, 1, 0);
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
    chooseFile->setAutoDefault(false);
    chooseIcon->setAutoDefault(false);
    back->setAutoDefault(false);
    importButton->setDefault(true);
    AddButtons(frame.buttons, {back, importButton});

    connect(chooseFile, &QPushButton::clicked, this, &DlgNewFav::OnChooseFile);
    connect(chooseIcon, &QPushButton::clicked, this, &DlgNewFav::OnChooseIcon);
    connect(back, &QPushButton::clicked, this, [this] { EndDialog(kResultNext); });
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
    choice.filter =
        (LocalText("DLG_NFAV_FILETYPE")
         + QString::asprintf(" (*%s;*.gpx;*.csv)|*%s;*.gpx;*.csv|", kCategoryExtension, kCategoryExtension))
            .toStdString();
    choice.mustExist = true;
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
    SetControlText(kIdIcon, QString::fromStdString(chosen.front()));
    // The preview takes plain bitmaps only, which no chosen picture is: it
    // stays hidden, and the picture is read when the category is made.
    control(kIdPreview)->hide();
}

void DlgNewFav::OnImport()
{
    if (m_importing)
        return;
    m_importing = true;
    for (const int id : {kIdName, kIdChooseFile, kIdChooseIcon, kIdBack, kIdImport})
        control(id)->setEnabled(false);
    _ShowProgress(true);

    TargetFavorites target(GetCurrentTarget());
    CategoryImport job(m_localFolder, target);
    const CategoryImport::Result result =
        job.Run(ControlText(kIdName).toStdString(), ControlText(kIdFile).toStdString(),
                ControlText(kIdIcon).toStdString(), Context().ui,
                [this](CategoryImport::Stage stage, int percent) { _OnProgress(stage, percent); });

    _ShowProgress(false);
    for (const int id : {kIdName, kIdChooseFile, kIdChooseIcon, kIdBack, kIdImport})
        control(id)->setEnabled(true);
    m_importing = false;
    if (result == CategoryImport::kImported) {
        EndDialog(kResultNext);
        return;
    }
    if (const char* text = FailureText(result))
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", text, MessageIcon::Error));
}

void DlgNewFav::_ShowProgress(bool shown)
{
    control<QProgressBar>(kIdProgress)->setValue(0);
    SetControlText(kIdPercent, QStringLiteral("0%"));
    control(kIdProgress)->setVisible(shown);
    control(kIdPercent)->setVisible(shown);
}

void DlgNewFav::_OnProgress(CategoryImport::Stage, int percent)
{
    control<QProgressBar>(kIdProgress)->setValue(percent);
    SetControlText(kIdPercent, QString::asprintf("%d%%", percent));
    // Repaints only: the dialog's own controls are off meanwhile, and the
    // main window's must not start anything either.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DlgNewFav::done(int result)
{
    // The import runs inside the dialog's modal run; ending that run now
    // would let the page go on while the category is still being made.
    if (m_importing)
        return;
    TemplateDialog::done(result);
}

void DlgNewFav::OnClose()
{
    if (!m_importing)
        TemplateDialog::OnClose();
}

} // namespace wizard
