#include "installer/install/TargetLock.h"

#include "installer/app/WizardLog.h"
#include "platform/ProcessInfo.h"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>

namespace wizard {

using namespace common::debug;

std::string LockHolder::Describe() const
{
    return host + ", process " + std::to_string(pid);
}

std::string LockText()
{
    return platform::HostName() + "\n" + std::to_string(platform::ProcessId()) + "\n";
}

std::optional<LockHolder> ParseLock(std::string_view text)
{
    const size_t hostEnd = text.find('\n');
    if (hostEnd == std::string_view::npos || hostEnd == 0)
        return std::nullopt;
    std::string_view pidText = text.substr(hostEnd + 1);
    if (!pidText.empty() && pidText.back() == '\n')
        pidText.remove_suffix(1);
    LockHolder holder;
    holder.host = std::string(text.substr(0, hostEnd));
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), holder.pid);
    if (error != std::errc() || end != pidText.data() + pidText.size() || holder.pid <= 0)
        return std::nullopt;
    return holder;
}

bool IsStaleOrOurs(const LockHolder& holder)
{
    if (holder.host != platform::HostName())
        return false;
    return holder.pid == platform::ProcessId() || !platform::ProcessRunning(holder.pid);
}

namespace {

// The locks this process's sessions hold: a lock file naming this process is
// one of them, or one left by an earlier process that had the same number.
std::mutex s_heldLock;
std::set<std::string> s_held;

} // namespace

TargetLockResult TakeTargetLock(const std::string& path, const LockFileOperations& files, std::string& holder)
{
    {
        std::lock_guard guard(s_heldLock);
        if (s_held.count(path)) {
            holder = LockHolder{platform::HostName(), platform::ProcessId()}.Describe();
            QND_LOG(MelcoraWizard, LogWarning, "The target is in use by another session of this installer");
            return TargetLockResult::InUse;
        }
    }
    const TargetLockResult result = _TakeLockFile(path, files, holder);
    if (result == TargetLockResult::Taken) {
        std::lock_guard guard(s_heldLock);
        s_held.insert(path);
    }
    return result;
}

TargetLockResult _TakeLockFile(const std::string& path, const LockFileOperations& files, std::string& holder)
{
    const std::string text = LockText();
    // Two rounds: a stale lock is moved aside (only one installer can move
    // it) and the lock is made again.
    for (int round = 0; round < 2; ++round) {
        bool exists = false;
        if (files.createExclusively(path, text, exists))
            return TargetLockResult::Taken;
        if (!exists) {
            // The caller tells the user why (a write-protected card, say): the log must not change errno.
            const int why = errno;
            QND_LOG(MelcoraWizard, LogError, "Cannot make the lock file %s", path);
            errno = why;
            return TargetLockResult::Failed;
        }
        const std::optional<std::string> content = files.read(path);
        if (!content && (errno == EINVAL || errno == ELOOP)) {
            const int why = errno;
            QND_LOG(MelcoraWizard, LogError, "The lock %s is not a file of its own; remove it", path);
            errno = why;
            return TargetLockResult::Failed;
        }
        if (!content)
            continue; // gone in between: try again
        const std::optional<LockHolder> other = ParseLock(*content);
        if (other && !IsStaleOrOurs(*other)) {
            holder = other->Describe();
            QND_LOG(MelcoraWizard, LogWarning, "The target is in use by another installer (%s)", holder);
            return TargetLockResult::InUse;
        }
        // A damaged lock, ours from before, or one whose process has ended.
        const std::string aside = path + ".stale-" + std::to_string(platform::ProcessId());
        if (files.rename(path, aside)) {
            QND_LOG(MelcoraWizard, LogInfo, "Took over the stale lock %s", path);
            files.remove(aside);
        } else if (files.read(path) == content) {
            // A target that cannot rename: the stale lock is deleted instead.
            files.remove(path);
        }
    }
    holder = "unknown";
    return TargetLockResult::InUse;
}

void ReleaseTargetLock(const std::string& path, const LockFileOperations& files)
{
    {
        std::lock_guard guard(s_heldLock);
        if (!s_held.erase(path))
            return;
    }
    const std::optional<std::string> content = files.read(path);
    if (content && *content == LockText())
        files.remove(path);
}

} // namespace wizard
