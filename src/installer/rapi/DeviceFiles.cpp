/*
 * Copies files to and from a connected device over the remote link and offers small file
 * operations there: existence checks, exclusive creation, short reads, attributes, deletion and
 * moves. Each entry point first makes sure the link's functions are loaded. Device handles are
 * wrapped in DeviceHandle so that every early return closes them. Copies go in 65536-byte blocks
 * and report each block to an optional progress callback that can stop them. Writes to the device
 * create missing folders first.
 */
#include "installer/rapi/DeviceFiles.h"

#include "installer/app/WizardLog.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/InstallFolder.h"
#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "platform/Utf.h"

#include <memory>

namespace wizard {
namespace {

// Block size for copies in both directions, and the most ReadSmallDeviceFile reads.
constexpr uint32_t kBlockSize = 65536;
// A source path containing this name anywhere is left writable on the device after copying.
constexpr const char* kWritableFileName = "cvars.bin";

// Closes a device handle when it goes out of scope.
class DeviceHandle
{
public:
    explicit DeviceHandle(devlink::Handle handle) : m_handle(handle) {}
    ~DeviceHandle() { Close(); }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // A failed open can come back as either the invalid handle or null, so both count as no
    // handle.
    bool Valid() const { return m_handle != devlink::InvalidHandle() && m_handle != nullptr; }
    devlink::Handle Get() const { return m_handle; }
    void Close()
    {
        if (Valid())
            Rapi().CeCloseHandle(m_handle);
        // Reset after closing so that the destructor does not close the same handle a second time.
        m_handle = devlink::InvalidHandle();
    }

private:
    devlink::Handle m_handle;
};

// Opens a device file; a failed open asks the link for its error, as the
// link expects after every failed open.
devlink::Handle OpenDeviceFile(const std::u16string& path, uint32_t access, uint32_t share, uint32_t creation,
                               uint32_t attributes)
{
    const RapiFunctions& rapi = Rapi();
    const devlink::Handle handle =
        rapi.CeCreateFile(path.c_str(), access, share, nullptr, creation, attributes, nullptr);
    if (handle == devlink::InvalidHandle() || handle == nullptr)
        rapi.CeGetLastError();
    return handle;
}

// `path` with the device's separator, once every folder on its way exists.
std::string WithDeviceFolders(std::string_view path)
{
    std::string target(path);
    for (char& c : target)
        if (c == '/')
            c = '\\';
    // Each backslash except a leading one ends a folder prefix that is created in turn:
    // "\A\B\f.dat" creates "\A", then "\A\B". Results are not checked; a folder that cannot be
    // made shows up when the file itself fails to open.
    for (size_t i = target.find('\\'); i != std::string::npos; i = target.find('\\', i + 1))
        if (i > 0)
            Rapi().CeCreateDirectory(platform::Utf8ToUtf16(target.substr(0, i)).c_str(), nullptr);
    return target;
}

} // namespace

int CopyToDevice(const RapiConnector& connector, std::string_view source, std::string_view destination,
                 DeviceCopyProgress progress, void* context, DeviceFileUse use)
{
    EnsureRapiLoaded();
    if (!connector.connected || !RapiAvailable())
        return kDeviceCopyNotConnected;
    const RapiFunctions& rapi = Rapi();

    common::file::File input{std::string(source)};
    if (!input.Open(common::file::File::kRead))
        return kDeviceCopySourceUnreadable;
    // The size is found by seeking to the end, and the file must be back at offset 0 before
    // reading; it is passed to the progress callback as the total.
    const int64_t size = input.Seek(0, common::file::SeekOrigin::End);
    if (size < 0 || input.Seek(0, common::file::SeekOrigin::Begin) != 0)
        return kDeviceCopySourceUnreadable;

    const std::string target = WithDeviceFolders(destination);

    const std::u16string wideTarget = platform::Utf8ToUtf16(target);
    // The old file's attributes are reset first, since a file this function left read-only earlier
    // would otherwise stand in the way of its replacement.
    rapi.CeSetFileAttributes(wideTarget.c_str(), devlink::kAttributeNormal);
    DeviceHandle output(OpenDeviceFile(wideTarget, devlink::kGenericWrite, 0, devlink::kCreateAlways,
                                       devlink::kAttributeNormal));
    if (!output.Valid()) {
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "Cannot create '%s' on the device", target);
        return kDeviceCopyDestinationNotCreated;
    }

    const auto buffer = std::make_unique<char[]>(kBlockSize);
    uint64_t done = 0;
    for (;;) {
        size_t got = 0;
        // A source that fails while being read would otherwise leave a short
        // copy reported as complete.
        if (!input.Read(buffer.get(), kBlockSize, &got))
            return kDeviceCopySourceUnreadable;
        if (got == 0)
            break;
        uint32_t written = 0;
        if (!rapi.CeWriteFile(output.Get(), buffer.get(), static_cast<uint32_t>(got), &written, nullptr)
            || written != got) {
            QND_LOG(MelcoraWizard, common::debug::LogWarning, "Writing '%s' on the device failed", target);
            // This return, like a stop or a failed read, leaves the partly written file on the
            // device with normal attributes, closed by DeviceHandle.
            return kDeviceCopyWriteFailed;
        }
        done += written;
        // The callback gets the target path, this block's bytes, the running total and the source
        // size; returning false stops the copy.
        if (progress && !progress(context, wideTarget, written, done, static_cast<uint64_t>(size)))
            return kDeviceCopyStopped;
    }
    output.Close();
    // Navigator data and any cvars.bin stay writable; every other file becomes read-only once
    // complete.
    const bool writable =
        use == DeviceFileUse::kNavigatorData || source.find(kWritableFileName) != std::string_view::npos;
    rapi.CeSetFileAttributes(wideTarget.c_str(),
                             writable ? devlink::kAttributeNormal : devlink::kAttributeReadOnly);
    return kDeviceCopyDone;
}

bool CopyFromDevice(const RapiConnector& connector, std::string_view source, std::string_view destination,
                    DeviceReadProgress progress, void* context)
{
    EnsureRapiLoaded();
    if (!connector.connected || !RapiAvailable())
        return false;
    const RapiFunctions& rapi = Rapi();
    DeviceHandle input(OpenDeviceFile(platform::Utf8ToUtf16(source), devlink::kGenericRead,
                                      devlink::kShareRead, devlink::kOpenExisting, 0));
    if (!input.Valid())
        return false;
    // The size comes in two 32-bit halves: high 1 and low 0x10 give 0x100000010.
    uint32_t high = 0;
    const uint32_t low = rapi.CeGetFileSize(input.Get(), &high);
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;

    common::file::File output{std::string(destination)};
    if (!output.Open(common::file::File::kWrite))
        return false;
    const auto buffer = std::make_unique<char[]>(kBlockSize);
    uint64_t done = 0;
    for (;;) {
        uint32_t got = 0;
        // A failed read or write would otherwise end in a short copy taken for complete.
        if (!rapi.CeReadFile(input.Get(), buffer.get(), kBlockSize, &got, nullptr)) {
            QND_LOG(MelcoraWizard, common::debug::LogWarning, "Reading '%s' from the device failed",
                    std::string(source));
            return false;
        }
        if (got == 0)
            break;
        // A failed local write, a failed read or a stop from the callback returns false and leaves
        // a partial destination file.
        if (!output.Write(buffer.get(), got))
            return false;
        done += got;
        if (progress && !progress(context, got, done, size))
            return false;
    }
    output.Close();
    return true;
}

std::vector<std::string> ListDeviceFolder(std::string_view folder)
{
    EnsureRapiLoaded();
    const RapiFunctions& rapi = Rapi();
    std::vector<std::string> names;
    // A link without a search function yields an empty list rather than a failure.
    if (!rapi.CeFindFirstFile)
        return names;
    // The "*" pattern matches the folder's direct entries only.
    const std::u16string pattern = platform::Utf8ToUtf16(EnsureTrailingSeparator(folder) + "*");
    devlink::FindData found{};
    const devlink::Handle find = rapi.CeFindFirstFile(pattern.c_str(), &found);
    if (find == devlink::InvalidHandle() || find == nullptr)
        return names;
    // Without a find-next function only the first match is examined.
    do {
        // Forces the name to end inside its buffer before conversion.
        found.fileName[devlink::kMaxPath - 1] = 0;
        const std::string name = platform::Utf16ToUtf8(found.fileName);
        // Dot entries and entries whose attributes equal the directory attribute are left out;
        // names are returned without their folder.
        if (name != "." && name != ".." && found.attributes != devlink::kAttributeDirectory)
            names.push_back(name);
    } while (rapi.CeFindNextFile && rapi.CeFindNextFile(find, &found));
    // A search is ended with its own call where the link has one.
    if (rapi.CeFindClose)
        rapi.CeFindClose(find);
    else
        rapi.CeCloseHandle(find);
    return names;
}

bool DeviceFileExists(std::string_view path)
{
    EnsureRapiLoaded();
    if (!RapiAvailable())
        return false;
    DeviceHandle file(OpenDeviceFile(platform::Utf8ToUtf16(path), devlink::kGenericRead, devlink::kShareRead,
                                     devlink::kOpenExisting, 0));
    // An existing file that cannot be opened for shared reading is reported as absent.
    return file.Valid();
}

bool CreateDeviceFileExclusively(std::string_view path, std::string_view content, bool& exists)
{
    exists = false;
    EnsureRapiLoaded();
    if (!RapiAvailable())
        return false;
    const RapiFunctions& rapi = Rapi();
    const std::string target = WithDeviceFolders(path);
    // kCreateNew fails when the file exists, which makes the creation exclusive; `exists` is
    // checked separately so the caller can tell a taken path from any other failure.
    DeviceHandle output(OpenDeviceFile(platform::Utf8ToUtf16(target), devlink::kGenericWrite, 0,
                                       devlink::kCreateNew, devlink::kAttributeNormal));
    if (!output.Valid()) {
        exists = DeviceFileExists(target);
        return false;
    }
    uint32_t written = 0;
    const bool ok = rapi.CeWriteFile(output.Get(), content.data(), static_cast<uint32_t>(content.size()),
                                     &written, nullptr)
                    && written == content.size();
    output.Close();
    // A short or failed write removes the file again, so no partial content is left at that path.
    if (!ok)
        DeleteDeviceFile(target);
    return ok;
}

std::optional<std::string> ReadSmallDeviceFile(std::string_view path)
{
    EnsureRapiLoaded();
    if (!RapiAvailable())
        return std::nullopt;
    DeviceHandle input(OpenDeviceFile(platform::Utf8ToUtf16(path), devlink::kGenericRead, devlink::kShareRead,
                                      devlink::kOpenExisting, 0));
    if (!input.Valid())
        return std::nullopt;
    std::string content(kBlockSize, '\0');
    uint32_t got = 0;
    // A single read of at most 65536 bytes; anything beyond what that read returns is not read.
    if (!Rapi().CeReadFile(input.Get(), content.data(), kBlockSize, &got, nullptr))
        return std::nullopt;
    content.resize(got);
    return content;
}

bool SetDeviceFileAttributes(std::string_view path, uint32_t attributes)
{
    EnsureRapiLoaded();
    return RapiAvailable() && Rapi().CeSetFileAttributes(platform::Utf8ToUtf16(path).c_str(), attributes);
}

bool DeleteDeviceFile(std::string_view path)
{
    EnsureRapiLoaded();
    return RapiAvailable() && Rapi().CeDeleteFile(platform::Utf8ToUtf16(path).c_str());
}

bool MoveDeviceFile(std::string_view from, std::string_view to)
{
    // Fails without touching either file when the link has no move function.
    return DeviceCanMoveFiles()
           && Rapi().CeMoveFile(platform::Utf8ToUtf16(from).c_str(), platform::Utf8ToUtf16(to).c_str());
}

bool DeviceCanMoveFiles()
{
    EnsureRapiLoaded();
    return RapiAvailable() && Rapi().CeMoveFile;
}

uint32_t DeviceLastError()
{
    // Answers 0 when the link is unavailable; unlike the other entry points it does not load the
    // link first.
    return RapiAvailable() ? Rapi().CeGetLastError() : 0;
}

} // namespace wizard
