#pragma once

#include "libs/common/file/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace common::file {

// A memory stream kept as a list of fixed-size blocks. A stream without a
// source grows by appending; a stream over a source (an open File or a memory
// buffer) is read-only and fills each block from the source the first time it
// is read. Used by one thread at a time.
class Astream
{
public:
    static constexpr size_t kDefaultBlockSize = 4096;
    // Error codes: a write to a stream that reads from a source; a block that
    // could not be filled from its source.
    static constexpr uint32_t kErrorHasSource = 16;
    static constexpr uint32_t kErrorSourceRead = 5;

    explicit Astream(size_t blockSize = kDefaultBlockSize);
    // The stream holds the file's bytes from its start; its length is the
    // file's size when the stream is made.
    explicit Astream(std::shared_ptr<File> source, size_t blockSize = kDefaultBlockSize);
    // The stream holds `size` bytes of `data`, which must outlive it.
    Astream(const void* data, uint64_t size, size_t blockSize = kDefaultBlockSize);

    Astream(const Astream&) = delete;
    Astream& operator=(const Astream&) = delete;

    // Appends; a full last block gets a new one chained after it.
    bool Write(const void* data, size_t count);
    // Reads from the read position; fewer bytes at the end of the stream or
    // when a block cannot be filled (Error() tells).
    size_t Read(void* buffer, size_t count);
    // Moves the read position; false beyond the end.
    bool Seek(uint64_t position);
    uint64_t Tell() const { return m_readPos; }
    uint64_t Length() const { return m_length; }
    uint32_t Error() const { return m_error; }
    size_t BlockSize() const { return m_blockSize; }
    // Blocks held in memory (a source stream holds only those read so far).
    size_t BlocksInMemory() const;

private:
    bool _HasSource() const { return m_file != nullptr || m_memory != nullptr; }
    const char* _Block(size_t index);
    bool _Fill(size_t index);

    size_t m_blockSize;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    uint64_t m_length = 0;
    size_t m_writePos = 0; // inside the last block
    uint64_t m_readPos = 0;
    uint32_t m_error = 0;

    std::shared_ptr<File> m_file;
    const char* m_memory = nullptr;
};

} // namespace common::file
