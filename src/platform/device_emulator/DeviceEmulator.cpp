/*
 * Emulates a device's file and process calls on a host folder named by QND_DEVICE_DIR. A single
 * instance runs most calls under one lock. InitEx picks the folder and reports the connection
 * through an eventfd, either at once or after QND_DEVICE_CONNECT_DELAY_MS on a signaller thread,
 * and most calls first check that the link is up. Device paths are mapped under the folder. Open
 * files and search results share one table of items whose numeric ids serve as handles, told apart
 * by whether they hold a descriptor. Errors go to a per-thread code read through LastError, and
 * QND_DEVICE_ROOM_BYTES can set a byte budget that emulates a filling storage.
 */
#include "DeviceEmulator.h"

#include "HostProcess.h"
#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace device_emulator {
namespace {

constexpr uint32_t kErrorInsufficientBuffer = 122;
// The write bits of owner, group and others together; a file lacking all three counts as
// read-only.
constexpr uint32_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Per thread, like the system's last-error code, so concurrent callers do not see each other's
// errors.
thread_local uint32_t t_lastError = 0;

bool Fail(uint32_t error)
{
    t_lastError = error;
    return false;
}

// Stores the device code derived from the current errno, so it must be called before anything else
// can change errno.
bool FailErrno(const std::string& path = {})
{
    return Fail(platform::ErrorFromErrno(errno, path));
}

std::string Text(const char16_t* text)
{
    if (!text)
        return {};
    std::u16string_view view(text);
    return platform::Utf16ToUtf8(view);
}

void CopyName(const std::string& name, char16_t (&target)[api::kMaxPath])
{
    const std::u16string wide = platform::Utf8ToUtf16(name);
    // Names too long for the fixed field are cut to kMaxPath - 1 units so the terminator always
    // fits.
    const size_t n = std::min<size_t>(wide.size(), api::kMaxPath - 1);
    std::copy_n(wide.begin(), n, target);
    target[n] = 0;
}

uint32_t AttributesOf(const struct stat& st)
{
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= api::kAttributeDirectory;
    // Read-only means no write bit for anyone, e.g. mode 0444; 0644 stays writable.
    if ((st.st_mode & kWriteBits) == 0)
        attributes |= api::kAttributeReadOnly;
    // The normal attribute stands alone and is used only when no other bit is set.
    return attributes == 0 ? api::kAttributeNormal : attributes;
}

uint32_t ConnectDelayMs()
{
    const char* text = std::getenv("QND_DEVICE_CONNECT_DELAY_MS");
    // Text that is not a number gives 0, which means no delay.
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

// The bytes the device's storage still takes, from QND_DEVICE_ROOM_BYTES;
// unlimited when unset.
std::optional<uint64_t> RoomBytes()
{
    const char* text = std::getenv("QND_DEVICE_ROOM_BYTES");
    if (!text || !*text)
        return std::nullopt;
    // Text that is not a number gives 0, which is a full storage.
    return std::strtoull(text, nullptr, 10);
}

} // namespace

DeviceEmulator& DeviceEmulator::Instance()
{
    static DeviceEmulator emulator;
    return emulator;
}

DeviceEmulator::DeviceEmulator() = default;

DeviceEmulator::~DeviceEmulator()
{
    {
        std::lock_guard lock(m_lock);
        // m_stop is set under the lock before notifying, so the signaller cannot miss the wake
        // between its check and its wait.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_signaller.joinable())
        m_signaller.join();
    // Descriptors still open in items are closed; search items hold none.
    for (auto& [id, item] : m_items)
        if (item.fd >= 0)
            close(item.fd);
    if (m_event >= 0)
        close(m_event);
}

uint32_t DeviceEmulator::LastError()
{
    return t_lastError;
}

api::HResult DeviceEmulator::InitEx(api::InitInfo* info)
{
    // The size field must match exactly, so a structure of another layout is refused.
    if (!info || info->size != api::kInitInfoSize)
        return api::kInvalidArgument;
    std::lock_guard lock(m_lock);
    if (m_event < 0) {
        m_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_event < 0)
            return api::kFail;
    }
    // Bumping the generation voids any delayed outcome parked by an earlier InitEx, and draining
    // clears a signal not yet read, so the caller sees only this attempt's outcome.
    ++m_generation;
    m_pending = false;
    DrainEvent();

    std::string folder;
    if (const char* configured = std::getenv("QND_DEVICE_DIR"); configured && *configured) {
        std::error_code ec;
        if (std::filesystem::is_directory(configured, ec))
            folder = std::filesystem::absolute(configured, ec).lexically_normal().string();
    }
    // Trailing slashes are dropped, but a lone '/' is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // An unset variable or one that is not a folder leaves folder empty. The call then reports
    // kFail, and m_connected becomes false when that outcome is delivered.
    const bool ok = !folder.empty();
    if (ok)
        m_folder = folder;
    // The room budget restarts on every InitEx, so earlier writes no longer count against it.
    m_room = RoomBytes();

    // The outcome is stored before the event fires; the caller reads it only
    // afterwards, and nothing writes into its structure once this returns.
    info->event = m_event;
    info->result = ok ? api::kOk : api::kFail;
    // The delay is read on each InitEx, so it can differ between connections.
    const uint32_t delay = ConnectDelayMs();
    if (delay == 0) {
        // Without a delay, the outcome and the signal both land before InitEx returns.
        m_connected = ok;
        SignalEvent();
        return api::kOk;
    }
    // With a delay, the outcome is parked, and the signaller thread, started only once, delivers
    // it when it falls due.
    m_pending = true;
    m_pendingGeneration = m_generation;
    m_pendingDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    m_pendingOk = ok;
    if (!m_signaller.joinable())
        m_signaller = std::thread(&DeviceEmulator::SignalLoop, this);
    m_wake.notify_all();
    return api::kOk;
}

api::HResult DeviceEmulator::Uninit()
{
    std::lock_guard lock(m_lock);
    ++m_generation;
    m_pending = false;
    m_connected = false;
    // The generation bump cancels any pending delayed outcome, and draining leaves the event
    // unsignalled.
    DrainEvent();
    return api::kOk;
}

void DeviceEmulator::SignalLoop()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (!m_pending) {
            // Idle: sleeps until InitEx parks an outcome or the destructor stops the loop.
            m_wake.wait(lock);
            continue;
        }
        const uint64_t generation = m_pendingGeneration;
        // The outcome is delivered only if the wait really timed out and nothing replaced or
        // cancelled it meanwhile; any notify or spurious wake loops and re-reads the due time.
        if (m_wake.wait_until(lock, m_pendingDue) == std::cv_status::timeout && m_pending
            && m_pendingGeneration == generation && generation == m_generation) {
            m_pending = false;
            m_connected = m_pendingOk;
            SignalEvent();
        }
    }
}

void DeviceEmulator::DrainEvent()
{
    uint64_t value = 0;
    // The eventfd is non-blocking, so draining an unsignalled one returns at once; the result is
    // discarded.
    if (m_event >= 0)
        (void)!read(m_event, &value, sizeof value);
}

void DeviceEmulator::SignalEvent()
{
    const uint64_t one = 1;
    (void)!write(m_event, &one, sizeof one);
}

bool DeviceEmulator::Ready()
{
    // Fail returns false, so this yields false with the not-connected error when the link or the
    // folder is missing.
    return (m_connected && !m_folder.empty()) || Fail(api::kErrorDeviceNotConnected);
}

bool DeviceEmulator::HostPath(const char16_t* devicePath, std::string& hostPath)
{
    if (!devicePath)
        return Fail(platform::kErrorInvalidParameter);
    const std::string path = Text(devicePath);
    hostPath = m_folder;
    // Each part separated by '\\' or '/' is appended under the folder; empty parts and '.' are
    // dropped and '..' is refused with path-not-found. E.g. \My Documents\a.txt under /data
    // becomes /data/My Documents/a.txt.
    size_t start = 0;
    // The <= bound lets the part after the final separator be taken too; end + 1 then passes the
    // size and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "..")
            return Fail(platform::kErrorPathNotFound);
        if (!part.empty() && part != ".") {
            hostPath += '/';
            hostPath += part;
        }
        start = end + 1;
    }
    return true;
}

api::Handle DeviceEmulator::AddItem(OpenItem item)
{
    // Ids only increase, so a closed handle's number is not handed out again.
    const uintptr_t id = m_nextItem++;
    m_items.emplace(id, std::move(item));
    return reinterpret_cast<api::Handle>(id);
}

DeviceEmulator::OpenItem* DeviceEmulator::FindItem(api::Handle handle)
{
    // Handles are item ids cast to pointers; an unknown one sets invalid-handle and gives null.
    const auto it = m_items.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_items.end()) {
        Fail(platform::kErrorInvalidHandle);
        return nullptr;
    }
    return &it->second;
}

api::Handle DeviceEmulator::CreateFile(const char16_t* name, uint32_t access, uint32_t creation,
                                       uint32_t attributes)
{
    std::lock_guard lock(m_lock);
    std::string path;
    if (!Ready() || !HostPath(name, path))
        return api::InvalidHandle();
    struct stat st
    {};
    // stat follows links, so a link to a folder is refused like a folder.
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail(platform::kErrorAccessDenied);
        return api::InvalidHandle();
    }
    const bool write = (access & api::kGenericWrite) != 0;
    const bool read = (access & api::kGenericRead) != 0;
    // Read-only is enforced here rather than left to the file's mode bits,
    // which do not stop a privileged user.
    const bool readOnly = exists && (st.st_mode & kWriteBits) == 0;
    // Without write access the file opens read-only, whether or not read access was asked for.
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (creation) {
    case api::kCreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case api::kCreateAlways:
        // A new file replaces the old one, so a program still running from
        // the old file does not stop it being rewritten.
        if (exists && readOnly) {
            Fail(platform::kErrorAccessDenied);
            return api::InvalidHandle();
        }
        // Unlinking gives the new file a fresh inode, and the old file's size goes back to the
        // room budget.
        if (exists && unlink(path.c_str()) != 0) {
            FailErrno(path);
            return api::InvalidHandle();
        }
        if (exists && m_room)
            *m_room += static_cast<uint64_t>(st.st_size);
        flags |= O_CREAT | O_EXCL;
        break;
    case api::kOpenExisting:
        break;
    case api::kOpenAlways:
        flags |= O_CREAT;
        break;
    case api::kTruncateExisting:
        flags |= O_TRUNC;
        break;
    default:
        Fail(platform::kErrorInvalidParameter);
        return api::InvalidHandle();
    }
    // Every disposition rejects write access to an existing read-only file, while kOpenExisting
    // without write access still opens it.
    if (write && readOnly) {
        Fail(platform::kErrorAccessDenied);
        return api::InvalidHandle();
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // EEXIST comes from O_EXCL, e.g. kCreateNew on an existing name, and is reported as
        // file-exists.
        if (errno == EEXIST)
            Fail(platform::kErrorFileExists);
        else
            FailErrno(path);
        return api::InvalidHandle();
    }
    // The read-only attribute is applied only to a file this call created, and only after opening,
    // so the returned descriptor can still write.
    if (!exists && (attributes & api::kAttributeReadOnly))
        platform::SetFileAttributes(path, api::kAttributeReadOnly);
    OpenItem item;
    item.fd = fd;
    return AddItem(std::move(item));
}

bool DeviceEmulator::CloseHandle(api::Handle handle)
{
    std::lock_guard lock(m_lock);
    OpenItem* item = FindItem(handle);
    if (!item)
        return false;
    if (item->fd >= 0)
        close(item->fd);
    // Erasing destroys the item, and the pointer from FindItem is not used after this.
    m_items.erase(reinterpret_cast<uintptr_t>(handle));
    return true;
}

bool DeviceEmulator::ReadFile(api::Handle file, void* buffer, uint32_t count, uint32_t* read)
{
    std::lock_guard lock(m_lock);
    if (read)
        *read = 0;
    // A link that has gone takes its open files with it.
    if (!Ready())
        return false;
    OpenItem* item = FindItem(file);
    // A search handle holds no descriptor and is refused as invalid; an unknown handle already had
    // its error set by FindItem.
    if (!item || item->fd < 0)
        return item ? Fail(platform::kErrorInvalidHandle) : false;
    uint32_t done = 0;
    // Reads until count bytes or end of file, so a short result means the end was reached.
    while (done < count) {
        const ssize_t n = ::read(item->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailErrno();
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    if (read)
        *read = done;
    return true;
}

bool DeviceEmulator::WriteFile(api::Handle file, const void* buffer, uint32_t count, uint32_t* written)
{
    std::lock_guard lock(m_lock);
    if (written)
        *written = 0;
    // A link that has gone takes its open files with it.
    if (!Ready())
        return false;
    OpenItem* item = FindItem(file);
    if (!item || item->fd < 0)
        return item ? Fail(platform::kErrorInvalidHandle) : false;
    // A full storage takes what still fits, then refuses.
    uint32_t allowed = count;
    // E.g. a 100-byte write with 60 bytes left in the budget writes 60, reports 60 and fails with
    // disk-full.
    if (m_room && *m_room < count)
        allowed = static_cast<uint32_t>(*m_room);
    uint32_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(item->fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is taken as a full disk, and the bytes already written are still
        // reported.
        if (n <= 0) {
            if (written)
                *written = done;
            return n == 0 ? Fail(platform::kErrorDiskFull) : FailErrno();
        }
        done += static_cast<uint32_t>(n);
    }
    if (m_room)
        *m_room -= done;
    if (written)
        *written = done;
    // The count written is reported even when the call fails for lack of room.
    return done == count || Fail(platform::kErrorDiskFull);
}

uint32_t DeviceEmulator::GetFileSize(api::Handle file, uint32_t* sizeHigh)
{
    std::lock_guard lock(m_lock);
    OpenItem* item = FindItem(file);
    struct stat st
    {};
    if (!item || item->fd < 0 || fstat(item->fd, &st) != 0) {
        if (item)
            Fail(platform::kErrorInvalidHandle);
        return api::kInvalidFileSize;
    }
    // The low 32 bits are returned and the high part goes through sizeHigh; e.g. 5 GiB gives 1 in
    // sizeHigh and 1 GiB as the result.
    const auto size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<uint32_t>(size >> 32);
    // A success clears the error, so after a successful call LastError reads 0.
    t_lastError = 0;
    return static_cast<uint32_t>(size);
}

bool DeviceEmulator::CreateDirectory(const char16_t* path)
{
    std::lock_guard lock(m_lock);
    std::string host;
    if (!Ready() || !HostPath(path, host))
        return false;
    if (mkdir(host.c_str(), 0777) != 0)
        return errno == EEXIST ? Fail(platform::kErrorAlreadyExists) : FailErrno(host);
    return true;
}

bool DeviceEmulator::DeleteFile(const char16_t* path)
{
    std::lock_guard lock(m_lock);
    std::string host;
    if (!Ready() || !HostPath(path, host))
        return false;
    struct stat st
    {};
    // lstat does not follow links, so a link is removed itself and its own size goes back to the
    // budget.
    if (lstat(host.c_str(), &st) != 0)
        return FailErrno(host);
    // Folders and read-only files are refused before anything is unlinked.
    if (S_ISDIR(st.st_mode) || (st.st_mode & kWriteBits) == 0)
        return Fail(platform::kErrorAccessDenied);
    if (unlink(host.c_str()) != 0)
        return FailErrno(host);
    // A deleted file gives its room back, as on a real storage.
    if (m_room)
        *m_room += static_cast<uint64_t>(st.st_size);
    return true;
}

bool DeviceEmulator::MoveFile(const char16_t* existingName, const char16_t* newName)
{
    std::lock_guard lock(m_lock);
    std::string from;
    std::string to;
    if (!Ready() || !HostPath(existingName, from) || !HostPath(newName, to))
        return false;
    struct stat st
    {};
    if (lstat(from.c_str(), &st) != 0)
        return FailErrno(from);
    // The device renames but never replaces.
    if (lstat(to.c_str(), &st) == 0)
        return Fail(platform::kErrorAlreadyExists);
    // A target with any entry at it, even a dangling link, was refused above, because rename would
    // replace it.
    return ::rename(from.c_str(), to.c_str()) == 0 || FailErrno(to);
}

bool DeviceEmulator::SetFileAttributes(const char16_t* path, uint32_t attributes)
{
    std::lock_guard lock(m_lock);
    std::string host;
    if (!Ready() || !HostPath(path, host))
        return false;
    // A failed attribute change reports false with the error derived from errno.
    return platform::SetFileAttributes(host, attributes) || FailErrno(host);
}

uint32_t DeviceEmulator::GetFileAttributes(const char16_t* path)
{
    std::lock_guard lock(m_lock);
    std::string host;
    if (!Ready() || !HostPath(path, host))
        return api::kInvalidAttributes;
    const auto attributes = platform::GetFileAttributes(host);
    if (!attributes) {
        FailErrno(host);
        return api::kInvalidAttributes;
    }
    return *attributes;
}

bool DeviceEmulator::CreateProcess(const char16_t* application, const char16_t* commandLine,
                                   const char16_t* folder, api::ProcessInfo* info)
{
    std::lock_guard lock(m_lock);
    if (!Ready())
        return false;
    // Without an application name, the first command-line word is the program and the rest are its
    // arguments.
    std::vector<std::string> arguments = SplitCommandLine(Text(commandLine));
    std::u16string program = application ? std::u16string(application) : std::u16string();
    if (program.empty()) {
        if (arguments.empty())
            return Fail(platform::kErrorInvalidParameter);
        program = platform::Utf8ToUtf16(arguments.front());
        arguments.erase(arguments.begin());
    }
    std::string host;
    std::string workFolder = m_folder;
    // The program and the optional working folder are both device paths; without a folder the
    // device root is used.
    if (!HostPath(program.c_str(), host) || (folder && *folder && !HostPath(folder, workFolder)))
        return false;
    struct stat st
    {};
    if (stat(host.c_str(), &st) != 0)
        return FailErrno(host);
    if (!S_ISREG(st.st_mode))
        return Fail(platform::kErrorAccessDenied);
    // The device runs any program file; the PC needs the execute bits for it.
    if ((st.st_mode & S_IXUSR) == 0)
        chmod(host.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    const int pid = StartHostProcess(host, arguments, workFolder);
    // A pid of 0 counts as failure and is reported from errno.
    if (pid == 0)
        return FailErrno(host);
    if (info)
        *info = api::ProcessInfo{nullptr, nullptr, static_cast<uint32_t>(pid), 0};
    return true;
}

api::Handle DeviceEmulator::FindFirstFile(const char16_t* pattern, api::FindData* data)
{
    std::lock_guard lock(m_lock);
    if (!Ready())
        return api::InvalidHandle();
    if (!pattern || !data) {
        Fail(platform::kErrorInvalidParameter);
        return api::InvalidHandle();
    }
    std::u16string full(pattern);
    const size_t slash = full.find_last_of(u"\\/");
    // Everything before the last separator is the folder and the rest is the name pattern; e.g.
    // \Windows\*.lnk lists \Windows for names matching *.lnk.
    const std::u16string folderPart = slash == std::u16string::npos ? u"" : full.substr(0, slash);
    std::string namePattern = Text(full.c_str() + (slash == std::u16string::npos ? 0 : slash + 1));
    if (namePattern == "*.*")
        namePattern = "*";
    std::string folder;
    if (!HostPath(folderPart.c_str(), folder))
        return api::InvalidHandle();
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        Fail(errno == ENOENT ? platform::kErrorPathNotFound : platform::ErrorFromErrno(errno, folder));
        return api::InvalidHandle();
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The device lists "." and ".." in every folder but its root.
        if ((name == "." || name == "..") && folder == m_folder)
            continue;
        // Matching ignores case.
        if (fnmatch(namePattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            names.push_back(name);
    }
    closedir(dir);
    // Names are sorted, so the listing order does not depend on the host's directory order.
    std::sort(names.begin(), names.end());
    OpenItem item;
    for (const std::string& name : names) {
        struct stat st
        {};
        // An entry that vanished or cannot be stat'ed is skipped.
        if (stat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        api::FindData found{};
        found.attributes = AttributesOf(st);
        // Folders report size 0.
        const auto size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        found.sizeHigh = static_cast<uint32_t>(size >> 32);
        found.sizeLow = static_cast<uint32_t>(size);
        CopyName(name, found.fileName);
        item.found.push_back(found);
    }
    // An empty result, even in an existing folder, fails with file-not-found and makes no handle.
    if (item.found.empty()) {
        Fail(platform::kErrorFileNotFound);
        return api::InvalidHandle();
    }
    *data = item.found.front();
    // The first match was already returned, so FindNextFile starts at index 1.
    item.next = 1;
    return AddItem(std::move(item));
}

bool DeviceEmulator::FindNextFile(api::Handle find, api::FindData* data)
{
    std::lock_guard lock(m_lock);
    OpenItem* item = FindItem(find);
    // A handle that holds a descriptor is an open file, not a search, and is refused.
    if (!item || item->fd >= 0)
        return item ? Fail(platform::kErrorInvalidHandle) : false;
    if (item->next >= item->found.size())
        return Fail(api::kErrorNoMoreFiles);
    if (data)
        *data = item->found[item->next];
    ++item->next;
    return true;
}

bool DeviceEmulator::FindClose(api::Handle find)
{
    return CloseHandle(find);
}

uint32_t DeviceEmulator::GetSpecialFolderPath(int folder, uint32_t length, char16_t* buffer)
{
    // The shell folders of the device, by their shell folder numbers.
    static const std::pair<int, const char16_t*> kFolders[] = {
        {0x00, u"\\Windows\\Desktop"},    {0x02, u"\\Windows\\Start Menu\\Programs"},
        {0x05, u"\\My Documents"},        {0x06, u"\\Windows\\Favorites"},
        {0x07, u"\\Windows\\StartUp"},    {0x08, u"\\Windows\\Recent"},
        {0x0B, u"\\Windows\\Start Menu"}, {0x14, u"\\Windows\\Fonts"},
        {0x26, u"\\Program Files"},
    };
    // Only the numbers in the table are known; any other gives 0 with invalid-parameter.
    for (const auto& [id, path] : kFolders) {
        if (id != folder)
            continue;
        const std::u16string_view text(path);
        if (!buffer || length <= text.size())
            return Fail(kErrorInsufficientBuffer), 0;
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        // The returned length excludes the terminator.
        return static_cast<uint32_t>(text.size());
    }
    Fail(platform::kErrorInvalidParameter);
    return 0;
}

uint32_t DeviceEmulator::CreateShortcut(const char16_t* shortcut, const char16_t* target)
{
    std::string host;
    {
        // The lock covers only the checks and the path mapping; the file itself is written without
        // it.
        std::lock_guard lock(m_lock);
        if (!Ready() || !HostPath(shortcut, host) || !target)
            return 0;
    }
    // The device's shortcut file: the length of the quoted target, "#", the quoted target.
    const std::string quoted = "\"" + Text(target) + "\"";
    // E.g. the target \a.exe is 8 bytes once quoted, giving 8#"\a.exe".
    const std::string content = std::to_string(quoted.size()) + "#" + quoted;
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return FailErrno(host), 0;
    // A single write must take everything; a short write counts as failure.
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (!ok)
        FailErrno(host);
    close(fd);
    // Returns 1 on success and 0 on failure, with the error already set.
    return ok ? 1 : 0;
}

} // namespace device_emulator
