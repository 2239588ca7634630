// The kernel's mount table: read, and each entry written back in the kernel's
// escaped form must read as the same entry.
#include "FuzzSupport.h"
#include "platform/MountTable.h"

#include <cstdio>

namespace {

// The kernel's form of a path field: space, tab, newline and backslash in octal.
std::string Escaped(const std::string& field)
{
    std::string out;
    for (const char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

bool SameEntry(const platform::MountEntry& a, const platform::MountEntry& b)
{
    return a.major == b.major && a.minor == b.minor && a.root == b.root && a.mountPoint == b.mountPoint
           && a.fsType == b.fsType && a.source == b.source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::BeginRun();
    for (const platform::MountEntry& entry : platform::ParseMountInfo(fuzzsupport::AsText(data, size))) {
        const std::string line = "36 35 " + std::to_string(entry.major) + ":" + std::to_string(entry.minor)
                                 + " " + Escaped(entry.root) + " " + Escaped(entry.mountPoint)
                                 + " rw shared:1 - " + Escaped(entry.fsType) + " " + Escaped(entry.source)
                                 + " rw\n";
        const std::vector<platform::MountEntry> again = platform::ParseMountInfo(line);
        fuzzsupport::Check(again.size() == 1 && SameEntry(again[0], entry),
                           "an entry written back reads as the same entry");
    }
    return 0;
}
