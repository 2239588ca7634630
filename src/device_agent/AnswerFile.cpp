/*
 * Builds the answer as UTF-8, converts it to UTF-16 and writes each code unit low byte first,
 * whatever the host's byte order.
 */
#include "AnswerFile.h"

#include "platform/Utf.h"

#include <cstdio>

namespace device_agent {

bool WriteAnswerFile(const std::string& path, std::string_view header, std::string_view data)
{
    const std::u16string text =
        platform::Utf8ToUtf16("[" + std::string(header) + "]\n" + std::string(data) + "\n");
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close result is checked too, since buffered data may fail to reach the file only at that
    // point.
    return std::fclose(file) == 0 && written;
}

} // namespace device_agent
