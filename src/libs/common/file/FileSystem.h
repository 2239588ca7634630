#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common::file {

// File-system functions on UTF-8 paths with either separator. They report
// failure only through their results and leave errno set for
// platform::LastError().

bool FileExists(std::string_view path);
// Whether `path` itself is a symbolic link (whatever it points to, if anything).
bool IsLink(std::string_view path);
bool DirectoryExists(std::string_view path);
// Bytes available to the caller on the volume holding `path`; -1 on failure.
int64_t FreeSpace(std::string_view path);
// True when created or when the directory already exists.
bool CreateDirectory(std::string_view path);
bool DeleteFile(std::string_view path);
// Removes an empty directory.
bool RemoveDirectory(std::string_view path);
// Copies `source` over `target`.
bool CopyFile(std::string_view target, std::string_view source);
// Moves `source` to `target`, replacing an existing target.
bool MoveFile(std::string_view target, std::string_view source);
// The program's file name without folder and extension.
std::string ModuleFileStem();
// Creates a directory and all missing parents; true when it exists afterwards.
bool CreateDirectories(std::string_view path);
// Deletes everything inside a directory, keeping the directory; a failing
// entry does not stop the walk, but makes the result false. Links are never
// followed: a link inside is removed itself, and a link given as `path` is
// refused.
bool DeleteTreeContents(std::string_view path);
// DeleteTreeContents, then the directory itself; the result is that of the
// removal. A link given as `path` is removed, not what it points to.
bool DeleteTree(std::string_view path);

// The entries of one directory whose names match a wildcard pattern ('*' and
// '?', letter case ignored as on the card's file system), in the order the file
// system gives them, without "." and "..".
class DirectoryList
{
public:
    DirectoryList(std::string_view directory, std::string_view pattern = "*");

    // Moves to the next matching entry; false when there is none.
    bool Next();
    const std::string& Name() const { return m_name; }
    bool IsDirectory() const { return m_isDirectory; }
    // The directory and the name composed.
    std::string FullPath() const;

private:
    std::string m_directory;
    std::string m_pattern;
    std::filesystem::directory_iterator m_it;
    bool m_started = false;
    std::string m_name;
    bool m_isDirectory = false;
};

} // namespace common::file
