/*
 * Adapts File to Boost.Iostreams. FileDevice turns File results into byte counts and failures into
 * exceptions. FileStreamSolid shares its File with the device through a shared_ptr and buffers 64
 * KiB.
 */
#include "libs/common/file/FileStreamSolid.h"

#include <ios>

namespace common::file {

std::streamsize FileDevice::read(char* buffer, std::streamsize count)
{
    size_t n = 0;
    if (!m_file->Read(buffer, static_cast<size_t>(count), &n))
        throw std::ios_base::failure("read failed");
    // Zero bytes means end of file, which Boost.Iostreams expects as -1.
    return n == 0 ? -1 : static_cast<std::streamsize>(n);
}

std::streamsize FileDevice::write(const char* buffer, std::streamsize count)
{
    if (!m_file->Write(buffer, static_cast<size_t>(count)))
        throw std::ios_base::failure("write failed");
    return count;
}

std::streampos FileDevice::seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way)
{
    SeekOrigin origin = SeekOrigin::Begin;
    if (way == std::ios_base::cur)
        origin = SeekOrigin::Current;
    else if (way == std::ios_base::end)
        origin = SeekOrigin::End;
    const int64_t position = m_file->Seek(offset, origin);
    if (position < 0)
        throw std::ios_base::failure("seek failed");
    return std::streampos(position);
}

FileStreamSolid::FileStreamSolid(const std::string& path, int mode) : m_file(std::make_shared<File>(path))
{
    m_file->Open(mode);
    // The device is attached even when opening failed, so the stream object is complete; badbit
    // then marks it unusable.
    open(FileDevice(m_file), kBufferSize);
    if (!m_file->IsOpen())
        setstate(std::ios_base::badbit);
}

FileStreamSolid::FileStreamSolid(std::shared_ptr<File> openedFile) : m_file(std::move(openedFile))
{
    open(FileDevice(m_file), kBufferSize);
    if (!m_file->IsOpen())
        setstate(std::ios_base::badbit);
}

FileStreamSolid::~FileStreamSolid()
{
    // Flushing may meet a full disk; the failure is already logged by File.
    try {
        // Closing flushes buffered output through write, which may throw, and a destructor must
        // not let an exception escape.
        if (is_open())
            close();
    } catch (...) {
    }
}

} // namespace common::file
