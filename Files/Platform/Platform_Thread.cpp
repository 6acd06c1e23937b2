/*
 * Wraps the host's threads and locks. Start launches Entry, which runs the given function and
 * records its result; quitting is cooperative, as RequestQuit only sets a flag that
 * IsQuitRequested reads under the same mutex.
 */
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Memory.h"

#include <atomic>
#include <new>

Mutex::Mutex(const char* name) : m_name(ZK_STRDUP(name ? name : "")) {}
Mutex::~Mutex() { ZK_FREE(m_name); }
bool Mutex::Lock()
{
    m_lock.Acquire();
    return true;
}
bool Mutex::TryLock() { return m_lock.TryAcquire(); }
void Mutex::Unlock() { m_lock.Release(); }

Thread::Thread() : m_mutex(new Mutex("TermMutex")) {}

Thread::~Thread()
{
    // A started thread must not outlive its record.
    if (m_handle != 0 && !m_joined) Join();
    delete m_mutex;
}

void* Thread::Entry(void* self)
{
    Thread* t = static_cast<Thread*>(self);
    uint32_t rc = t->m_function(t);
    // Stored before the fence and the clearing of m_running, so the result is in place before the
    // thread is reported finished.
    t->m_exitCode = rc;
    std::atomic_thread_fence(std::memory_order_release);
    t->m_running = false;
    return nullptr;
}

bool Thread::Start(Function fn, void* userData)
{
    // All fields are set before the launch, since the new thread may read them immediately.
    m_function = fn;
    m_userData = userData;
    m_running = true;
    m_joined = false;
    uint64_t handle = 0;
    int rc = host::ThreadStart(&Thread::Entry, this, &handle);
    if (rc != 0)
    {
        m_lastError = rc;
        m_running = false;
        // A zero handle makes Join and the destructor skip waiting.
        m_handle = 0;
        return false;
    }
    m_handle = handle;
    return true;
}

void Thread::RequestQuit()
{
    m_mutex->Lock();
    m_quit = true;
    m_mutex->Unlock();
}

bool Thread::IsQuitRequested()
{
    m_mutex->Lock();
    bool q = m_quit;
    m_mutex->Unlock();
    return q;
}

void Thread::Join()
{
    if (m_handle == 0 || m_joined) return;
    host::ThreadJoin(m_handle);
    m_joined = true;
}

void Thread::Sleep(int milliseconds) { host::SleepMillis(milliseconds); }
