/*
 * Maps the installer's language identifiers to Qt locales and switches Qt's own texts to the
 * chosen language. LanguageLocale scans a fixed table and falls back to US English.
 * ApplyUiLanguage sets the default locale, then swaps the single translator held in g_qtTexts,
 * removing the old one before loading another, so at most one set of Qt base translations is
 * installed at a time.
 */
#include "quendel_wizard/UiLanguage.h"

#include "installer/app/WizardLog.h"
#include "installer/localization/LocaleManager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace wizard {
namespace {

struct LocaleOfLcid
{
    int32_t lcid;
    QLocale::Language language;
    QLocale::Territory territory;
};

// Each language is tied to one territory, so Portuguese gives Portugal's locale and not Brazil's.
constexpr LocaleOfLcid kLocales[] = {
    {kLocaleBulgarian, QLocale::Bulgarian, QLocale::Bulgaria},
    {kLocaleCzech, QLocale::Czech, QLocale::Czechia},
    {kLocaleGerman, QLocale::German, QLocale::Germany},
    {kLocaleEnglish, QLocale::English, QLocale::UnitedStates},
    {kLocaleSpanish, QLocale::Spanish, QLocale::Spain},
    {kLocaleFrench, QLocale::French, QLocale::France},
    {kLocaleHungarian, QLocale::Hungarian, QLocale::Hungary},
    {kLocaleItalian, QLocale::Italian, QLocale::Italy},
    {kLocaleDutch, QLocale::Dutch, QLocale::Netherlands},
    {kLocalePolish, QLocale::Polish, QLocale::Poland},
    {kLocaleRussian, QLocale::Russian, QLocale::Russia},
    {kLocaleSlovak, QLocale::Slovak, QLocale::Slovakia},
    {kLocaleTurkish, QLocale::Turkish, QLocale::Turkey},
    {kLocalePortuguese, QLocale::Portuguese, QLocale::Portugal},
};

// The translations installed now; replaced when the language changes.
std::unique_ptr<QTranslator> g_qtTexts;

} // namespace

QLocale LanguageLocale(int32_t lcid)
{
    for (const LocaleOfLcid& entry : kLocales)
        if (entry.lcid == lcid)
            return QLocale(entry.language, entry.territory);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void ApplyUiLanguage(int32_t lcid)
{
    const QLocale locale = LanguageLocale(lcid);
    // Set before the translator changes, so numbers follow the language even when no translation
    // file is found.
    QLocale::setDefault(locale);

    // Removed first so the application never keeps a pointer to a translator that is about to be
    // destroyed.
    if (g_qtTexts) {
        QCoreApplication::removeTranslator(g_qtTexts.get());
        g_qtTexts.reset();
    }
    // English needs no translator, because Qt's built-in texts are English.
    if (locale.language() == QLocale::English)
        return;
    auto texts = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Looks for a file such as qtbase_de.qm in Qt's translations folder. On failure the old
    // translator is already gone, so Qt shows English.
    if (!texts->load(locale, "qtbase", "_", folder)) {
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "No Qt translations for %s in %s",
                locale.name().toStdString(), folder.toStdString());
        return;
    }
    QCoreApplication::installTranslator(texts.get());
    // Kept here because the application holds only a pointer to an installed translator.
    g_qtTexts = std::move(texts);
}

} // namespace wizard
