/*
 * Builds a demo packages folder. WriteDemoContent first checks that the destination is missing,
 * empty or marked by an earlier run, copies the source tree into it, writes the marker, then fills
 * each top-level folder that holds a package manifest. Filling creates only the listed files that
 * are absent. Their bytes come from a pseudo-random stream seeded by hashing "package/path", so
 * every run writes the same bytes for the same file. Their length is drawn from a range chosen by
 * the manifest's type.
 */
#include "quendel_server/DemoContent.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "quendel_server/IniDocument.h"
#include "quendel_server/ManifestReader.h"
#include "quendel_server/TextFile.h"

#include <cstdint>
#include <map>

QND_DEFINE_LOG_CHANNEL(DemoContent)

namespace quendelserver {

using namespace common::debug;
namespace file = common::file;

namespace {

// Marks a folder this code wrote, so that a later run may replace it.
constexpr const char* kMarkerName = ".demo-content";

// Bounds for a placeholder's length: low is inclusive and high exclusive (see PlaceholderContent),
// so high must exceed low.
struct SizeRange
{
    uint64_t low;
    uint64_t high;
};

SizeRange SizesForType(const std::string& type)
{
    static const std::map<std::string, SizeRange> sizes = {
        {"app", {96 << 10, 320 << 10}},    {"application", {96 << 10, 320 << 10}},
        {"map", {64 << 10, 384 << 10}},    {"voice", {24 << 10, 128 << 10}},
        {"skin", {16 << 10, 64 << 10}},    {"font", {16 << 10, 96 << 10}},
        {"app-data", {8 << 10, 48 << 10}}, {"l10n", {4 << 10, 16 << 10}},
    };
    auto it = sizes.find(type);
    // Any other type, an empty one included, gets 4 to 32 KiB.
    return it == sizes.end() ? SizeRange{4 << 10, 32 << 10} : it->second;
}

// Folds the text's bytes in one at a time (XOR, then multiply), so the same text always yields the
// same seed.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Advances `state` by a fixed step and scrambles the result, so repeated calls give the same
// stream of 64-bit words for the same starting state.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::string PlaceholderContent(const std::string& package, const std::string& path, const std::string& type)
{
    uint64_t state = Fnv1a(package + "/" + path);
    const SizeRange range = SizesForType(type);
    // For a "voice" file low is 24576 and high 131072, so the length is 24576 plus the first word
    // modulo 106496.
    const uint64_t size = range.low + SplitMix(state) % (range.high - range.low);
    // Programs start like programs, so that a look at the card shows what is what.
    const bool program = path.ends_with(".exe") || path.ends_with(".dll");
    // The readable header line counts toward `size`; the words fill only the bytes after it.
    std::string content =
        (program ? "MZ" : "") + std::string("Trevandor demo placeholder: ") + package + "/" + path + "\n";
    content.reserve(size);
    while (content.size() < size) {
        const uint64_t word = SplitMix(state);
        // Each word gives up to eight bytes, lowest byte first, and the loop stops exactly at
        // `size`.
        for (int i = 0; i < 8 && content.size() < size; ++i)
            content += static_cast<char>(word >> (8 * i));
    }
    return content;
}

// Copies recursively and stops at the first folder or file that fails, leaving whatever was
// already copied in place.
bool CopyTree(const std::string& from, const std::string& to)
{
    if (!file::CreateDirectories(to)) {
        QND_LOG(DemoContent, LogError, "%s: cannot be created", to);
        return false;
    }
    for (file::DirectoryList list(from); list.Next();) {
        const std::string target = to + "/" + list.Name();
        if (list.IsDirectory()) {
            if (!CopyTree(list.FullPath(), target))
                return false;
        } else if (!file::CopyFile(target, list.FullPath())) {
            QND_LOG(DemoContent, LogError, "%s: cannot be copied to %s", list.FullPath(), target);
            return false;
        }
    }
    return true;
}

bool PrepareDestination(const std::string& destDir)
{
    if (!file::DirectoryExists(destDir))
        return true;
    file::DirectoryList entries(destDir);
    // An existing but empty folder is used as it is.
    if (!entries.Next())
        return true;
    // A non-empty folder without the marker is never deleted here.
    if (!file::FileExists(destDir + "/" + kMarkerName)) {
        QND_LOG(DemoContent, LogError, "%s: holds files this command did not write; give an empty folder",
                destDir);
        return false;
    }
    if (!file::DeleteTree(destDir)) {
        QND_LOG(DemoContent, LogError, "%s: the earlier demo content cannot be removed", destDir);
        return false;
    }
    return true;
}

// Creates the files a package manifest lists and the folder lacks.
bool FillPackage(const std::string& folder, const std::string& packageName)
{
    IniDocument manifest;
    std::string error;
    if (!manifest.Load(folder + "/" + kPackageManifestName, error)) {
        QND_LOG(DemoContent, LogError, "%s", error);
        return false;
    }
    std::string type;
    // The type is read only from the first section. The last "type" key there wins, and without
    // one the type stays empty and gets the default sizes.
    for (const IniEntry& entry : manifest.Sections().front().entries)
        if (entry.key == "type")
            type = entry.value;
    for (const IniSection& section : manifest.Sections()) {
        if (section.name != "files")
            continue;
        for (const IniEntry& entry : section.entries) {
            // A listing the builder will refuse is left for the builder to explain.
            if (entry.hasValue || entry.key.find("..") != std::string::npos
                || file::IsAbsolutePath(entry.key))
                continue;
            // Files already present, such as hand-written ones copied from the source, are kept.
            const std::string path = folder + "/" + entry.key;
            if (file::FileExists(path))
                continue;
            if (!file::CreateDirectories(file::PathDirectory(path))
                || !WriteWholeFile(path, PlaceholderContent(packageName, entry.key, type))) {
                QND_LOG(DemoContent, LogError, "%s: cannot be written", path);
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool WriteDemoContent(const std::string& sourceDir, const std::string& destDir)
{
    if (!file::DirectoryExists(sourceDir)) {
        QND_LOG(DemoContent, LogError, "%s: not a folder", sourceDir);
        return false;
    }
    // A copy that fails partway leaves no marker, so PrepareDestination refuses that folder on the
    // next run.
    if (!PrepareDestination(destDir) || !CopyTree(sourceDir, destDir))
        return false;
    if (!WriteWholeFile(destDir + "/" + kMarkerName, "Written by quendel-server demo-content.\n")) {
        QND_LOG(DemoContent, LogError, "%s: cannot be written", destDir);
        return false;
    }
    // Only direct subfolders with a manifest are filled, and the subfolder's name is the package
    // name that seeds its placeholders.
    for (file::DirectoryList list(destDir); list.Next();)
        if (list.IsDirectory() && file::FileExists(list.FullPath() + "/" + kPackageManifestName)
            && !FillPackage(list.FullPath(), list.Name()))
            return false;
    return true;
}

} // namespace quendelserver
