// Running out of memory ends the process one way whatever asked for the
// memory: "Out of Memory!" (caption "Fatal Memory Error") and exit code -1,
// never an abort. The heap is made to refuse inside a death test's child: this
// program's own aligned_alloc and realloc stand in front of the C library's
// (or the sanitizer's) and refuse once the instance pool or the particle
// records are about to ask.
#include "Object/Object_Instance.h"
#include "Physics/Physics_Particle.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> g_refuseHeap{false};

// The allocator behind ours: a sanitizer's own (linked into the program by
// one compiler, a library of its own with the other) where there is one, else
// the next in the search order.
template <typename Fn> Fn Next(Fn sanitizers, const char* name)
{
    return sanitizers != nullptr ? sanitizers : reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" void* __interceptor_aligned_alloc(size_t alignment, size_t size) __attribute__((weak));
extern "C" void* __interceptor_realloc(void* block, size_t size) __attribute__((weak));

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    static const auto next = Next(&__interceptor_aligned_alloc, "aligned_alloc");
    return g_refuseHeap.load() ? nullptr : next(alignment, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    static const auto next = Next(&__interceptor_realloc, "realloc");
    return g_refuseHeap.load() ? nullptr : next(block, size);
}

namespace
{
struct Route
{
    const char* name;
    std::function<void()> ask;
};

// Asks for instance slots until the pool needs a block of its own.
void NewInstances()
{
    g_refuseHeap = true;
    for (int i = 0; i < 1000000; ++i)
        CInstance::operator new(sizeof(CInstance));
}

void NewParticle()
{
    b2World world(b2Vec2(0.0f, 10.0f));
    CPhysicsParticles particles(&world);
    g_refuseHeap = true;
    ParticleDef def;
    def.position.Set(1.0f, 2.0f);
    particles.CreateParticle(def);
}

// An array length no allocation can serve, on a thread that does not catch
// (the heap itself serves).
void UncaughtArrayLength()
{
    volatile int count = -1;
    std::thread([n = static_cast<int>(count)] { delete[] new int[n]; }).join();
}
} // namespace

TEST(OutOfMemoryDeathTest, EveryRouteShowsTheMessageAndExitsMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("SDL_VIDEODRIVER", "dummy", 1); // the message box's text goes to stderr
    const Route routes[] = {
        {"memory manager", [] { ZK_ALLOC(MemoryManager::kMaxBlock + 1); }}, // a size it never serves
        {"instance pool", NewInstances},
        {"physics particles", NewParticle},
        {"uncaught array length", UncaughtArrayLength},
    };
    for (const Route& route : routes)
    {
        SCOPED_TRACE(route.name);
#if defined(__clang__)
#if __has_feature(address_sanitizer)
        // clang hands the wrong length on to operator new[] (g++ throws before
        // it), where the address sanitizer ends the process with its own report.
        if (std::string(route.name) == "uncaught array length") continue;
#endif
#endif
        EXPECT_EXIT(route.ask(), ::testing::ExitedWithCode(255), "^Fatal Memory Error: Out of Memory!\n$");
    }
}
