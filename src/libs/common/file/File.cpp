/*
 * Wraps a POSIX file descriptor behind a file interface with Windows-style error numbers. Opening
 * maps the numbered modes to open flags, open, read and write are retried on EINTR, and failures
 * go through SetErrorFromErrno into LastError with an optional log line. Character reading keeps
 * its own 512-byte buffer on top of Read, which Rewind and Close empty. Because GetChar reads
 * ahead, the descriptor's position runs ahead of the characters handed out.
 */
#include "libs/common/file/File.h"

#include "libs/common/debug/Log.h"
#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QND_DEFINE_LOG_CHANNEL(File)

namespace common::file {

using namespace common::debug;

File::File(std::string path) : m_path(std::move(path)) {}

File::~File()
{
    Close();
}

uint32_t File::SetErrorFromErrno()
{
    m_lastError = platform::LastError(m_path);
    return m_lastError;
}

void File::ResetBuffer()
{
    m_bufferPos = 0;
    m_bufferFill = 0;
    m_eof = false;
}

bool File::privOpen(int mode, const char* path)
{
    // An open file is returned as is, even when the mode or path differ from this call.
    if (IsOpen())
        return true;
    if (path)
        m_path = path;
    if (m_path.empty()) {
        if (m_logErrors)
            QND_LOG(File, LogError, "Failed to open. No path specified.");
        m_lastError = kErrorNoPath;
        return false;
    }
    int flags = O_CLOEXEC;
    // Modes 2 and 5 open or create for update, and 3 also empties the file. Every other value, 1
    // and 4 included, opens read-only and fails when the file is missing.
    switch (mode) {
    case 2:
    case 5:
        flags |= O_RDWR | O_CREAT;
        break;
    case 3:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    ResetBuffer();
    const std::string systemPath = platform::ToSystemPath(m_path);
    do {
        m_fd = ::open(systemPath.c_str(), flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
    // A folder opens for reading here, but is no file to read: refuse it as
    // Windows' file API does (access denied).
    if (m_fd >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        const auto attributes = platform::GetFileAttributes(systemPath);
        if (attributes && (*attributes & platform::kAttributeDirectory)) {
            ::close(m_fd);
            m_fd = -1;
            // Setting errno lets the shared failure path below record and log it like any other
            // open error.
            errno = EISDIR;
        }
    }
    if (m_fd < 0) {
        const int error = static_cast<int>(SetErrorFromErrno());
        if (m_logErrors)
            QND_LOG(File, LogInfo, "Failed to open \"%s\" mode=%d, errno=%d", m_path, mode, error);
        return false;
    }
    // m_mode changes only on success, so a failed open leaves the previous mode.
    m_mode = mode;
    return true;
}

void File::Close()
{
    m_buffer.reset();
    ResetBuffer();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool File::Read(void* buffer, size_t count, size_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!IsOpen()) {
        if (m_logErrors)
            QND_LOG(File, LogError, "Read on closed file \"%s\"", m_path);
        m_lastError = kErrorClosed;
        return false;
    }
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const uint32_t error = SetErrorFromErrno();
        if (m_logErrors)
            QND_LOG(File, LogError, "Error reading %i bytes from \"%s\": %u", count, m_path, error);
        return false;
    }
    if (bytesRead)
        *bytesRead = static_cast<size_t>(n);
    return true;
}

bool File::Write(const void* buffer, size_t count)
{
    if (!IsOpen()) {
        if (m_logErrors)
            QND_LOG(File, LogError, "Write on closed file \"%s\"", m_path);
        m_lastError = kErrorClosed;
        return false;
    }
    // The system may write less than asked; carry on until all is written or it fails.
    const char* data = static_cast<const char*>(buffer);
    size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, data + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that makes no progress would loop forever, so it is reported as a full disk
            // instead.
            if (n == 0)
                errno = ENOSPC;
            const uint32_t error = SetErrorFromErrno();
            if (m_logErrors)
                QND_LOG(File, LogError, "Error writing %i bytes to \"%s\": %u (wrote %u)", count, m_path,
                        error, written);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

int64_t File::Tell()
{
    return Seek(0, SeekOrigin::Current);
}

int64_t File::Size()
{
    if (!IsOpen()) {
        m_lastError = kErrorClosed;
        return -1;
    }
    // Size finds the end by seeking there and then returns to the saved position, so the read
    // position is unchanged. The result is kept for CachedSize.
    const off_t here = ::lseek(m_fd, 0, SEEK_CUR);
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (here < 0 || end < 0) {
        SetErrorFromErrno();
        return -1;
    }
    ::lseek(m_fd, here, SEEK_SET);
    m_size = end;
    return m_size;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin)
{
    if (!IsOpen()) {
        m_lastError = kErrorClosed;
        return -1;
    }
    int whence = SEEK_SET;
    switch (origin) {
    case SeekOrigin::Begin:
        whence = SEEK_SET;
        break;
    case SeekOrigin::Current:
        whence = SEEK_CUR;
        break;
    case SeekOrigin::End:
        whence = SEEK_END;
        break;
    default:
        // An origin outside the three values moves nothing and reports the current position.
        return ::lseek(m_fd, 0, SEEK_CUR);
    }
    const off_t position = ::lseek(m_fd, offset, whence);
    if (position < 0)
        SetErrorFromErrno();
    return position;
}

bool File::Truncate()
{
    // Tell fails with kErrorClosed on a closed file, so ftruncate is not reached then.
    const int64_t position = Tell();
    if (position < 0)
        return false;
    if (::ftruncate(m_fd, position) != 0) {
        SetErrorFromErrno();
        return false;
    }
    m_size = position;
    return true;
}

bool File::Flush()
{
    if (!IsOpen()) {
        m_lastError = kErrorClosed;
        return false;
    }
    return true; // writes go straight to the system; nothing is buffered here
}

void File::Rewind()
{
    ResetBuffer();
    Seek(0, SeekOrigin::Begin);
}

bool File::GetChar(char& c)
{
    if (m_bufferPos >= m_bufferFill) {
        // Once the end was met, no further reads are tried until ResetBuffer clears m_eof, which
        // happens through Rewind, Close or a new open.
        if (m_eof)
            return false;
        if (!m_buffer)
            m_buffer = std::make_unique<char[]>(kBufferSize);
        size_t n = 0;
        m_bufferPos = 0;
        m_bufferFill = 0;
        // The buffer is marked empty before the refill so that a failed read leaves nothing stale
        // to return.
        if (!Read(m_buffer.get(), kBufferSize, &n))
            return false;
        if (n == 0) {
            m_eof = true;
            return false;
        }
        m_bufferFill = n;
    }
    c = m_buffer[m_bufferPos++];
    return true;
}

void File::UngetChar()
{
    // At buffer position 0, such as before the first GetChar, it does nothing, so only characters
    // still in the buffer can be pushed back.
    if (m_bufferPos > 0)
        --m_bufferPos;
}

bool File::Delete()
{
    Close();
    const std::string systemPath = platform::ToSystemPath(m_path);
    // Read-only is cleared first so that removing a protected file is not refused; the folder test
    // then picks rmdir or unlink.
    platform::SetFileAttributes(systemPath, platform::kAttributeNormal);
    const auto attributes = platform::GetFileAttributes(systemPath);
    const bool isDirectory = attributes && (*attributes & platform::kAttributeDirectory);
    if ((isDirectory ? ::rmdir(systemPath.c_str()) : ::unlink(systemPath.c_str())) != 0) {
        SetErrorFromErrno();
        return false;
    }
    return true;
}

} // namespace common::file
