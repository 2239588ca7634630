/*
 * Keeps one message queue per thread in a process-wide registry keyed by system thread id. A
 * thread-local holder owns the calling thread's queue and closes it when the thread ends. A poster
 * looks the queue up under the registry lock, then appends under the queue's own lock. An
 * eventfd-backed manual-reset WaitHandle lets poll() see when messages are waiting. Closing
 * removes the queue from the registry and marks it closed, so a poster that already fetched it
 * finds the flag and fails as if the thread had no queue.
 */
#include "platform/ThreadQueue.h"

#include "platform/LastError.h"
#include "platform/Ticks.h"

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

// The eventfd is readable exactly while the queue holds messages: the post
// that fills an empty queue signals it and the read that empties it clears
// it, both under the queue's lock. That keeps poll() honest without a system
// call per message.
struct Queue
{
    explicit Queue(uint32_t owner) : ownerId(owner) {}

    const uint32_t ownerId;
    std::mutex lock;
    std::deque<ThreadMessage> messages; // guarded by lock
    bool closed = false;                // guarded by lock
    // Manual reset: only an explicit Reset clears it, so peeking or polling does not consume the
    // signal.
    WaitHandle ready{true};
};

struct Registry
{
    std::mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues; // guarded by lock
};

Registry& TheRegistry()
{
    // Never destroyed: threads may still post while the process exits.
    static Registry* registry = new Registry;
    return *registry;
}

std::vector<ThreadMessage> CloseQueue(const std::shared_ptr<Queue>& queue)
{
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.lock);
        const auto it = registry.queues.find(queue->ownerId);
        // Only this queue's own entry is erased; a queue that has since replaced it under the same
        // id stays registered.
        if (it != registry.queues.end() && it->second == queue)
            registry.queues.erase(it);
    }
    // The registry entry goes first so new posts no longer find the queue; posters already holding
    // it are stopped by closed.
    std::lock_guard lock(queue->lock);
    queue->closed = true;
    std::vector<ThreadMessage> left(queue->messages.begin(), queue->messages.end());
    queue->messages.clear();
    queue->ready.Reset();
    return left;
}

struct QueueHolder
{
    std::shared_ptr<Queue> queue;
    ~QueueHolder()
    {
        if (queue)
            CloseQueue(queue);
    }
};

// Its destructor runs at thread exit, so a thread that never calls CloseThreadQueue still
// unregisters and drops its messages.
thread_local QueueHolder t_holder;

} // namespace

bool CreateThreadQueue(uint32_t* error)
{
    if (t_holder.queue)
        return true;
    auto queue = std::make_shared<Queue>(CurrentThreadId());
    // The eventfd is made in the Queue constructor; a failure is reported before registration, so
    // no poster can ever find a queue that cannot signal.
    if (!queue->ready.IsValid()) {
        if (error)
            *error = queue->ready.Error();
        return false;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    // Assignment replaces any entry left under the same id.
    registry.queues[queue->ownerId] = queue;
    t_holder.queue = std::move(queue);
    return true;
}

bool HasThreadQueue()
{
    return t_holder.queue != nullptr;
}

std::vector<ThreadMessage> CloseThreadQueue()
{
    // Moving out empties the holder, so its destructor later does nothing and a second call
    // returns an empty list.
    std::shared_ptr<Queue> queue = std::move(t_holder.queue);
    if (!queue)
        return {};
    return CloseQueue(queue);
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t first, uintptr_t second,
                       uint32_t* error)
{
    // The shared_ptr copy keeps the queue alive after the registry lock drops, even if the owner
    // closes it meanwhile.
    std::shared_ptr<Queue> queue;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.lock);
        const auto it = registry.queues.find(threadId);
        if (it != registry.queues.end())
            queue = it->second;
    }
    if (queue) {
        std::lock_guard lock(queue->lock);
        if (!queue->closed) {
            queue->messages.push_back(ThreadMessage{message, first, second, TickCount()});
            // Only the post into an empty queue signals; e.g. three posts signal once, and the
            // eventfd stays readable until the last is removed. If Set fails, the message is taken
            // back so queue and signal still agree.
            if (queue->messages.size() == 1 && !queue->ready.Set()) {
                queue->messages.pop_back();
                if (error)
                    *error = LastError();
                return false;
            }
            return true;
        }
    }
    // An unknown id and a closed queue both end here with the invalid-thread-id error.
    if (error)
        *error = kErrorInvalidThreadId;
    return false;
}

bool PeekThreadMessage(ThreadMessage* message, bool remove)
{
    Queue* queue = t_holder.queue.get();
    if (!queue)
        return false;
    std::lock_guard lock(queue->lock);
    if (queue->messages.empty())
        return false;
    if (message)
        *message = queue->messages.front();
    if (remove) {
        queue->messages.pop_front();
        // Readiness is cleared under the same lock the posters take, so it cannot undo a
        // concurrent first post.
        if (queue->messages.empty())
            queue->ready.Reset();
    }
    return true;
}

WaitResult WaitForMessageOrHandles(WaitDescriptor* descriptors, size_t count, int32_t timeoutMs)
{
    for (size_t i = 0; i < count; ++i)
        descriptors[i].signalled = 0;
    Queue* queue = t_holder.queue.get();
    // Nothing to sleep on and no time to sleep: only the queue can answer.
    if (timeoutMs == 0 && count == 0)
        return queue && PeekThreadMessage(nullptr, false) ? WaitResult::Message : WaitResult::Timeout;

    thread_local std::vector<pollfd> fds;
    fds.clear();
    if (queue)
        fds.push_back(pollfd{queue->ready.Handle(), POLLIN, 0});
    const size_t offset = fds.size();
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        if (descriptors[i].events & WaitDescriptor::kReadable)
            events |= POLLIN;
        if (descriptors[i].events & WaitDescriptor::kWritable)
            events |= POLLOUT;
        fds.push_back(pollfd{descriptors[i].handle, events, 0});
    }
    const int ready = poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0)
        return errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
    if (ready == 0)
        return WaitResult::Timeout;
    bool handle = false;
    for (size_t i = 0; i < count; ++i) {
        if (fds[offset + i].revents != 0) {
            descriptors[i].signalled = 1;
            handle = true;
        }
    }
    // Descriptors take precedence: when a handle and the queue are both ready the result is
    // Handle, and the message stays for the next call.
    return handle ? WaitResult::Handle : WaitResult::Message;
}

} // namespace platform
