#pragma once

#include <QLocale>
#include <cstdint>

namespace wizard {

// The Qt locale of a Windows language identifier (LCID) the installer knows;
// English (United States) for any other.
QLocale LanguageLocale(int32_t lcid);

// Makes the windows speak the selected language where Qt draws its own texts
// (standard buttons, file dialogs, edit menus) and write numbers in that
// language's form: installs Qt's translations for it, when the system has
// them, and makes its locale the default. English removes the translations.
// User-interface thread, with the application object made.
void ApplyUiLanguage(int32_t lcid);

} // namespace wizard
