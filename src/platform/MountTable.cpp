/*
 * Reads the kernel's mount table from /proc/self/mountinfo into MountEntry records and watches it
 * for changes. ParseMountInfo splits each line into fields, finds the "-" separator after the
 * optional fields and unescapes the paths; ReadMountTable feeds it the live file. MountTableWatch
 * holds a mountinfo descriptor and an inotify descriptor on the parents of the given folders. Wait
 * polls both together with a caller's wake descriptor, so a caller blocks until a mount changes, a
 * folder changes, or it is woken.
 */
#include "platform/MountTable.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

// The kernel writes space, tab, newline and backslash in paths as octal escapes.
std::string Unescape(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded. "\040" is 0·64 + 4·8 + 0 =
        // 32, a space; any other backslash is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8
                                     + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        // Fields are split on spaces only, and runs of spaces produce no empty fields.
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseDevice(std::string_view field, uint32_t& major, uint32_t& minor)
{
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return false;
    const char* end = field.data() + field.size();
    auto [p1, e1] = std::from_chars(field.data(), field.data() + colon, major);
    auto [p2, e2] = std::from_chars(field.data() + colon + 1, end, minor);
    // Each number must fill its side of the colon exactly, so "8:1" parses while "8:1x" and ":1"
    // fail.
    return e1 == std::errc() && p1 == field.data() + colon && e2 == std::errc() && p2 == end;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(pos, end - pos));
        pos = end + 1;
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, options
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // A line that is too short, has no separator, or has no source after its type is skipped;
        // the rest of the table is still read.
        if (fields.size() < 7 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        if (!ParseDevice(fields[2], entry.major, entry.minor))
            continue;
        entry.root = Unescape(fields[3]);
        entry.mountPoint = Unescape(fields[4]);
        entry.fsType = Unescape(fields[separator + 1]);
        entry.source = Unescape(fields[separator + 2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable()
{
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

std::string ReadBootSector(std::string_view source)
{
    constexpr size_t kSectorSize = 512;
    // Only device nodes are read, so a source such as "tmpfs" gives an empty string.
    if (source.compare(0, 5, "/dev/") != 0)
        return {};
    std::ifstream in{std::string(source), std::ios::binary};
    std::string sector(kSectorSize, '\0');
    // A device shorter than one sector also gives an empty string.
    if (!in.read(sector.data(), static_cast<std::streamsize>(sector.size())))
        return {};
    return sector;
}

MountTableWatch::MountTableWatch(const std::vector<std::string>& folders)
    : m_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
    if (folders.empty())
        return;
    m_folders = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (std::string folder : folders) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const size_t slash = folder.rfind('/');
        // The parent is watched rather than the folder, so a mount point that is created, removed
        // or renamed is seen. "/media/card/" gives "/media", "card" gives "." and "/card" gives
        // "/".
        const std::string parent = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : folder.substr(0, slash);
        // A parent that is not there yet is not followed; its mount still is.
        if (m_folders >= 0)
            ::inotify_add_watch(m_folders, parent.c_str(),
                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    }
}

MountTableWatch::~MountTableWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folders >= 0)
        ::close(m_folders);
}

void MountTableWatch::DrainFolders()
{
    alignas(inotify_event) char buffer[4096];
    // Reading until the non-blocking descriptor runs dry clears the pending events, so the next
    // poll does not report the same change again.
    while (m_folders >= 0 && ::read(m_folders, buffer, sizeof buffer) > 0) {
    }
}

MountTableWatch::Result MountTableWatch::Wait(int wake, int timeoutMs)
{
    // If the constructor could not open mountinfo, every Wait fails.
    if (m_fd < 0)
        return Result::Failed;
    // A descriptor of -1 is left out by poll.
    pollfd watched[3] = {{m_fd, POLLPRI, 0}, {m_folders, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        // A negative timeout waits without limit, as poll does, and an interrupted poll is started
        // again.
        const int ready = ::poll(watched, 3, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Result::Failed;
        if (ready == 0)
            return Result::TimedOut;
        // The kernel answers a change with POLLPRI and POLLERR together.
        const bool mounts = watched[0].revents & (POLLPRI | POLLERR);
        const bool folders = watched[1].revents & POLLIN;
        if (folders)
            DrainFolders();
        // A mount or folder change takes precedence over a wake-up when both are ready. The wake
        // descriptor is not read here, so it stays readable until the caller drains it.
        return mounts || folders ? Result::Changed : Result::Woken;
    }
}

} // namespace platform
