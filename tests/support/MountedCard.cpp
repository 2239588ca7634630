/*
 * Builds an exFAT or FAT32 card image in a temporary folder, formats it with the system's tools
 * and mounts it through FUSE, attaching a loop device first for exFAT. The constructor checks
 * prerequisites, makes and formats the image, then calls Mount; the destructor calls Unmount and
 * then detaches the loop device. Mount and Unmount judge the mount by /proc/self/mountinfo, and
 * every failing step stores its reason through _Fail so a test can skip with it.
 */
#include "support/MountedCard.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// In each mountinfo line the fifth field is the mount point and the first field after " - " is the
// file-system type; the point must match exactly, so it must have no trailing slash.
bool MountedAt(const std::string& point, std::string* type = nullptr)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint != point)
            continue;
        if (type) {
            const size_t dash = line.find(" - ");
            std::istringstream rest(dash == std::string::npos ? std::string() : line.substr(dash + 3));
            rest >> *type;
        }
        return true;
    }
    return false;
}

bool ToolFound(const char* name)
{
    // command -v runs in a shell started by Run, so it searches Run's PATH, which includes the
    // sbin folders.
    return MountedCard::Run({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

} // namespace

int MountedCard::Run(const std::vector<std::string>& arguments, std::string* output)
{
    int pipeEnds[2];
    // Both ends close on exec, but the dup2 copies made in the child do not, so only standard
    // output and standard error reach the tool.
    if (arguments.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        // Standard input from /dev/null keeps a tool that asks a question from waiting for an
        // answer.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The tools live in sbin, which a user's PATH may lack.
        setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
        execvp(argv[0], argv.data());
        // 127, the status a shell uses for a command that is not found, is what Run then returns.
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    // A tool ended by a signal yields -1, like one that never ran.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MountedCard::MountedCard(FileSystem fileSystem, uint32_t megabytes)
    : m_fileSystem(fileSystem), m_image(m_dir / "card.img"), m_mountPoint(m_dir / "CARD")
{
    const bool exfat = fileSystem == FileSystem::Exfat;
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        _Fail("/dev/fuse is missing or not usable here");
        return;
    }
    if (exfat && (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0)) {
        _Fail("loop devices need root and /dev/loop-control");
        return;
    }
    for (const char* tool : exfat ? std::vector<const char*>{"mkfs.exfat", "mount.exfat-fuse", "losetup"}
                                  : std::vector<const char*>{"mkfs.vfat", "fusefat"}) {
        if (!ToolFound(tool)) {
            _Fail(std::string(tool) + " is not installed (tools/setup.sh installs it)");
            return;
        }
    }
    std::error_code error;
    std::filesystem::create_directories(m_mountPoint, error);
    {
        std::ofstream image(m_image, std::ios::binary);
        image.close();
        // The size is widened before multiplying: 64 gives 67108864 bytes, while 4096 would
        // overflow 32 bits.
        std::filesystem::resize_file(m_image, static_cast<uintmax_t>(megabytes) * 1024 * 1024, error);
        if (!image || error) {
            _Fail("the card image could not be made in " + m_dir.Path());
            return;
        }
    }
    std::string said;
    if (exfat) {
        if (Run({"mkfs.exfat", "-L", "CARD", m_image}, &said) != 0) {
            _Fail("mkfs.exfat failed: " + said);
            return;
        }
        if (Run({"losetup", "--find", "--show", m_image}, &said) != 0) {
            _Fail("no loop device: " + said);
            return;
        }
        // losetup --show prints the device it took, such as /dev/loop3, followed by a newline.
        m_loop = said.substr(0, said.find('\n'));
    } else if (Run({"mkfs.vfat", "-F", "32", "-n", "CARD", m_image}, &said) != 0) {
        _Fail("mkfs.vfat failed: " + said);
        return;
    }
    Mount();
}

bool MountedCard::Mount()
{
    if (m_mounted)
        return true;
    // An automounter removes the folder with the mount; it comes back with it.
    std::error_code error;
    std::filesystem::create_directories(m_mountPoint, error);
    std::string said;
    if (m_fileSystem == FileSystem::Exfat) {
        if (m_loop.empty() || Run({"mount.exfat-fuse", m_loop, m_mountPoint}, &said) != 0)
            return _Fail("mount.exfat-fuse failed: " + said);
    } else if (Run({"fusefat", "-o", "rw+", m_image, m_mountPoint}, &said) != 0) {
        return _Fail("fusefat failed: " + said);
    }
    // A FUSE file system answers once its daemon serves the mount.
    for (int tries = 0; tries < 100 && !MountedAt(m_mountPoint); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above checks at most 100 times, 20 ms apart, for about two seconds before this
    // final look.
    m_mounted = MountedAt(m_mountPoint);
    // _Fail answers false, so a card that never shows up returns false with its reason stored.
    return m_mounted || _Fail("the card did not appear in the mount table");
}

MountedCard::~MountedCard()
{
    // The mount is removed before its loop device is detached.
    Unmount();
    if (!m_loop.empty())
        Run({"losetup", "-d", m_loop});
}

std::string MountedCard::MountType() const
{
    std::string type;
    MountedAt(m_mountPoint, &type);
    return type;
}

bool MountedCard::Unmount()
{
    // The daemon may still hold the mount for a moment after the last file closed.
    for (int tries = 0; tries < 10 && MountedAt(m_mountPoint); ++tries) {
        // umount is tried first, and fusermount -u, which unmounts a FUSE mount without root, only
        // when that fails; there are up to 10 rounds 50 ms apart.
        if (Run({"umount", m_mountPoint}) == 0 || Run({"fusermount", "-u", m_mountPoint}) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (MountedAt(m_mountPoint)) {
        // Never leave a mount behind in a folder that is about to be removed.
        Run({"umount", "-l", m_mountPoint});
    }
    // The flag is cleared even if the lazy unmount leaves the mount listed; the answer itself
    // comes from the mount table.
    m_mounted = false;
    return !MountedAt(m_mountPoint);
}

bool MountedCard::_Fail(std::string reason)
{
    // The reason names the file system first, as in "FAT32 card: mkfs.vfat failed: ...".
    m_reason = FileSystemName(m_fileSystem) + " card: " + reason;
    return false;
}

void FillLeaving(const std::string& path, uint64_t room)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string block(1 << 20, 'f');
    uint64_t written = 0;
    // Writes 1 MiB blocks until one fails, as on a full disk, then halves the size after each
    // failed write down to 1 byte, filling the last partial clusters; the loop ends when the size
    // reaches 0.
    for (size_t size = block.size(); size > 0;) {
        const ssize_t done = ::write(fd, block.data(), size);
        if (done > 0)
            written += static_cast<uint64_t>(done);
        else
            size /= 2; // the last clusters take smaller writes
    }
    // Cutting the file by `room` frees that much: 63 MiB written with 1 MiB of room leaves 62 MiB,
    // and when room is at least what was written the file becomes empty. fsync then makes the
    // freed space show.
    [[maybe_unused]] const int truncated =
        ::ftruncate(fd, static_cast<off_t>(written > room ? written - room : 0));
    ::fsync(fd);
    ::close(fd);
}

} // namespace testsupport
