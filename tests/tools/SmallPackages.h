#pragma once

#include "support/TempDir.h"

#include <string>

namespace tools_test {

// A small packages folder for the builder and the server: three groups
// (application; maps > europe), an application package "navi" and a map
// package "map-cz" with two files, one in a sub-folder with a space and a
// non-ASCII letter in its path. Tests change single lines to break it.
class SmallPackages
{
public:
    SmallPackages();

    const std::string& Root() const { return m_dir.Path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }

    // Replaces the one line `line` of a file below the root with `replacement`.
    void ReplaceLine(const std::string& file, const std::string& line, const std::string& replacement) const;

    // Line numbers of the map manifest, for messages that name them.
    static constexpr int kMapTypeLine = 3;
    static constexpr int kMapGroupsLine = 5;

private:
    testsupport::TempDir m_dir;
};

// Content of the map package's first file (1000 bytes).
std::string MapFileContent();

// MD5 of bytes with OpenSSL's one-shot digest, in lower-case hexadecimal.
std::string Md5Hex(const std::string& bytes);

} // namespace tools_test
