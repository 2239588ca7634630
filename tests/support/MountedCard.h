#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A small memory card of a real card file system, made in an image file and
// mounted through FUSE for as long as the object lives:
// - exFAT: mkfs.exfat, attached to a loop device, mounted with
//   mount.exfat-fuse (the kernel lists it as "fuseblk" on /dev/loopN);
// - FAT32: mkfs.vfat -F 32, mounted with "fusefat -o rw+" (which reports no
//   sizes: use it for names and limits, not for space; it also refuses names
//   outside ASCII, and a file written over keeps its old length).
// Where the tools, /dev/fuse or loop devices are missing, or the process may
// not use them, Ok() is false and SkipReason() says why, for GTEST_SKIP.
// The destructor unmounts and detaches whatever was set up, also after a
// failed test. One owner thread.
class MountedCard
{
public:
    enum class FileSystem
    {
        Exfat,
        Fat32,
    };

    explicit MountedCard(FileSystem fileSystem, uint32_t megabytes = 64);
    ~MountedCard();
    MountedCard(const MountedCard&) = delete;
    MountedCard& operator=(const MountedCard&) = delete;

    bool Ok() const { return m_mounted; }
    const std::string& SkipReason() const { return m_reason; }
    // The mount point (no trailing '/').
    const std::string& Path() const { return m_mountPoint; }
    // The loop device behind an exFAT card; empty for FAT32.
    const std::string& LoopDevice() const { return m_loop; }
    // The card's file system as the mount table lists it.
    std::string MountType() const;

    // Unmounts now (as a card pulled out); the destructor then has nothing
    // left to do for the mount. False when it stays mounted.
    bool Unmount();
    // Mounts the same card again at the same place (as a card put back);
    // false, with SkipReason() saying why, when it does not come up.
    bool Mount();

    // Runs `arguments` (the program first, looked up in PATH) with its
    // output collected; the exit status, -1 when it could not run.
    static int Run(const std::vector<std::string>& arguments, std::string* output = nullptr);

private:
    bool _Fail(std::string reason);

    const FileSystem m_fileSystem;
    TempDir m_dir;
    std::string m_image;
    std::string m_mountPoint;
    std::string m_loop;
    std::string m_reason;
    bool m_mounted = false;
};

// Writes `path` until its file system is full, then gives back `room` bytes
// (a card with that much room left).
void FillLeaving(const std::string& path, uint64_t room);

inline std::string FileSystemName(MountedCard::FileSystem fileSystem)
{
    return fileSystem == MountedCard::FileSystem::Exfat ? "exFAT" : "FAT32";
}

} // namespace testsupport
