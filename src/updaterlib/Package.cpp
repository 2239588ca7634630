/*
 * Converts MD5 digests between byte vectors and lower-case hexadecimal text, builds a package from
 * its key fields, and joins a file's target folder and path into the relative path the database
 * lists.
 */
#include "updaterlib/Package.h"

namespace updaterlib {
namespace {

// Gives 0 to 15 for a hexadecimal digit of either case; Md5FromText relies on the 0 it gives for
// any other character.
uint8_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

} // namespace

std::string Md5ToText(const std::vector<uint8_t>& md5)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(md5.size() * 2);
    for (const uint8_t byte : md5) {
        // High nibble first: byte 0x3A gives '3' then 'a'.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::vector<uint8_t> Md5FromText(std::string_view text)
{
    std::string padded;
    // An odd length gets a leading '0', so "abc" becomes "0abc" and gives bytes 0x0a, 0xbc.
    if (text.size() % 2) {
        padded = "0";
        padded += text;
        text = padded;
    }
    std::vector<uint8_t> md5;
    md5.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        md5.push_back(static_cast<uint8_t>(HexDigit(text[i]) << 4 | HexDigit(text[i + 1])));
    return md5;
}

Package::Package(std::string packageName, std::string packageVersion, int32_t packageType, bool isMandatory)
    : name(std::move(packageName)), version(std::move(packageVersion)), type(packageType),
      mandatory(isMandatory)
{}

std::string TargetRelativePath(const PackageFile& file)
{
    return file.targetDir.empty() ? file.path : file.targetDir + "/" + file.path;
}

} // namespace updaterlib
