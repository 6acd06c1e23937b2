/*
 * Connects the runner core to the Box2D world: it supplies the factory that turns down a scale
 * which is not finite and above zero, steps the current room's world between profiler marks, and
 * reports failed assertions with a stored context text. The context is stored only once the
 * handler has been initialised, so Physics_InitAssertHandler has to come before
 * Physics_SetAssertContext.
 */
#include "Physics/Physics_Services.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
bool g_assertHandlerInstalled = false;
char g_assertContext[512];

CPhysicsWorld* CreateWorld(float metresPerPixel, int updateSpeed)
{
    if (!std::isfinite(metresPerPixel) || metresPerPixel <= 0.0f)
    {
        Error_ShowRuntime("The physics world scale must be a positive number", false);
        return nullptr;
    }
    return new CPhysicsWorldB2(metresPerPixel, updateSpeed);
}
} // namespace

void Physics_InitAssertHandler()
{
    g_assertHandlerInstalled = true;
    g_assertContext[0] = '\0';
}

void Physics_SetAssertContext(const char* text)
{
    if (!g_assertHandlerInstalled) return;
    std::snprintf(g_assertContext, sizeof(g_assertContext), "%s", text != nullptr ? text : "");
}

void Physics_AssertHandler(bool condition, const wchar_t* expression)
{
    if (condition) return;
    char message[1024];
    std::snprintf(message, sizeof(message), "%ls %s", expression != nullptr ? expression : L"",
                  g_assertContext);
    Error_ShowRuntime(message, false);
}

void PhysicsWorldUpdate(int roomSpeed, bool anyPath)
{
    // Read once, so that Begin and End stay paired even if a script run by the update switches
    // recording.
    const bool profiling = Profiler_Recording;
    if (profiling) Profiler_Begin(6, 6);
    CPhysicsWorldB2* world = Physics_CurrentWorld();
    if (world != nullptr) world->Update(roomSpeed, anyPath);
    if (profiling) Profiler_End();
}

void Physics_InstallHooks()
{
    g_PhysicsHooks.createWorld = CreateWorld;
}

void Physics_Shutdown()
{
    Joint_DeleteAll();
    Fixture_DeleteAll();
}
