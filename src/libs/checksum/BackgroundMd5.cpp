/*
 * Computes an MD5 digest of a byte stream while the caller keeps producing it. Update copies bytes
 * into blocks of kBlockSize, and each full block goes to _Hand, which queues it in m_ready and
 * starts the hashing thread on the first one. _Run hashes queued blocks in order and returns them
 * to m_free for reuse. Finish and Reset first call _Drain to wait until the thread is idle, then
 * use m_md5 on the caller's thread.
 */
#include "libs/checksum/BackgroundMd5.h"

#include <algorithm>
#include <cstring>

namespace melcoralib::core {

BackgroundMd5::BackgroundMd5() = default;

BackgroundMd5::~BackgroundMd5()
{
    {
        std::lock_guard lock(m_lock);
        // m_stop is set under the lock so the waiting thread's predicate sees it; blocks still in
        // m_ready are then never hashed.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundMd5::Update(const void* data, size_t size)
{
    m_size += size;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (!m_current.bytes) {
            std::unique_lock lock(m_lock);
            // Waits only when all kBlocks blocks exist and none is free, so at most kBlocks blocks
            // are ever allocated.
            if (m_free.empty() && m_blocksMade == kBlocks)
                m_changed.wait(lock, [this] { return !m_free.empty(); });
            if (!m_free.empty()) {
                m_current = std::move(m_free.back());
                m_free.pop_back();
            } else {
                m_current.bytes = std::make_unique<unsigned char[]>(kBlockSize);
                ++m_blocksMade;
            }
            m_current.size = 0;
        }
        // Example: a block holding 1,000,000 bytes and 100,000 given takes min(100000, 1048576 -
        // 1000000) = 48,576 bytes, is handed over, and the other 51,424 bytes go into the next
        // block.
        const size_t taken = std::min(size, kBlockSize - m_current.size);
        std::memcpy(m_current.bytes.get() + m_current.size, bytes, taken);
        m_current.size += taken;
        bytes += taken;
        size -= taken;
        // Moving leaves m_current.bytes null, which makes the next pass fetch another block.
        if (m_current.size == kBlockSize)
            _Hand(std::move(m_current));
    }
}

void BackgroundMd5::_Hand(Block block)
{
    {
        std::lock_guard lock(m_lock);
        m_ready.push_back(std::move(block));
        // The thread starts on the first full block, so input smaller than one block never starts
        // one.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { _Run(); });
    }
    m_changed.notify_all();
}

void BackgroundMd5::_Drain()
{
    std::unique_lock lock(m_lock);
    // m_busy covers a block already taken from m_ready but still being hashed; without it this
    // could return while the thread still uses m_md5.
    m_changed.wait(lock, [this] { return m_ready.empty() && !m_busy; });
}

void BackgroundMd5::_Run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_ready.empty(); });
        // Stop is checked before the queue, so queued blocks are abandoned on destruction.
        if (m_stop)
            return;
        Block block = std::move(m_ready.front());
        m_ready.pop_front();
        m_busy = true;
        lock.unlock();
        // Hashing without the lock lets Update keep filling and handing blocks meanwhile.
        const bool hashed = m_md5.Update(block.bytes.get(), block.size);
        lock.lock();
        // Failure is sticky until Reset, so one failed block spoils the whole digest.
        m_failed = m_failed || !hashed;
        m_busy = false;
        m_free.push_back(std::move(block));
        m_changed.notify_all();
    }
}

bool BackgroundMd5::Finish(Md5::Digest& digest)
{
    _Drain();
    bool hashed = !m_failed;
    // The partial block is hashed last, after every queued full block, which keeps the bytes in
    // their original order.
    if (m_current.bytes && m_current.size > 0)
        hashed = m_md5.Update(m_current.bytes.get(), m_current.size) && hashed;
    if (m_current.bytes) {
        std::lock_guard lock(m_lock);
        m_free.push_back(std::move(m_current));
    }
    // Leaves m_current empty so the next Update fetches a fresh block and starts at size 0.
    m_current = Block();
    return m_md5.Final(digest) && hashed;
}

void BackgroundMd5::Reset()
{
    _Drain();
    if (m_current.bytes) {
        std::lock_guard lock(m_lock);
        m_free.push_back(std::move(m_current));
    }
    m_current = Block();
    m_size = 0;
    // A failed restart is recorded here so that the next Finish reports false.
    m_failed = !m_md5.Reset();
}

} // namespace melcoralib::core
