// libFuzzer target: the physics script functions (worlds, fixtures, bodies,
// joints, particles) called through the real function table in any order
// with any arguments, between frames of the world. Box2D stops the process on
// values it does not take, so a run that ends the process is a finding.
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DZK_FUZZ=ON -DZK_SANITIZE=ON -DZK_TESTS=OFF && cmake --build build/fuzz --target physics_fuzz
//   build/fuzz/tools/physics_fuzz -max_len=4096
// The input is a list of operations: a byte that picks a function (or a
// frame, or the end of an instance's body), the byte of the instance it runs
// as, and one byte per argument picking a value from a table of edge values
// and small numbers.
#include "Code/Code_Function.h"
#include "Fuzz_Support.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Services.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int kInstances = 4;
constexpr int kFirstId = 100001;

std::vector<int> g_physics; // function ids of the physics_* functions

// clang-format off
const double kValues[] = {
    0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 19, 20, 21, 22, 24, 32, 45, 90, 180, -90, 0.5, 0.25, -0.5,
    100, -100, 1000, 0.001, 1e-6, 1e-30, -1e-30, 4.9e-324, 1e6, 1e20, -1e20, 1e38, 3.4e38, 1e39, -1e39, 1e300,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), -3, -2, 99999, kFirstId, kFirstId + 1, kFirstId + 2,
    kFirstId + 3, kFirstId + 9, 1 << 20, 16777216, 0.1, 0.01, 64, 320, 240, 12, 9, 11};
// clang-format on
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// A table value, or (for bytes past the table) a small signed number in
// quarters, so that positions and sizes vary finely too.
double Value(uint8_t b)
{
    if (b < kValueCount) return kValues[b];
    return ((int)b - 160) / 4.0;
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Next() { return at < size ? data[at++] : 0; }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    int id = -1;
    if (!Function_Find("physics_world_create", &id)) InitPhysicsFunctions();
    for (int i = 0; i < g_FunctionCount; ++i)
        if (std::strncmp(g_Functions[i].name, "physics_", 8) == 0) g_physics.push_back(i);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 14 || g_physics.empty()) return 0;
    Reader in{data, size};
    CRoom* room = new CRoom();
    room->m_speed = 30;
    Run_Room = room;
    room->m_pPhysicsWorld = PhysicsWorld_Create(0.1f, 30);
    CInstance* instances[kInstances];
    for (int k = 0; k < kInstances; ++k)
    {
        instances[k] = new CInstance((float)(100 + 40 * k), (float)(100 + 30 * k), kFirstId + k, 0, false);
        room->m_Active.InsertByDepth(instances[k]);
        Instance_AddToHash(instances[k]);
    }
    int frames = 0;
    while (in.More())
    {
        const uint8_t op = in.Next();
        CInstance* self = instances[in.Next() % kInstances];
        if (op >= 0xF0)
        {
            // A frame (at most 64 of them, so a run ends in good time).
            CPhysicsWorldB2* w = Physics_CurrentWorld();
            if (w != nullptr && frames++ < 64) w->Update(room->m_speed, (op & 1) != 0);
            continue;
        }
        if (op >= 0xE8)
        {
            // The instance's body goes, as when it is destroyed or changed.
            delete self->i_physicsbody;
            self->i_physicsbody = nullptr;
            continue;
        }
        const int id = g_physics[op % g_physics.size()];
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int argc = 0;
        Function_GetInfo(id, &name, &routine, &argc);
        if (routine == nullptr || argc < 0 || argc > 16) continue;
        SValue args[16];
        for (int k = 0; k < argc; ++k)
            Value_SetReal(&args[k], Value(in.Next()));
        SValue result;
        Value_SetReal(&result, 0);
        routine(&result, self, instances[(op >> 4) % kInstances], argc, args);
        Value_Free(&result);
    }
    for (CInstance* i = room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
        Instance_RemoveFromHash(i);
    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
    Fixture_DeleteAll();
    Joint_DeleteAll();
    return 0;
}
