/*
 * Compresses on one worker thread that the constructor starts. Compress queues a job, and _Run
 * takes jobs in order. It reuses an entry an earlier job made for the same key, or compresses with
 * the lock released, then stores the result through _Keep and calls `done` outside the lock. Find
 * and _Keep share the key map and the recency list under m_lock. Each map entry holds an iterator
 * into the list, so a hit moves its key to the front in constant time.
 */
#include "quendel_server/GzipCache.h"

#include <vector>
#include <zlib.h>

namespace quendelserver {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// What an entry costs besides its body: its key and the map's and list's nodes.
constexpr size_t kEntryOverhead = 512;

} // namespace

// m_thread is the last member, so the worker starts only after every field it uses is initialised.
GzipCache::GzipCache(size_t largestEntry, size_t capacity)
    : m_largestEntry(largestEntry), m_capacity(capacity), m_thread([this] { _Run(); })
{}

GzipCache::~GzipCache()
{
    Stop();
}

void GzipCache::Stop()
{
    // Queued jobs are moved out under the lock and destroyed after it; their `done` is never
    // called.
    std::deque<Job> dropped;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    // Joining waits for a compression in progress; a second Stop finds the thread already joined.
    if (m_thread.joinable())
        m_thread.join();
}

GzipCache::Entry GzipCache::Find(const std::string& key, Body& body)
{
    std::lock_guard guard(m_lock);
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return Entry::Missing;
    // A hit, a too-large one included, becomes the most recently used.
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    body = found->second.body;
    return body ? Entry::Ready : Entry::TooLarge;
}

void GzipCache::Compress(std::string key, platform::RegularFile file, Done done)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return;
        m_jobs.push_back({std::move(key), std::move(file), std::move(done)});
    }
    m_wake.notify_one();
}

void GzipCache::_Run()
{
    for (;;) {
        std::unique_lock guard(m_lock);
        m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
        // Stopping wins even when jobs remain queued.
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Several clients may have asked for the same new catalogue at once:
        // the first one's compression serves them all.
        Body body;
        const auto known = m_entries.find(job.key);
        if (known != m_entries.end()) {
            body = known->second.body;
        } else {
            guard.unlock();
            bool tooLarge = false;
            body = _Compressed(job.file, tooLarge);
            guard.lock();
            // A file written while it was read has no version this key could name.
            if (job.file.ChangedSinceOpen())
                body.reset();
            else if (body || tooLarge)
                _Keep(job.key, body);
        }
        guard.unlock();
        job.done(body);
    }
}

GzipCache::Body GzipCache::_Compressed(const platform::RegularFile& file, bool& tooLarge) const
{
    z_stream stream{};
    // 16 + the window bits: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return nullptr;
    auto output = std::make_shared<std::string>();
    std::vector<unsigned char> input(kReadChunk);
    std::vector<unsigned char> chunk(kReadChunk);
    uint64_t offset = 0;
    bool ok = true;
    int status = Z_OK;
    while (ok && status != Z_STREAM_END) {
        // Reading stops at the size known to the file object. A failed read, or an empty one
        // before that size, aborts.
        const long long got = offset < file.Size() ? file.ReadAt(input.data(), input.size(), offset) : 0;
        if (got < 0 || (got == 0 && offset < file.Size())) {
            ok = false;
            break;
        }
        offset += static_cast<uint64_t>(got);
        // The final chunk, or an empty file's single pass, is fed with Z_FINISH; the loop then
        // ends on Z_STREAM_END.
        const bool last = offset >= file.Size();
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            output->append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
            // Gives up as soon as the gzip output passes m_largestEntry bytes.
            if (output->size() > m_largestEntry) {
                tooLarge = true;
                ok = false;
            }
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    if (!ok)
        return nullptr;
    output->shrink_to_fit();
    return output;
}

void GzipCache::_Keep(const std::string& key, const Body& body)
{
    const auto cost = [](const Body& entry) { return (entry ? entry->size() : 0) + kEntryOverhead; };
    const size_t size = cost(body);
    // Evicts least recently used entries until the new one fits. If it alone exceeds the capacity,
    // every other entry goes and it is still kept.
    while (!m_uses.empty() && m_bytes + size > m_capacity) {
        const auto oldest = m_entries.find(m_uses.back());
        m_bytes -= cost(oldest->second.body);
        m_entries.erase(oldest);
        m_uses.pop_back();
    }
    m_uses.push_front(key);
    m_entries[key] = Cached{body, m_uses.begin()};
    m_bytes += size;
}

} // namespace quendelserver
