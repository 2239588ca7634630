/*
 * Looks up localized texts through the LocaleManager singleton and builds message requests that
 * carry both the resolved texts and their keys.
 */
#include "quendel_wizard/LocalText.h"

#include "installer/localization/LocaleManager.h"

namespace wizard {

QString LocalText(std::string_view key)
{
    const LocaleManager* locale = LocaleManager::Instance();
    // Without a LocaleManager instance, every key yields an empty string.
    return locale ? QString::fromStdU16String(locale->Text(key)) : QString();
}

MessageRequest LocalMessage(std::string captionKey, std::string textKey, MessageIcon icon,
                            MessageButtons buttons)
{
    MessageRequest request;
    request.caption = LocalText(captionKey).toStdString();
    request.text = LocalText(textKey).toStdString();
    request.captionKey = std::move(captionKey);
    request.textKey = std::move(textKey);
    request.icon = icon;
    request.buttons = buttons;
    return request;
}

} // namespace wizard
