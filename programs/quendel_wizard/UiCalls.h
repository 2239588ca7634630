#pragma once

#include <functional>
#include <memory>

namespace wizard {

// Hands calls from engine threads to a window on the user-interface thread,
// as the window's posted messages: each call runs later, in order, on the
// user-interface thread, and only while its UiCalls lives, so that a window
// that has gone never receives one.
//
// Threads: construction and destruction on the user-interface thread; Post
// from any thread while the object lives (the owner stops its event sources,
// for example by disconnecting its listeners, before destroying it).
class UiCalls
{
public:
    UiCalls();
    // Calls posted and not yet run are dropped.
    ~UiCalls();
    UiCalls(const UiCalls&) = delete;
    UiCalls& operator=(const UiCalls&) = delete;

    // Queues `call` for the user-interface thread. Without an application
    // object (before start-up, after exit) the call is dropped.
    void Post(std::function<void()> call) const;

private:
    // Read and written on the user-interface thread only: the queued calls
    // check it when they run there.
    struct Token
    {
        bool alive = true;
    };
    std::shared_ptr<Token> m_token;
};

} // namespace wizard
