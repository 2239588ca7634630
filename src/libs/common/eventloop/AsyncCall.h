#pragma once

#include <functional>

namespace common::thread {
class Thread;
}

namespace common::eventloop {

// Any thread. Queues `call` to run on `thread`'s loop, after the calls queued
// before it. False when the thread does not take messages (not started, or
// its loop has quit) or `call` is empty; a refused call never runs.
bool PostAsyncCall(common::thread::Thread& thread, std::function<void()> call);

} // namespace common::eventloop
