#pragma once

#include "libs/common/file/File.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include <boost/iostreams/stream.hpp>
#include <iosfwd>
#include <memory>

namespace common::file {

// A Boost.Iostreams device that forwards to a File's Read, Write and Seek.
class FileDevice
{
public:
    using char_type = char;
    using category = boost::iostreams::seekable_device_tag;

    explicit FileDevice(std::shared_ptr<File> file) : m_file(std::move(file)) {}

    std::streamsize read(char* buffer, std::streamsize count);
    std::streamsize write(const char* buffer, std::streamsize count);
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way);

    File& GetFile() const { return *m_file; }

private:
    std::shared_ptr<File> m_file;
};

// A seekable standard stream over a File it owns: download targets and the
// updater's package files are written through it. A failed File operation
// sets the stream's badbit.
class FileStreamSolid : public boost::iostreams::stream<FileDevice>
{
public:
    static constexpr std::streamsize kBufferSize = 64 * 1024;

    // Opens `path` with a File mode (File::kRead, kUpdate, kWrite); check IsOpen().
    FileStreamSolid(const std::string& path, int mode);
    explicit FileStreamSolid(std::shared_ptr<File> openedFile);
    ~FileStreamSolid() override;

    bool IsOpen() const { return m_file->IsOpen(); }
    File& GetFile() const { return *m_file; }

private:
    std::shared_ptr<File> m_file;
};

} // namespace common::file
