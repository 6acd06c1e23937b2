// Named mutexes and worker threads.
#pragma once
#include "Host/OS/OS.h"
#include <cstdint>

class Mutex
{
  public:
    explicit Mutex(const char* name);
    ~Mutex();
    bool Lock();
    bool TryLock();
    void Unlock();
    const char* Name() const { return m_name; }

  private:
    char* m_name;
    host::Lock m_lock;
};

// The thread function receives the Thread itself, not the user pointer, so it reaches its data
// through m_userData and can poll IsQuitRequested.
class Thread
{
  public:
    using Function = uint32_t (*)(Thread*);
    Thread();
    ~Thread();
    bool Start(Function fn, void* userData);
    void RequestQuit();
    bool IsQuitRequested();
    void Join();
    static void Sleep(int milliseconds);

    uint64_t m_handle = 0;     // 0 when not started
    int32_t m_lastError = 0;   // set when starting failed
    volatile bool m_quit = false;
    volatile bool m_running = false;
    void* m_userData = nullptr;
    Function m_function = nullptr;
    Mutex* m_mutex;
    uint32_t m_exitCode = 0;

  private:
    // Static, so its address is a plain function pointer; with no this, the object has to arrive
    // through the void pointer.
    static void* Entry(void* self);
    bool m_joined = false;
};
