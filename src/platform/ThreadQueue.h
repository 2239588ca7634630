#pragma once

// Per-thread message queues in the manner of Windows thread messages: a
// thread gets a queue when it asks for one, any thread posts to it by the
// owner's system thread id, and only the owner reads it. A post to a thread
// without a queue fails with error 1444 (invalid thread id).

#include "platform/WaitHandle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;

struct ThreadMessage
{
    uint32_t message = 0;
    uintptr_t first = 0;
    uintptr_t second = 0;
    uint32_t time = 0; // tick of the post
};

// Gives the calling thread its queue; true at once when it has one.
bool CreateThreadQueue(uint32_t* error = nullptr);
bool HasThreadQueue();
// Removes the calling thread's queue: from now on posts to it fail. Returns
// the messages that were still waiting, oldest first, so that the owner can
// release what they carry. A thread's queue is also removed when it ends.
std::vector<ThreadMessage> CloseThreadQueue();

// Any thread. Appends a message to the queue of thread `threadId`.
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t first, uintptr_t second,
                       uint32_t* error = nullptr);

// Owner thread. The oldest waiting message; `remove` takes it out. A null
// `message` only asks whether one is waiting.
bool PeekThreadMessage(ThreadMessage* message, bool remove);

enum class WaitResult
{
    Message, // a message is waiting in the caller's queue
    Handle,  // at least one descriptor is ready; its `signalled` is 1
    Timeout, // nothing within the time (also after an interrupted wait)
    Failed,
};

// Owner thread. Sleeps in one poll() until a message is posted to the
// caller's queue, one of the descriptors is ready, or `timeoutMs` passes
// (negative: no limit). Every descriptor's `signalled` is rewritten.
WaitResult WaitForMessageOrHandles(WaitDescriptor* descriptors, size_t count, int32_t timeoutMs);

} // namespace platform
