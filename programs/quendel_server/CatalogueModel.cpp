/*
 * Looks up a text by language tag, falls back to English, and returns a static empty string whose
 * reference stays valid.
 */
#include "quendel_server/CatalogueModel.h"

namespace quendelserver {

const std::string& LocalizedText::In(std::string_view tag) const
{
    static const std::string empty;
    if (auto it = texts.find(tag); it != texts.end())
        return it->second;
    if (auto it = texts.find("en"); it != texts.end())
        return it->second;
    return empty;
}

} // namespace quendelserver
