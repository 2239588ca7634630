#pragma once

#include "platform/RegularFile.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quendelserver {

// The gzip form of files that are asked for again and again (catalogues),
// made once per version on a thread of its own so that nobody's answer waits
// for another's compression, and kept while they fit: an entry at most
// `largestEntry` bytes, all of them together at most `capacity`, the least
// recently used going first. A file whose gzip form would be larger is
// remembered as such and served as it is.
//
// Threads: Find and Compress from any thread; `done` runs on the cache's
// thread. The destructor (or Stop) drops what is still queued.
class GzipCache
{
public:
    using Body = std::shared_ptr<const std::string>;
    using Done = std::function<void(Body body)>;

    GzipCache(size_t largestEntry, size_t capacity);
    ~GzipCache();
    GzipCache(const GzipCache&) = delete;
    GzipCache& operator=(const GzipCache&) = delete;

    enum class Entry
    {
        Missing,
        Ready,
        TooLarge,
    };
    // What the cache knows of `key` (a file's real path and entity tag); the
    // body when it is ready.
    Entry Find(const std::string& key, Body& body);

    // Compresses `file` under `key` and calls `done` with the body, or with
    // nothing when it came out too large, could not be read or changed while
    // it was read.
    void Compress(std::string key, platform::RegularFile file, Done done);

    // Ends the thread; later requests are dropped.
    void Stop();

private:
    struct Job
    {
        std::string key;
        platform::RegularFile file;
        Done done;
    };
    struct Cached
    {
        Body body; // empty: too large
        std::list<std::string>::iterator use;
    };

    void _Run();
    // Nothing when it cannot be read or, with `tooLarge` set, comes out too large.
    Body _Compressed(const platform::RegularFile& file, bool& tooLarge) const;
    void _Keep(const std::string& key, const Body& body);

    const size_t m_largestEntry;
    const size_t m_capacity;

    std::mutex m_lock; // guards the fields below
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::map<std::string, Cached> m_entries;
    std::list<std::string> m_uses; // most recent first
    size_t m_bytes = 0;

    std::thread m_thread;
};

} // namespace quendelserver
