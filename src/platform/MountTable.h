#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One mounted file system as the kernel lists it in /proc/self/mountinfo.
struct MountEntry
{
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;       // the folder of the file system that is mounted ("/" for all of it)
    std::string mountPoint; // escapes such as "\040" decoded
    std::string fsType;
    std::string source;
};

// Lines that do not have the mountinfo layout are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The calling process's mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

// The first 512 bytes of a mount's source when it is a device under /dev
// that this process may read, where a file system names itself; empty
// otherwise (a FUSE mount that reports only "fuseblk" is known by it).
std::string ReadBootSector(std::string_view source);

// Follows the mount table without asking it again and again: the kernel
// marks /proc/self/mountinfo (POLLPRI) at every mount and unmount after the
// watch began or last saw a change. Given card folders, it also wakes when
// an entry appears in or goes from a folder that holds one of them, as an
// automounter makes and removes a card's folder around the mount (inotify).
// One owner thread.
class MountTableWatch
{
public:
    enum class Result
    {
        Changed,
        Woken, // `wake` became readable
        TimedOut,
        Failed,
    };

    explicit MountTableWatch(const std::vector<std::string>& folders = {});
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    // For an event loop's own wait (an exception notifier: POLLPRI); after
    // such a wake the next wait no longer reports the same change.
    int Descriptor() const { return m_fd; }
    // Waits for the next change, or until `wake` (a descriptor such as a
    // WaitHandle's; -1 for none) is readable; `timeoutMs` -1 waits without limit.
    Result Wait(int wake, int timeoutMs);
    // For an event loop's own wait on the folders (readable; -1 without
    // folders); DrainFolders after each wake.
    int FolderDescriptor() const { return m_folders; }
    void DrainFolders();

private:
    int m_fd = -1;
    int m_folders = -1;
};

} // namespace platform
