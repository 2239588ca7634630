// A translation file in the program's "locales" folder: loaded, its language
// selected, and the texts of the keys it names looked up.
#include "FuzzSupport.h"
#include "installer/localization/LocaleManager.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The values of code="..." in the input: the keys the file would define.
std::vector<std::string> NamedKeys(std::string_view text)
{
    std::vector<std::string> keys;
    constexpr std::string_view kCode = "code=\"";
    for (size_t at = text.find(kCode); at != std::string_view::npos && keys.size() < 16;
         at = text.find(kCode, at + 1)) {
        const size_t start = at + kCode.size();
        const size_t end = text.find('"', start);
        if (end == std::string_view::npos)
            break;
        keys.emplace_back(text.substr(start, end - start));
    }
    return keys;
}

// The decimal number after the first <languagecode>, as the file states it.
int32_t StatedLanguage(std::string_view text)
{
    constexpr std::string_view kTag = "<languagecode>";
    const size_t at = text.find(kTag);
    if (at == std::string_view::npos)
        return 0;
    return static_cast<int32_t>(
        std::strtol(std::string(text.substr(at + kTag.size(), 12)).c_str(), nullptr, 10));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    const std::string folder = fuzzsupport::ScratchPath("locales/");
    testsupport::WriteFile(folder + "language.xml", fuzzsupport::AsText(data, size));

    const std::string text = fuzzsupport::AsText(data, size);
    wizard::LocaleManager locales(folder);
    for (const int32_t lcid : {StatedLanguage(text), int32_t{wizard::kLocaleEnglish}}) {
        locales.SelectLanguage(lcid);
        locales.GetLanguageCode();
        locales.GetLanguageName();
        for (const std::string& key : NamedKeys(text)) {
            locales.TextUtf8(key);
            for (const char16_t c : locales.Text(key))
                fuzzsupport::Check(c < 0xD800 || c > 0xDFFF, "a shown text holds no surrogate");
        }
    }
    return 0;
}
