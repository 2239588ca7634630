#pragma once

#include "installer/app/UserInterfaceServices.h"

#include <QString>
#include <string_view>

namespace wizard {

// The caption of every window of the installer.
inline constexpr const char* kWizardCaption = "Trevandor Car Wizard";

// The text of `key` in the selected language; empty while no LocaleManager
// lives or no language has the key.
QString LocalText(std::string_view key);

// A message box request with its caption and text looked up by key.
MessageRequest LocalMessage(std::string captionKey, std::string textKey, MessageIcon icon,
                            MessageButtons buttons = MessageButtons::Ok);

} // namespace wizard
