#pragma once

#include "libs/checksum/Md5.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace melcoralib::core {

// The MD5 digest of bytes as they are produced, computed on a thread of its
// own so that the producer (a download writing its file) does not wait for
// it. Update copies the bytes into one of a few blocks and hands each full
// block over; when every block is taken it waits for the hasher, so memory
// stays bounded and a slower hasher slows the producer down instead of
// falling behind. Bytes that never fill a block are hashed by Finish on the
// producer's thread, so a small file starts no thread.
//
// Threads: every operation on the producer's thread, one at a time; the
// hashing thread only takes blocks from the queue, under the lock, which
// guards m_ready, m_free, m_busy and m_stop, and is never held while hashing.
class BackgroundMd5
{
public:
    static constexpr size_t kBlockSize = 1024 * 1024;
    static constexpr size_t kBlocks = 4;

    BackgroundMd5();
    // Stops the hashing thread; a digest not finished is lost.
    ~BackgroundMd5();
    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    void Update(const void* data, size_t size);
    // The digest of every byte given since construction or Reset; false when
    // the MD5 library failed. Reset before the next Update.
    bool Finish(Md5::Digest& digest);
    // Forgets everything given so far.
    void Reset();
    // Bytes given since construction or Reset.
    uint64_t Size() const { return m_size; }

private:
    struct Block
    {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
    };

    void _Hand(Block block);
    void _Drain();
    void _Run();

    Md5 m_md5; // the hashing thread's while blocks are queued or hashed, else the producer's
    Block m_current;
    uint64_t m_size = 0;
    bool m_failed = false;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block> m_ready;
    std::vector<Block> m_free;
    size_t m_blocksMade = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace melcoralib::core
