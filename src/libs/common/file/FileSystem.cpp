/*
 * Offers file-system helpers over std::filesystem and the platform layer, most returning a bool
 * and leaving failures in errno through Fail. Paths come in as UTF-8 and are converted with
 * platform::ToSystemPath before std::filesystem sees them. DeleteTree, DeleteTreeContents and
 * DirectoryList work together to remove a folder recursively without following links.
 */
#include "libs/common/file/FileSystem.h"

#include "libs/common/file/Path.h"
#include "platform/DiskSpace.h"
#include "platform/FileAttributes.h"
#include "platform/Paths.h"

#include <cerrno>
#include <fnmatch.h>
#include <system_error>

namespace common::file {
namespace fs = std::filesystem;

namespace {

fs::path SystemPath(std::string_view path)
{
    return fs::path(platform::ToSystemPath(path));
}

// Leaves the failure where platform::LastError() looks for it.
bool Fail(const std::error_code& ec)
{
    // An empty error code still reports a failure, as EIO.
    errno = ec ? ec.value() : EIO;
    return false;
}

} // namespace

bool FileExists(std::string_view path)
{
    return platform::GetFileAttributes(path).has_value();
}

bool DirectoryExists(std::string_view path)
{
    const auto attributes = platform::GetFileAttributes(path);
    return attributes && (*attributes & platform::kAttributeDirectory);
}

int64_t FreeSpace(std::string_view path)
{
    const auto space = platform::QueryDiskSpace(path);
    return space ? static_cast<int64_t>(space->freeBytes) : -1;
}

bool CreateDirectory(std::string_view path)
{
    std::error_code ec;
    fs::create_directory(SystemPath(path), ec);
    if (ec)
        return Fail(ec);
    // create_directory reports no error when the path already exists, so this tells an existing
    // folder (success) from an existing file (file_exists).
    return DirectoryExists(path) || Fail(std::make_error_code(std::errc::file_exists));
}

bool DeleteFile(std::string_view path)
{
    std::error_code ec;
    const fs::path p = SystemPath(path);
    // symlink_status does not follow links, so a link to a folder is removed here as a link.
    if (fs::is_directory(fs::symlink_status(p, ec)))
        return Fail(std::make_error_code(std::errc::is_a_directory));
    // A read-only file is protected from deletion, as on the card's system;
    // File::Delete clears the attribute first when it means to remove one.
    const auto attributes = platform::GetFileAttributes(path);
    if (attributes && (*attributes & platform::kAttributeReadOnly))
        return Fail(std::make_error_code(std::errc::permission_denied));
    // remove returns false without an error when nothing was there, and that becomes
    // no_such_file_or_directory.
    if (!fs::remove(p, ec))
        return Fail(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    return true;
}

bool RemoveDirectory(std::string_view path)
{
    std::error_code ec;
    const fs::path p = SystemPath(path);
    if (!fs::is_directory(fs::symlink_status(p, ec)))
        return Fail(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    // A folder that is not empty fails here with the system's error.
    if (!fs::remove(p, ec))
        return Fail(ec);
    return true;
}

bool CopyFile(std::string_view target, std::string_view source)
{
    std::error_code ec;
    fs::copy_file(SystemPath(source), SystemPath(target), fs::copy_options::overwrite_existing, ec);
    return ec ? Fail(ec) : true;
}

bool MoveFile(std::string_view target, std::string_view source)
{
    std::error_code ec;
    const fs::path from = SystemPath(source);
    const fs::path to = SystemPath(target);
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec == std::errc::cross_device_link) {
        // Across devices only a file can be moved, by copying and then deleting the source; a
        // folder is refused.
        if (fs::is_directory(from, ec))
            return Fail(std::make_error_code(std::errc::cross_device_link));
        if (!CopyFile(target, source))
            return false;
        return DeleteFile(source);
    }
    // A target the system will not replace (a folder, for example) is deleted
    // first, but only when there is something to put in its place.
    if (FileExists(target) && FileExists(source)) {
        // A folder target goes with everything in it.
        const bool removed = DirectoryExists(target) ? DeleteTree(target) : DeleteFile(target);
        if (!removed)
            return false;
        fs::rename(from, to, ec);
        return ec ? Fail(ec) : true;
    }
    return Fail(ec);
}

std::string ModuleFileStem()
{
    std::string program = platform::ProgramPath();
    if (program.size() > 299)
        program.resize(299);
    return SplitPath(program).stem;
}

bool CreateDirectories(std::string_view path)
{
    if (DirectoryExists(path))
        return true;
    const std::string directory = PathDirectory(path);
    // An empty parent becomes '.', and a parent equal to the path ends the recursion so it cannot
    // call itself forever.
    const std::string_view parent = directory.empty() ? std::string_view(".") : std::string_view(directory);
    if (parent != path && !CreateDirectories(parent))
        return false;
    return CreateDirectory(path);
}

bool IsLink(std::string_view path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(SystemPath(path), ec));
}

bool DeleteTreeContents(std::string_view path)
{
    // What a link points to lies outside the tree.
    if (IsLink(path))
        return Fail(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    bool ok = true;
    DirectoryList list(path, "*");
    while (list.Next()) {
        const std::string entry = list.FullPath();
        // A failed entry does not stop the loop: the rest are still deleted and the result is
        // false.
        if (!(list.IsDirectory() ? DeleteTree(entry) : DeleteFile(entry)))
            ok = false;
    }
    return ok;
}

bool DeleteTree(std::string_view path)
{
    if (IsLink(path)) {
        std::error_code ec;
        // A link is removed itself, and what it points to is untouched.
        return fs::remove(SystemPath(path), ec) || Fail(ec);
    }
    // The contents result is not checked here: anything left makes RemoveDirectory fail, which
    // gives the answer.
    DeleteTreeContents(path);
    return RemoveDirectory(path);
}

DirectoryList::DirectoryList(std::string_view directory, std::string_view pattern)
    : m_directory(directory), m_pattern(pattern)
{}

bool DirectoryList::Next()
{
    std::error_code ec;
    if (!m_started) {
        m_started = true;
        m_it = fs::directory_iterator(SystemPath(m_directory), ec);
        if (ec) {
            m_it = fs::directory_iterator();
            Fail(ec);
            return false;
        }
    } else if (m_it != fs::directory_iterator()) {
        // Later calls first step past the entry returned last time, and any iterator error ends
        // the listing.
        m_it.increment(ec);
        if (ec)
            m_it = fs::directory_iterator();
    }
    for (; m_it != fs::directory_iterator(); m_it.increment(ec)) {
        if (ec) {
            m_it = fs::directory_iterator();
            break;
        }
        const std::string name = m_it->path().filename().string();
        // FNM_CASEFOLD makes the match ignore case; the standard iterator already leaves out . and
        // ..
        if (fnmatch(m_pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        m_name = name;
        // A link is never followed: deleting a tree must not reach outside it.
        std::error_code typeError;
        m_isDirectory = m_it->symlink_status(typeError).type() == fs::file_type::directory;
        return true;
    }
    return false;
}

std::string DirectoryList::FullPath() const
{
    return ComposePath(m_directory, m_name, "");
}

} // namespace common::file
