/*
 * Builds the two target lists the wizard offers and proposes an entry in each. Memory cards are
 * the PC's removable mounts plus configured folders, kept once per root and measured with
 * QueryDiskSpace. Device storages come from the agent's "GetMountPoints" answer, after connecting
 * and writing the agent. ConfigureMemoryCards stores the setting's folders in g_settingFolders
 * under g_lock, so they count only for listings made after that call.
 */
#include "installer/targets/TargetLists.h"

#include "installer/rapi/RapiFunctions.h"
#include "libs/common/setting/ISetting.h"
#include "platform/DiskSpace.h"
#include "platform/RemovableDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>

namespace wizard {
namespace {

constexpr int kMountPointAttempts = 4;
constexpr const char* kMountPointsCommand = "GetMountPoints";

std::mutex g_lock; // guards g_settingFolders
std::vector<std::string> g_settingFolders;

// Empty pieces are dropped: "a::b:" gives {"a", "b"} and an empty list gives none. The loop runs
// while start <= size so that the last piece, which has no ':' after it, is still taken.
std::vector<std::string> SplitFolders(std::string_view list)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start)
            folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// A decimal number as the agent writes it, read like the C library reads a
// 64-bit integer: blanks, a sign, digits up to the first other character.
// A negative size means nothing; it counts as 0.
uint64_t ParseSize(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (kMax - (text[i] - '0')) / 10 ? kMax : value * 10 + (text[i] - '0');
    return negative ? 0 : value;
}

// Trailing '/' are cut first, so "/media/card/" gives "card"; the root "/" keeps its slash and
// gives an empty name.
std::string LastFolderName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EntryText(const char* format, const std::string& name, uint64_t freeSize)
{
    const double megabytes = static_cast<double>(freeSize) / 1024 / 1024;
    // A first snprintf measures the text, then it is written into a string of that length; the
    // size + 1 lets the terminator land on the string's own trailing null. A failed format
    // (negative length) gives an empty string. Example: 1572864 free bytes are 1.50 MB.
    const int length = std::snprintf(nullptr, 0, format, name.c_str(), megabytes);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str(), megabytes);
    return text;
}

// The walk both proposals share; `firstFit` stops at the first storage that
// fits a requirement instead of taking the last.
template <class Storage> int Propose(const std::vector<Storage>& storages, uint64_t required, bool firstFit)
{
    // Example with free sizes {5, 9, 9}: required 0 raises the threshold to each taken size and
    // ends at index 2, the later of the ties. Required 6 gives 1 with firstFit and 2 without.
    // Required 10 fits none and falls back to 0.
    int proposed = -1;
    uint64_t threshold = required;
    for (size_t i = 0; i < storages.size(); ++i) {
        if (storages[i].freeSize < threshold)
            continue;
        proposed = static_cast<int>(i);
        if (required == 0)
            threshold = storages[i].freeSize;
        else if (firstFit)
            break;
    }
    if (proposed < 0 && !storages.empty())
        proposed = 0;
    return proposed;
}

} // namespace

void ConfigureMemoryCards(common::setting::ISetting& settings)
{
    const std::vector<std::string> folders =
        SplitFolders(settings.GetText(kDeviceSection, kCardFoldersKey, ""));
    std::lock_guard lock(g_lock);
    g_settingFolders = folders;
}

std::vector<std::string> ConfiguredCardFolders()
{
    std::vector<std::string> folders;
    {
        std::lock_guard lock(g_lock);
        folders = g_settingFolders;
    }
    // The environment is read on every call, after the lock is released, and its folders follow
    // the setting's; duplicates are left for MemoryCardsFrom to drop.
    if (const char* variable = std::getenv(kCardFoldersVariable)) {
        const std::vector<std::string> more = SplitFolders(variable);
        folders.insert(folders.end(), more.begin(), more.end());
    }
    return folders;
}

std::vector<LogicalDrive> ListMemoryCards()
{
    return ListMemoryCards(platform::ReadMountTable());
}

std::vector<LogicalDrive> ListMemoryCards(const std::vector<platform::MountEntry>& table)
{
    return MemoryCardsFrom(platform::RemovableMounts(table), ConfiguredCardFolders());
}

std::vector<LogicalDrive> MemoryCardsFrom(const std::vector<platform::MountEntry>& removableMounts,
                                          const std::vector<std::string>& folders)
{
    std::vector<std::string> mountPoints;
    for (const platform::MountEntry& entry : removableMounts)
        mountPoints.push_back(entry.mountPoint);
    std::sort(mountPoints.begin(), mountPoints.end());
    mountPoints.insert(mountPoints.end(), folders.begin(), folders.end());

    std::vector<LogicalDrive> drives;
    std::set<std::string> roots;
    for (const std::string& mountPoint : mountPoints) {
        std::string root = mountPoint;
        // Every root ends in '/', so "/mnt/a" and "/mnt/a/" are one card and the first of them
        // wins; an empty entry becomes "/".
        if (root.empty() || root.back() != '/')
            root += '/';
        if (!roots.insert(root).second)
            continue;
        const auto space = platform::QueryDiskSpace(root);
        if (!space)
            continue;
        LogicalDrive drive(LastFolderName(root), root);
        drive.freeSize = space->freeBytes;
        drive.totalSize = space->totalBytes;
        drives.push_back(drive);
    }
    return drives;
}

bool IsMountRoot(const std::vector<platform::MountEntry>& table, const std::string& root)
{
    std::string point = root;
    // Only trailing slashes are stripped, never the single character of "/", so the root "/" still
    // matches a mount at "/". The comparison is exact, letter case included.
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    for (const platform::MountEntry& entry : table)
        if (entry.mountPoint == point)
            return true;
    return false;
}

std::vector<MountPoint> ListDeviceMountPoints(UserInterfaceServices& ui, const AgentWaits& waits)
{
    RapiConnector connector;
    if (!ConnectWithRetry(connector, ui))
        return {};
    if (!DeployAgent(connector))
        return {};
    return QueryMountPoints(connector, waits);
}

std::vector<MountPoint> QueryMountPoints(RapiConnector& connector, const AgentWaits& waits)
{
    std::string data;
    // Only an answer of kAgentDone ends the retries, and that answer's data is parsed;
    // kMountPointAttempts failures in a row give an empty list.
    for (int attempt = 0; attempt < kMountPointAttempts; ++attempt)
        if (RunAgentCommand(connector, kMountPointsCommand, "", data, waits) == kAgentDone)
            return ParseMountPoints(data);
    return {};
}

std::vector<MountPoint> ParseMountPoints(std::string_view data)
{
    std::vector<MountPoint> mountPoints;
    std::string path;
    std::string numbers[2];
    int reading = -1; // the number being read: 0 free, 1 total, -1 none
    bool quoted = false;
    // Inside quotes every character, including ':', '/' and ';', belongs to the path. Outside them
    // ':' starts the free size, '/' the total size and ';' closes the entry; other characters
    // before any ':' are ignored. Example: "\"/sdcard\":1024/4096;" gives path "/sdcard", free
    // 1024, total 4096.
    for (const char c : data) {
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            path += c;
        } else if (c == ':') {
            reading = 0;
        } else if (c == '/') {
            reading = 1;
        } else if (c == ';') {
            MountPoint mountPoint(path);
            mountPoint.freeSize = ParseSize(numbers[0]);
            mountPoint.totalSize = ParseSize(numbers[1]);
            mountPoints.push_back(mountPoint);
            path.clear();
            numbers[0].clear();
            numbers[1].clear();
            reading = -1;
        } else if (reading >= 0) {
            numbers[reading] += c;
        }
    }
    return mountPoints;
}

std::string MemoryCardEntryText(const LogicalDrive& drive)
{
    return EntryText("%s (%.2lf MB)", drive.root, drive.freeSize);
}

std::string MountPointEntryText(const MountPoint& mountPoint)
{
    return EntryText(" %s (%.2lf MB)", mountPoint.path, mountPoint.freeSize);
}

int ProposeMemoryCard(const std::vector<LogicalDrive>& drives, uint64_t required)
{
    return Propose(drives, required, false);
}

int ProposeMountPoint(const std::vector<MountPoint>& mountPoints, uint64_t required)
{
    return Propose(mountPoints, required, true);
}

} // namespace wizard
