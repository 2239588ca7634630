/*
 * Holds a stream's bytes in a vector of equal-size blocks. Write appends to the last block, and
 * Read maps the read position to a block and offset and copies from there. A source stream starts
 * with empty slots that _Block fills on first use through _Fill. A block size of 0 is raised to 1.
 */
#include "libs/common/file/Astream.h"

#include <algorithm>
#include <cstring>

namespace common::file {

Astream::Astream(size_t blockSize) : m_blockSize(std::max<size_t>(blockSize, 1)) {}

Astream::Astream(std::shared_ptr<File> source, size_t blockSize)
    : m_blockSize(std::max<size_t>(blockSize, 1)), m_file(std::move(source))
{
    const int64_t size = m_file ? m_file->Size() : -1;
    if (size < 0) {
        m_error = kErrorSourceRead;
        return;
    }
    m_length = static_cast<uint64_t>(size);
    // One slot per started block, rounding up: 10000 bytes in 4096-byte blocks give 3 slots, all
    // empty until read.
    m_blocks.resize(static_cast<size_t>((m_length + m_blockSize - 1) / m_blockSize));
}

Astream::Astream(const void* data, uint64_t size, size_t blockSize)
    : m_blockSize(std::max<size_t>(blockSize, 1)), m_length(size), m_memory(static_cast<const char*>(data))
{
    static const char kEmpty = 0;
    // A null buffer becomes an empty stream that still counts as having a source, so it refuses
    // writes.
    if (!m_memory)
        m_memory = &kEmpty, m_length = 0;
    m_blocks.resize(static_cast<size_t>((m_length + m_blockSize - 1) / m_blockSize));
}

bool Astream::Write(const void* data, size_t count)
{
    if (_HasSource()) {
        m_error = kErrorHasSource;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        // A new block is chained only when there is none yet or the last one is full, so
        // m_writePos always indexes the last block.
        if (m_blocks.empty() || m_writePos == m_blockSize) {
            m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
            m_writePos = 0;
        }
        const size_t n = std::min(count, m_blockSize - m_writePos);
        std::memcpy(m_blocks.back().get() + m_writePos, bytes, n);
        m_writePos += n;
        m_length += n;
        bytes += n;
        count -= n;
    }
    return true;
}

bool Astream::_Fill(size_t index)
{
    const uint64_t start = static_cast<uint64_t>(index) * m_blockSize;
    // The last block may be partial: with length 10000 and size 4096, block 2 starts at 8192 and
    // needs 1808 bytes.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(m_blockSize, m_length - start));
    auto block = std::make_unique<char[]>(m_blockSize);
    if (m_memory) {
        std::memcpy(block.get(), m_memory + start, wanted);
    } else {
        if (m_file->Seek(static_cast<int64_t>(start), SeekOrigin::Begin) != static_cast<int64_t>(start))
            return false;
        size_t got = 0;
        while (got < wanted) {
            size_t n = 0;
            // A zero-byte read before the block is complete means the file ended early, and the
            // fill fails rather than keep a short block.
            if (!m_file->Read(block.get() + got, wanted - got, &n) || n == 0)
                return false;
            got += n;
        }
    }
    m_blocks[index] = std::move(block);
    return true;
}

const char* Astream::_Block(size_t index)
{
    if (!m_blocks[index] && !(_HasSource() && _Fill(index))) {
        m_error = kErrorSourceRead;
        return nullptr;
    }
    return m_blocks[index].get();
}

size_t Astream::Read(void* buffer, size_t count)
{
    char* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < count && m_readPos < m_length) {
        // Position 5000 with 4096-byte blocks is block 1, offset 904.
        const size_t index = static_cast<size_t>(m_readPos / m_blockSize);
        const size_t offset = static_cast<size_t>(m_readPos % m_blockSize);
        const char* block = _Block(index);
        if (!block)
            break;
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>({count - total, m_blockSize - offset, m_length - m_readPos}));
        std::memcpy(out + total, block + offset, n);
        total += n;
        m_readPos += n;
    }
    return total;
}

bool Astream::Seek(uint64_t position)
{
    if (position > m_length)
        return false;
    m_readPos = position;
    return true;
}

size_t Astream::BlocksInMemory() const
{
    return static_cast<size_t>(
        std::count_if(m_blocks.begin(), m_blocks.end(), [](const auto& b) { return b != nullptr; }));
}

} // namespace common::file
