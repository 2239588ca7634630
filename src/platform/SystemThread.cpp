/*
 * Wraps a pthread with a chosen stack size. Start moves the body onto the heap and hands it to the
 * new thread, whose entry frees it after running it. Join and Detach each clear the started flag
 * first, so the handle is given back to the system once. The destructor detaches a thread that is
 * still owned.
 */
#include "platform/SystemThread.h"

#include "platform/LastError.h"

#include <climits>
#include <memory>
#include <pthread.h>
#include <type_traits>

namespace platform {
namespace {

static_assert(std::is_same_v<pthread_t, unsigned long>, "pthread_t is kept as unsigned long");

void* ThreadEntry(void* argument)
{
    // The unique_ptr takes ownership of the body from Start and frees it once it has returned.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

} // namespace

SystemThread::~SystemThread()
{
    Detach();
}

size_t SystemThread::RoundStackSize(size_t stackSize)
{
    // Example: 10000 rounds up to 12288, which is three pages of 4096. A request of 0 stays 0 and
    // then becomes the system minimum.
    size_t size = (stackSize + kStackGranularity - 1) / kStackGranularity * kStackGranularity;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
    return size;
}

bool SystemThread::Start(size_t stackSize, std::function<void()> body, uint32_t* error)
{
    if (m_started)
        return false;
    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attributes, RoundStackSize(stackSize));
        if (rc == 0) {
            auto* argument = new std::function<void()>(std::move(body));
            pthread_t handle;
            rc = pthread_create(&handle, &attributes, ThreadEntry, argument);
            if (rc == 0) {
                m_handle = handle;
                m_started = true;
            } else {
                // The thread never started, so it never took ownership of the body, and it is
                // freed here instead.
                delete argument;
            }
        }
        pthread_attr_destroy(&attributes);
    }
    if (rc != 0 && error)
        *error = ErrorFromErrno(rc);
    return rc == 0;
}

bool SystemThread::Join()
{
    if (!m_started)
        return false;
    m_started = false;
    return pthread_join(m_handle, nullptr) == 0;
}

void SystemThread::Detach()
{
    if (!m_started)
        return;
    m_started = false;
    pthread_detach(m_handle);
}

} // namespace platform
