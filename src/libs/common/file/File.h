#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace common::file {

enum class SeekOrigin
{
    Begin,
    Current,
    End,
};

// A file on a UTF-8 path. Every failure sets LastError (Windows numbering)
// and, unless switched off, logs one line on the File channel. Used by one
// thread at a time.
class File
{
public:
    // Open modes: 1 read an existing file; 2 read and write, created when
    // missing; 3 read and write, truncated. 4 and 5 behave as 1 and 2.
    static constexpr int kRead = 1;
    static constexpr int kUpdate = 2;
    static constexpr int kWrite = 3;

    // Set when no path was given, and when an operation meets a closed file.
    static constexpr uint32_t kErrorNoPath = 22;
    static constexpr uint32_t kErrorClosed = 9;

    explicit File(std::string path = std::string());
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens with `mode`; a non-null path replaces the stored one. True at once when already open.
    bool privOpen(int mode, const char* path = nullptr);
    bool Open(int mode) { return privOpen(mode); }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // One system read; a short read is a success.
    bool Read(void* buffer, size_t count, size_t* bytesRead);
    // Succeeds only when every byte was written.
    bool Write(const void* buffer, size_t count);
    int64_t Tell();
    int64_t Size();
    int64_t Seek(int64_t offset, SeekOrigin origin);
    // Cuts the file at the current position.
    bool Truncate();
    bool Flush();

    // Character reading through a 512-byte buffer, for the settings parser.
    void Rewind();
    bool GetChar(char& c);
    void UngetChar();

    // Closes, clears read-only, then removes the path as a folder or a file.
    bool Delete();

    const std::string& Path() const { return m_path; }
    int Mode() const { return m_mode; }
    uint32_t LastError() const { return m_lastError; }
    int64_t CachedSize() const { return m_size; }
    void SetLogErrors(bool log) { m_logErrors = log; }
    bool LogErrors() const { return m_logErrors; }

private:
    void ResetBuffer();
    uint32_t SetErrorFromErrno();

    std::string m_path;
    int m_fd = -1;
    int m_mode = 0;
    uint32_t m_lastError = 0;
    bool m_logErrors = true;
    int64_t m_size = 0;

    static constexpr size_t kBufferSize = 512;
    std::unique_ptr<char[]> m_buffer;
    size_t m_bufferPos = 0;
    size_t m_bufferFill = 0;
    bool m_eof = false;
};

} // namespace common::file
