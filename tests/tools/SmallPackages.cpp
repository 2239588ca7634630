/*
 * Builds a small packages tree in a temporary folder and lets tests rewrite single lines of it to
 * break it. The constructor writes a group file, two package folders with their manifests and the
 * content files those manifests list, so the tree is ready to load as soon as the object exists.
 * ReplaceLine then edits one file in place through ReadFile and WriteFile. MapFileContent and
 * Md5Hex give tests the exact bytes of the map's first file and a lower-case hex digest to compare
 * with what the tools compute.
 */
#include "tools/SmallPackages.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace tools_test {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Every write is unconditional and goes below m_dir, so each fixture object starts from the same
// tree.
SmallPackages::SmallPackages()
{
    // The europe group names maps as its parent and has display names in three languages, while
    // application has only an English one, so lookups with and without a translation both find
    // data.
    WriteFile(m_dir / "groups.ini", "[application]\n"
                                    "display-name = Application\n"
                                    "\n"
                                    "[maps]\n"
                                    "type = map\n"
                                    "display-name = Maps\n"
                                    "display-name.cs = Mapy\n"
                                    "\n"
                                    "[europe]\n"
                                    "parent = maps\n"
                                    "type = map\n"
                                    "required = one\n"
                                    "display-name = Europe\n"
                                    "display-name.cs = Evropa\n"
                                    "display-name.de = Europa\n"
                                    "description = Countries of Europe\n");
    // No display-name at all, and a description holding &, an apostrophe and angle brackets, which
    // any writer of markup must escape.
    WriteFile(m_dir / "navi/package.ini", "# The application, without display names.\n"
                                          "name = navi\n"
                                          "version = 1.0\n"
                                          "type = app\n"
                                          "required = true\n"
                                          "groups = application\n"
                                          "description = Tom & Jerry's <b>navigator</b>\n"
                                          "\n"
                                          "[files]\n"
                                          "Navi.exe\n"
                                          "abc.txt\n");
    WriteFile(m_dir / "navi/Navi.exe", "MZ program");
    WriteFile(m_dir / "navi/abc.txt", "abc");
    WriteFile(m_dir / "map-cz/package.ini", "name = map-cz\n"
                                            "version = 2024.06\n"
                                            "type = map\n"
                                            "recommended = yes\n"
                                            "groups = europe, maps\n"
                                            "display-name = Czech \"Republic\" & <Co>\n"
                                            "display-name.cs = Česká republika\n"
                                            "country = CZE\n"
                                            "brand = Trevandor\n"
                                            "trial = 30\n"
                                            "target-dir = maps\\eu\n"
                                            "\n"
                                            "[map]\n"
                                            "format = 0x1A\n"
                                            "provider = OS\n"
                                            "release = 2015\n"
                                            "\n"
                                            "[files]\n"
                                            "cz.qmp\n"
                                            "sub dir/Plzeň.idx\n");
    // The same bytes a fresh MapFileContent call returns, which is what tests compare served or
    // copied bodies against.
    WriteFile(m_dir / "map-cz/cz.qmp", MapFileContent());
    // The path must match the manifest's "sub dir/Plzeň.idx" entry byte for byte, space and
    // non-ASCII letter included.
    WriteFile(m_dir / "map-cz/sub dir/Plzeň.idx", "index of Plzeň\n");
}

// A failing ASSERT_NE returns only from this method and leaves the file untouched; the calling
// test goes on with a fatal failure recorded.
void SmallPackages::ReplaceLine(const std::string& file, const std::string& line,
                                const std::string& replacement) const
{
    std::string text = ReadFile(m_dir / file);
    // Requiring the newline after `line` keeps a match from stopping inside a longer line, so
    // "version = 1" cannot hit "version = 1.0"; the first such place is the one replaced.
    const size_t at = text.find(line + "\n");
    ASSERT_NE(at, std::string::npos) << line << " not in " << file;
    // Only line.size() characters are replaced, so the newline stays: an empty replacement leaves
    // a blank line, and one with embedded newlines adds lines.
    text.replace(at, line.size(), replacement);
    WriteFile(m_dir / file, text);
}

std::string MapFileContent()
{
    // The byte at position i is (i * 7) mod 256; at i = 37 that is 259 mod 256 = 3. Since 7 is
    // odd, the first 256 bytes are all different and the pattern repeats every 256 bytes.
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>((i * 7) % 256);
    return content;
}

std::string Md5Hex(const std::string& bytes)
{
    // EVP_MAX_MD_SIZE fits any OpenSSL digest; EVP_Digest sets length to the digest size, 16 bytes
    // for MD5, giving 32 hex characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so a byte 0xA7 becomes "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

} // namespace tools_test
