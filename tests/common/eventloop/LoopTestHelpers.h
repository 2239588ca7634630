#pragma once

// Small tools for tests that run real threads with their loops.

#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Event.h"
#include "libs/common/thread/Thread.h"
#include "platform/WaitHandle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace looptest {

inline constexpr auto kPatience = std::chrono::seconds(10);

// Runs `fn` on the thread's loop and waits until it has run.
inline bool RunOn(common::thread::Thread& thread, std::function<void()> fn)
{
    auto done = std::make_shared<platform::WaitHandle>(true);
    if (!common::eventloop::PostAsyncCall(thread, [fn = std::move(fn), done] {
            fn();
            done->Set();
        }))
        return false;
    return done->Wait(static_cast<int32_t>(std::chrono::milliseconds(kPatience).count()));
}

// An event that counts its destructions, so tests see each event die exactly once.
struct CountedEvent : common::eventloop::Event
{
    CountedEvent(int v, std::atomic<int>& destroyed) : value(v), m_destroyed(destroyed) {}
    ~CountedEvent() override { ++m_destroyed; }

    const int value;

private:
    std::atomic<int>& m_destroyed;
};

// A thread-safe record of what happened, in order, that a test can wait on.
class Journal
{
public:
    void Add(std::string entry)
    {
        {
            std::lock_guard lock(m_lock);
            m_entries.push_back(std::move(entry));
        }
        m_changed.notify_all();
    }
    // Waits until at least `count` entries are there.
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [&] { return m_entries.size() >= count; });
    }
    // Waits until `entry` has been added.
    bool WaitForEntry(const std::string& entry)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }
    size_t Size() const
    {
        std::lock_guard lock(m_lock);
        return m_entries.size();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A one-way gate: Wait blocks until Open.
class Gate
{
public:
    void Open()
    {
        {
            std::lock_guard lock(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace looptest
