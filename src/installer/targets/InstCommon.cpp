/*
 * Copies one PC file to a card path in 1 MiB blocks. It first tries an in-kernel range copy and
 * falls back to a buffered stream loop when the platform cannot do that for this pair of files.
 * CopyFileW opens and measures the source, creates the destination's folders and opens the output,
 * then runs one of the two loops, flushes and closes. Each failing step logs and leaves errno as
 * that step set it, through SavedErrno. Both loops report the same blocks to the caller's
 * callback, which can stop the copy.
 */
#include "installer/targets/InstCommon.h"

#include "installer/app/WizardLog.h"
#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/FileCopyRange.h"
#include "platform/FileSync.h"
#include "platform/LastError.h"
#include "platform/Paths.h"
#include "platform/TargetFiles.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

// The installer's own channel.

namespace InstCommon {
namespace {

using common::debug::LogError;
using common::debug::LogWarning;

// Keeps the errno of the failing step across the clean-up that follows it,
// so that callers read the right error.
class SavedErrno
{
public:
    // Takes errno right after the failing call, before logging can change it.
    void Save() { m_value = errno; }
    void Restore() const
    {
        // A saved zero leaves the current errno alone, so a step that failed without setting errno
        // does not wipe another value.
        if (m_value != 0)
            errno = m_value;
    }

private:
    int m_value = 0;
};

// Cast to unsigned for the %x fields of the log lines.
unsigned StreamState(const std::ifstream& stream)
{
    return static_cast<unsigned>(stream.rdstate());
}

unsigned StreamFlags(const std::ifstream& stream)
{
    return static_cast<unsigned>(stream.flags());
}

enum class KernelCopy
{
    Unsupported, // nothing written: the buffered copy does it all
    Done,
    WriteFailed, // errno tells why
    Stopped,     // the callback said no
};

// The copy loop's blocks with the bytes moved inside the kernel, so that they
// never pass through the buffer: the same blocks of up to 1 MiB, the same
// callbacks (including the empty last block after a full one, as a read at
// the end of the stream gives). "Write failed" is logged here.
KernelCopy _CopyInKernel(const std::string& sourcePath, FILE* output, std::u16string_view destination,
                         uint64_t size, CopyProgress callback, void* context, uint64_t& done)
{
    // Opens a second handle on the source, separate from the caller's stream. If it cannot be
    // opened, the buffered loop does the whole copy.
    FILE* source = std::fopen(platform::ToSystemPath(sourcePath).c_str(), "rb");
    if (!source)
        return KernelCopy::Unsupported;
    KernelCopy result = KernelCopy::Done;
    // Starts true so that an empty source still reports one block of 0 bytes, as the buffered
    // loop's first read does.
    bool lastBlockFull = true;
    for (;;) {
        errno = 0;
        const int64_t copied = platform::CopyFileRange(source, output, kCopyBufferSize);
        // Only a failure before any byte is written counts as unsupported, so the buffered loop
        // can start from the beginning. A later failure is a write failure.
        if (copied < 0 && done == 0 && platform::CopyRangeUnsupported(errno)) {
            result = KernelCopy::Unsupported;
            break;
        }
        // Ends after a short block without another callback. For 1.5 MiB, blocks of 1 MiB and 0.5
        // MiB are reported and the next 0 return stops the loop. For 2 MiB, a third block of 0
        // bytes is reported, as the stream read at the end would give.
        if (copied == 0 && !lastBlockFull)
            break;
        const uint64_t written = copied > 0 ? static_cast<uint64_t>(copied) : 0;
        if (copied < 0) {
            const int error = errno;
            result = KernelCopy::WriteFailed;
            QND_LOG(MelcoraWizard, LogWarning, "Write failed: %s", platform::Utf16ToUtf8(destination));
            // The log call may change errno, so the copy's error is put back for the caller.
            errno = error;
        }
        done += written;
        lastBlockFull = written == kCopyBufferSize;
        if (callback && !callback(destination, written, done, size, 0.0, context)) {
            result = KernelCopy::Stopped;
            break;
        }
        // A failed write has already reported its 0 bytes above; either way the loop ends here.
        if (copied <= 0)
            break;
    }
    // fclose may set errno, so the copy's value is kept across it.
    const int error = errno;
    std::fclose(source);
    errno = error;
    return result;
}

} // namespace

bool CopyFileW(std::u16string_view source, std::u16string_view destination, CopyProgress callback,
               void* context)
{
    const std::string sourcePath = platform::Utf16ToUtf8(source);
    const std::string destinationPath = platform::Utf16ToUtf8(destination);
    SavedErrno failure;

    // A directory as source fails at once, with errno set to EISDIR.
    if (common::file::DirectoryExists(sourcePath)) {
        errno = EISDIR;
        QND_LOG(MelcoraWizard, LogError, "Error copying file: %s: Is directory", sourcePath);
        return false;
    }

    std::ifstream input;
    try {
        // Only badbit throws. A failed open sets failbit, which the is_open check below catches.
        input.exceptions(std::ios::badbit);
        input.open(platform::ToSystemPath(sourcePath), std::ios::in | std::ios::binary);
    } catch (const std::exception& e) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogError,
                "Exception when opening input file: %s what: %s errno (%i):%s rdstate(%x) flags(%x)",
                sourcePath, e.what(), errno, std::strerror(errno), StreamState(input), StreamFlags(input));
        failure.Restore();
        return false;
    }
    if (!input.is_open()) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogError, "Couldn't open file: %s errno (%i): %s rdstate(%x) flags(%x)",
                sourcePath, errno, std::strerror(errno), StreamState(input), StreamFlags(input));
        failure.Restore();
        return false;
    }

    uint64_t size = 0;
    try {
        input.seekg(0, std::ios::end);
        const std::streamoff end = input.tellg();
        // tellg gives -1 on failure, which becomes a size of 0 here.
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
        input.seekg(0, std::ios::beg);
    } catch (const std::exception& e) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogError,
                "Exception when seeking file: %s what: %s errno (%i):%s rdstate(%x) flags(%x)", sourcePath,
                e.what(), errno, std::strerror(errno), StreamState(input), StreamFlags(input));
        failure.Restore();
        return false;
    }

    // Every folder on the way to the destination; a drive ("X:") is never created.
    std::string folders = destinationPath;
    // Normalised to '\' so that one search walks both separator kinds.
    for (char& c : folders)
        if (c == '/')
            c = '\\';
    // Starts at 1 so that a leading separator gives no empty folder. Each prefix that ends before
    // a separator is made, never the file name itself: "X:\a\b\f" yields "X:" (skipped), then
    // "X:\a" and "X:\a\b".
    for (size_t i = folders.find('\\', 1); i != std::string::npos; i = folders.find('\\', i + 1)) {
        const std::string folder = folders.substr(0, i);
        if (folder.size() == 2 && folder[1] == ':')
            continue;
        common::file::CreateDirectory(folder);
        // Checks that the folder exists rather than CreateDirectory's result, so a folder that was
        // already there passes.
        if (!common::file::DirectoryExists(folder)) {
            failure.Save();
            QND_LOG(MelcoraWizard, LogError, "Error creating directory: %s err: %i", folder,
                    platform::LastError(folder));
            failure.Restore();
            return false;
        }
    }

    // An exact UTF-16 comparison. The callback is told once that all bytes are done, with the size
    // as its value, and nothing is written.
    if (source == destination) {
        if (callback && !callback(destination, size, size, size, static_cast<double>(size), context)) {
            QND_LOG(MelcoraWizard, LogWarning, "Self-copying aborted at: %s", destinationPath);
            return false;
        }
        return true;
    }

    const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
    // Clears the read-only attribute so that the open below can overwrite the file.
    platform::SetFileAttributes(destinationPath, platform::kAttributeNormal);
    errno = 0;
    // A link at the destination's name would lead the copy elsewhere.
    FILE* output = platform::OpenForWriting(destinationPath);
    if (!output) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogError, "Error opening output file: %s errno (%i):%s", destinationPath,
                errno, std::strerror(errno));
        failure.Restore();
        return false;
    }

    bool writeFailed = false;
    uint64_t done = 0;
    bool copiedInKernel = false;
    // The kernel copy uses its own source handle. On Unsupported, done is still 0 and the stream
    // is at its start, so the buffered loop begins cleanly.
    switch (_CopyInKernel(sourcePath, output, destination, size, callback, context, done)) {
    case KernelCopy::Unsupported:
        break;
    case KernelCopy::Done:
        copiedInKernel = true;
        break;
    case KernelCopy::WriteFailed:
        // The kernel path has already logged, so only errno is kept here.
        failure.Save();
        copiedInKernel = true;
        writeFailed = true;
        break;
    case KernelCopy::Stopped:
        input.close();
        std::fclose(output);
        QND_LOG(MelcoraWizard, LogWarning, "Copying aborted at: %s", destinationPath);
        return false;
    }
    try {
        // good() turns false once a read hits the end, so a short last read ends the loop after
        // its block is written and reported.
        while (!copiedInKernel && input.good() && !writeFailed) {
            input.read(buffer.get(), static_cast<std::streamsize>(kCopyBufferSize));
            const auto got = static_cast<size_t>(input.gcount());
            errno = 0;
            const size_t written = std::fwrite(buffer.get(), 1, got, output);
            // A short fwrite ends the loop after this block's callback, and the flush below is
            // then skipped.
            if (written < got) {
                failure.Save();
                writeFailed = true;
                QND_LOG(MelcoraWizard, LogWarning, "Write failed: %s", destinationPath);
            }
            done += written;
            if (callback && !callback(destination, written, done, size, 0.0, context)) {
                input.close();
                std::fclose(output);
                QND_LOG(MelcoraWizard, LogWarning, "Copying aborted at: %s", destinationPath);
                return false;
            }
        }
    } catch (const std::exception& e) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogError,
                "Exception when copying file: %s what: %s errno (%i):%s rdstate(%x) flags(%x) fileSize %iB "
                "buffer:%iB %p",
                sourcePath, e.what(), errno, std::strerror(errno), StreamState(input), StreamFlags(input),
                size, kCopyBufferSize, static_cast<const void*>(buffer.get()));
        std::fclose(output);
        failure.Restore();
        return false;
    }

    input.close();
    // The copy is complete only once it is on the storage: a card pulled
    // right after the copy must not lose it.
    errno = 0;
    // Skipped after a write failure, so the write's error is the one kept.
    const bool flushFailed = !writeFailed && !platform::FlushToStorage(output);
    if (flushFailed) {
        failure.Save();
        QND_LOG(MelcoraWizard, LogWarning, "Flush failed when copying file: %s", destinationPath);
    }
    errno = 0;
    const bool closeFailed = std::fclose(output) != 0;
    if (closeFailed) {
        // Keeps the first error: a close failure sets errno only when nothing failed earlier.
        if (!writeFailed && !flushFailed)
            failure.Save();
        QND_LOG(MelcoraWizard, LogWarning, "Close failed when copying file: %s", destinationPath);
    }
    if (writeFailed || flushFailed || closeFailed) {
        QND_LOG(MelcoraWizard, LogError, "Failed copying file: %s to %s", sourcePath, destinationPath);
        failure.Restore();
        return false;
    }
    return true;
}

} // namespace InstCommon
