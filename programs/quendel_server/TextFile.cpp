/*
 * Reads and writes whole files through common::file::File with its error logging off, and checks
 * that text is UTF-8 that XML 1.0 can carry. IsCleanUtf8 walks the text, decoding each multi-byte
 * sequence to its code point so that the range checks apply to values rather than to bytes.
 */
#include "quendel_server/TextFile.h"

#include "libs/common/file/File.h"

namespace quendelserver {

using common::file::File;

bool ReadWholeFile(const std::string& path, std::string& content)
{
    File file(path);
    file.SetLogErrors(false);
    if (!file.Open(File::kRead))
        return false;
    // Cleared only after the open succeeds; a read that fails partway leaves content holding what
    // was read so far.
    content.clear();
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, &got))
            return false;
        if (got == 0)
            return true;
        content.append(buffer, got);
    }
}

bool WriteWholeFile(const std::string& path, std::string_view content)
{
    File file(path);
    file.SetLogErrors(false);
    return file.Open(File::kWrite) && file.Write(content.data(), content.size()) && file.Flush();
}

bool IsCleanUtf8(std::string_view text, size_t* offset)
{
    size_t i = 0;
    const auto fail = [&] {
        if (offset)
            *offset = i;
        return false;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return fail();
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // Lead bytes 0xc0 and 0xc1 fall through to the refusal, since they could only start
        // overlong two-byte forms; the same holds for 0xf5 and above.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return fail();
        }
        if (i + length > text.size())
            return fail();
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return fail();
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates, values past U+10FFFF and the two
        // non-characters XML forbids.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        // Example: ED A0 80 decodes to 0xd800, a surrogate, so it fails with offset at the ED
        // byte.
        if (overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff || code == 0xfffe
            || code == 0xffff)
            return fail();
        i += length;
    }
    return true;
}

} // namespace quendelserver
