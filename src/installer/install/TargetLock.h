#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wizard {

// Who holds an install target: the lock file "packages.lock" in the target's
// install folder names the installer's host and process, one per line. Two
// installers on one target would each take their own copy of its package
// database and the second to write it back would undo the first; the lock
// keeps the second away. A lock whose process on this host is gone is stale
// and taken over; one from another host is honoured, since nothing here can
// tell whether that installer still runs.
struct LockHolder
{
    std::string host;
    long pid = 0;

    // "host, process pid" for messages.
    std::string Describe() const;
};

inline constexpr const char* kLockFileName = "packages.lock";

// The lock text of this process.
std::string LockText();
// The holder a lock text names; none when it is not a lock text.
std::optional<LockHolder> ParseLock(std::string_view text);
// Whether the holder is this process, or a process of this host that has ended.
bool IsStaleOrOurs(const LockHolder& holder);

enum class TargetLockResult
{
    Taken,
    InUse,  // another installer holds it
    Failed, // the lock file could not be made or read
};

// The file operations a lock needs on its target, which may be a card or a
// device reached through its link.
struct LockFileOperations
{
    // Creates the file with `text` only when it does not exist; `exists`
    // tells a refusal because it does.
    std::function<bool(const std::string& path, const std::string& text, bool& exists)> createExclusively;
    // The whole (small) file; none when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> read;
    std::function<bool(const std::string& from, const std::string& to)> rename;
    std::function<bool(const std::string& path)> remove;
};

// Takes the lock at `path`; `holder` describes the other installer when it
// is in use (also another session of this process on the same target).
TargetLockResult TakeTargetLock(const std::string& path, const LockFileOperations& files,
                                std::string& holder);
// The lock file's part of TakeTargetLock.
TargetLockResult _TakeLockFile(const std::string& path, const LockFileOperations& files, std::string& holder);
// Gives the lock back when it is still this process's own.
void ReleaseTargetLock(const std::string& path, const LockFileOperations& files);

} // namespace wizard
