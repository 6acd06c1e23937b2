/*
 * Keeps a small set of made-up instances and answers the variable layer's world hooks from it. The
 * constructor points g_World at itself and fills g_VariableWorld with lambdas that capture
 * nothing, so they reach the instances only through that global. One TestWorld can therefore serve
 * at a time, and the destructor clears both globals. Add fills the lists that the hooks search and
 * walk.
 */
#include "support/Test_World.h"

#include <algorithm>

namespace zktest
{
namespace
{
TestWorld* g_World = nullptr;

// A visitor that returns true ends the walk early.
void Walk(const std::vector<TestInstance*>& list, TInstanceVisitor fn, void* ctx)
{
    for (TestInstance* i : list)
        if (fn(AsInstance(i), ctx)) return;
}
} // namespace

TestWorld::TestWorld()
{
    g_World = this;
    g_VariableWorld = VariableWorldHooks{}; // none of the runner's own hooks (linked in) stays
    g_VariableWorld.variables = [](CInstance* i) { return &AsTest(i)->variables; };
    g_VariableWorld.marked = [](CInstance* i) { return AsTest(i)->marked; };
    g_VariableWorld.deactivated = [](CInstance* i) { return AsTest(i)->deactivated; };
    g_VariableWorld.objectIndex = [](CInstance* i) { return AsTest(i)->object; };
    g_VariableWorld.findInstance = [](int id) -> CInstance*
    {
        for (auto& i : g_World->all)
            if (i->id == id) return AsInstance(i.get());
        return nullptr;
    };
    g_VariableWorld.forEachActive = [](TInstanceVisitor fn, void* ctx) { Walk(g_World->active, fn, ctx); };
    g_VariableWorld.forEachFamily = [](int object, TInstanceVisitor fn, void* ctx)
    {
        const std::vector<int>& o = g_World->objects;
        // False means the object index does not exist; a known index without active instances
        // still gives true.
        if (std::find(o.begin(), o.end(), object) == o.end()) return false;
        for (TestInstance* i : g_World->active)
            if (i->object == object && fn(AsInstance(i), ctx)) break;
        return true;
    };
    g_VariableWorld.forEachPendingObjectChange = [](TInstanceVisitor fn, void* ctx)
    { Walk(g_World->objectChanges, fn, ctx); };
    g_VariableWorld.forEachPendingActivation = [](TInstanceVisitor fn, void* ctx)
    { Walk(g_World->activations, fn, ctx); };
}

TestWorld::~TestWorld()
{
    g_VariableWorld = VariableWorldHooks{};
    g_World = nullptr;
}

TestInstance* TestWorld::Add(int id, int object, bool isActive)
{
    all.push_back(std::make_unique<TestInstance>());
    TestInstance* i = all.back().get();
    i->id = id;
    i->object = object;
    if (isActive) active.push_back(i);
    // Recorded once, and for inactive instances too, so forEachFamily knows the object either way.
    if (std::find(objects.begin(), objects.end(), object) == objects.end()) objects.push_back(object);
    return i;
}
} // namespace zktest
