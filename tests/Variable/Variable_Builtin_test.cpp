/*
 * Exercises variable access by id: built-in variables served by getter and setter callbacks, user
 * variables kept in per-instance lists, and globals with their declared flags. The instance tests
 * run against a small in-memory world, which the fixture plugs into the g_VariableWorld hooks; the
 * variable layer calls those hooks to resolve an owner number to instances. An owner may be -3 for
 * all instances, an instance id or an object index, and reads and writes treat destroyed,
 * deactivated and pending instances differently. The built-in registry and the globals are
 * process-wide state, so tests that depend on exact built-in numbers call Variable_Shutdown before
 * registering their own.
 */
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"
#include "Run/Run_Variables.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Buffer.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the world model's instance: what the variable layer reads of one. The
// variable layer sees instances only as opaque CInstance pointers.
struct TestInstance
{
    int id = 0;
    int object = 0;
    // Destroyed but still listed. Owner writes pass over such an instance and still report
    // success, while reads that find no other instance fail.
    bool marked = false;
    // Excludes the instance from the all-instances owner, but not from a lookup by its own id.
    bool deactivated = false;
    CVariableList variables;
    double builtinX = 0;
};

namespace
{
// Opaque and T are exact inverses. The cast is valid because the layer under test hands the
// pointer back to the hooks and callbacks here, which turn it into a TestInstance again before
// touching it.
CInstance* Opaque(TestInstance* i)
{
    return reinterpret_cast<CInstance*>(i);
}
TestInstance* T(CInstance* i)
{
    return reinterpret_cast<TestInstance*>(i);
}

struct World
{
    // Owns the instances; the other lists hold plain pointers into it. Each instance is its own
    // heap block, so those pointers stay valid when this vector reallocates.
    std::vector<std::unique_ptr<TestInstance>> all;
    std::vector<TestInstance*> active;
    std::vector<TestInstance*> objectChanges;
    std::vector<TestInstance*> activations;
    std::vector<int> objects; // object indices that exist; families are the instances with that object

    // Passing false for inActive keeps the instance off the active list, so the all-instances and
    // family walks miss it. It can still be found by id, and the caller may put it on a pending
    // list.
    TestInstance* Add(int id, int object, bool inActive = true)
    {
        all.push_back(std::make_unique<TestInstance>());
        TestInstance* i = all.back().get();
        i->id = id;
        i->object = object;
        if (inActive) active.push_back(i);
        return i;
    }
};
// The hook lambdas capture nothing, so they reach the current test's world through this pointer.
World* g_World = nullptr;

// A visitor that returns true ends the walk, which is how a read can stop at the first instance
// that suits it.
void Walk(const std::vector<TestInstance*>& list, TInstanceVisitor fn, void* ctx)
{
    for (TestInstance* i : list)
        if (fn(Opaque(i), ctx)) return;
}

void InstallWorld(World* w)
{
    g_World = w;
    g_VariableWorld.variables = [](CInstance* i) { return &T(i)->variables; };
    g_VariableWorld.marked = [](CInstance* i) { return T(i)->marked; };
    g_VariableWorld.deactivated = [](CInstance* i) { return T(i)->deactivated; };
    g_VariableWorld.objectIndex = [](CInstance* i) { return T(i)->object; };
    // Searches all instances, not just active ones, and applies no marked or deactivated filter;
    // the variable layer has to judge those states itself through the other hooks.
    g_VariableWorld.findInstance = [](int id) -> CInstance*
    {
        for (auto& i : g_World->all)
            if (i->id == id) return Opaque(i.get());
        return nullptr;
    };
    g_VariableWorld.forEachActive = [](TInstanceVisitor fn, void* ctx) { Walk(g_World->active, fn, ctx); };
    // The result tells whether the object exists, not whether anything was visited: with objects =
    // {5} and no active member, object 5 gives true and object 6 gives false.
    g_VariableWorld.forEachFamily = [](int object, TInstanceVisitor fn, void* ctx)
    {
        bool exists = false;
        for (int o : g_World->objects)
            exists |= o == object;
        if (!exists) return false;
        for (TestInstance* i : g_World->active)
            if (i->object == object && fn(Opaque(i), ctx)) break;
        return true;
    };
    g_VariableWorld.forEachPendingObjectChange = [](TInstanceVisitor fn, void* ctx)
    { Walk(g_World->objectChanges, fn, ctx); };
    g_VariableWorld.forEachPendingActivation = [](TInstanceVisitor fn, void* ctx)
    { Walk(g_World->activations, fn, ctx); };
}

bool GetX(CInstance* self, int32_t, SValue* result)
{
    Value_SetReal(result, self != nullptr ? T(self)->builtinX : -1);
    return true;
}
bool SetX(CInstance* self, int32_t, SValue* value)
{
    // Refusing a missing instance or a value that is not a real leaves builtinX unchanged and
    // reports failure to the caller.
    if (self == nullptr || Value_Kind(value) != VALUE_REAL) return false;
    T(self)->builtinX = value->val;
    return true;
}
bool GetConstant(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, 42);
    return true;
}

SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}

class VariableWorldTest : public ::testing::Test
{
  protected:
    void SetUp() override { InstallWorld(&world); }
    // Restores default hooks while the world still exists, so no hook leads into it once the
    // fixture is destroyed.
    void TearDown() override { g_VariableWorld = VariableWorldHooks{}; }

    double ReadOwner(int owner, int id, bool expectOk = true)
    {
        // Zeroed, which is a real 0, so reading val and freeing out are both defined even when the
        // lookup fails.
        SValue out{};
        EXPECT_EQ(Variable_GetValue_Owner(owner, id, ARRAY_INDEX_NONE, &out), expectOk) << owner;
        double d = out.val;
        Value_Free(&out);
        return d;
    }
    World world;
};
} // namespace

TEST(BuiltinVariables, RegistryAddFindNameAndLimit)
{
    // The registrars number the built-in variables in registration order.
    Variable_Shutdown();
    BuiltinVar_RegisterAll();
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("alarm"), 15);
    // Emptying the registry restarts the numbering, so x is index 0 again and fps becomes 1 in the
    // small registry built next.
    Variable_Shutdown();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    BuiltinVar_Add("x", GetX, SetX, true);
    BuiltinVar_Add("fps", GetConstant, nullptr, false);
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("X"), -1); // case-sensitive
    EXPECT_EQ(BuiltinVar_Find("fps"), 1);
    EXPECT_TRUE(g_BuiltinVariables[0].can_set);
    EXPECT_FALSE(g_BuiltinVariables[1].can_set);
    EXPECT_STREQ(BuiltinVar_Name(1), "fps");
    EXPECT_STREQ(BuiltinVar_Name(-1), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVar_Name(2), "<unknown built-in variable>");
    // A built-in name resolves to its registry index instead of receiving a new user id.
    EXPECT_EQ(Variable_FindOrAdd("fps"), 1);
    EXPECT_STREQ(Variable_Name(99999), "<unknown built-in variable>");
    // User ids run on from VARIABLE_USER_BASE without gaps, so base plus count is the first id not
    // yet given out. Ids below the base get the built-in wording instead, as 99999 does above.
    EXPECT_STREQ(Variable_Name(VARIABLE_USER_BASE + Variable_UserNameCount()), "<unknown variable>");

    char name[16];
    // Two variables are already registered, so starting at 2 fills the table to exactly its limit
    // of 500.
    for (int i = 2; i < VARIABLE_BUILTIN_MAX; ++i)
    {
        std::snprintf(name, sizeof name, "v%d", i);
        BuiltinVar_Add(name, GetConstant, nullptr);
    }
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    ::testing::internal::CaptureStderr();
    // At the limit, adding prints an error and returns: the count stays 500 and the name cannot be
    // found afterwards.
    BuiltinVar_Add("one_too_many", GetConstant, nullptr);
    std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_EQ(BuiltinVar_Find("one_too_many"), -1);
    Variable_Shutdown();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
}

TEST(BuiltinVariables, UserNamesHaveStableIds)
{
    int a = Variable_AddUserName("stable_name");
    // The id itself is not assumed, since other tests in the same process also add user names. The
    // next new name must then follow directly at a + 1.
    EXPECT_GE(a, VARIABLE_USER_BASE);
    EXPECT_EQ(Variable_AddUserName("stable_name"), a);
    EXPECT_EQ(Variable_AddUserName("stable_name_2"), a + 1);
    EXPECT_EQ(Variable_FindUserName("stable_name"), a);
    EXPECT_EQ(Variable_FindUserName("Stable_name"), -1);
    EXPECT_STREQ(Variable_Name(a), "stable_name");
}

TEST_F(VariableWorldTest, DirectAccessToUserAndBuiltinVariables)
{
    Variable_Shutdown();
    BuiltinVar_Add("x", GetX, SetX, true);
    BuiltinVar_Add("fps", GetConstant, nullptr, false);
    TestInstance* self = world.Add(100001, 0);
    int user = Variable_AddUserName("direct_user");
    SValue v = Real(12);
    EXPECT_TRUE(Variable_SetValue_Direct(Opaque(self), user, ARRAY_INDEX_NONE, &v));
    // Id 0 is a built-in index, so the value passes through SetX into builtinX rather than into
    // the instance's variable list.
    EXPECT_TRUE(Variable_SetValue_Direct(Opaque(self), 0, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(self->builtinX, 12.0);
    EXPECT_FALSE(Variable_SetValue_Direct(Opaque(self), 1, ARRAY_INDEX_NONE, &v)); // read-only
    SValue out{};
    EXPECT_TRUE(Variable_GetValue_Direct(Opaque(self), user, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 12.0);
    // A real owns no memory, so out can receive a second result without being freed in between.
    EXPECT_TRUE(Variable_GetValue_Direct(Opaque(self), 1, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 42.0);
    Variable_Shutdown();
}

TEST_F(VariableWorldTest, AllInstances)
{
    int id = Variable_AddUserName("owner_all");
    TestInstance* a = world.Add(100001, 1);
    TestInstance* b = world.Add(100002, 1);
    TestInstance* c = world.Add(100003, 2);
    // With a marked and c deactivated, b is the one instance that the write may reach, although a
    // comes first in the active list.
    a->marked = true;
    c->deactivated = true;
    SValue v = Real(3);
    EXPECT_TRUE(Variable_SetValue_Owner(-3, id, ARRAY_INDEX_NONE, &v));
    EXPECT_FALSE(a->variables.Contains(id));
    EXPECT_TRUE(b->variables.Contains(id));
    EXPECT_FALSE(c->variables.Contains(id));
    EXPECT_EQ(ReadOwner(-3, id), 3.0); // b, the first usable one

    b->marked = true; // all destroyed: writes nothing and succeeds, reads fail
    SValue w = Real(4);
    EXPECT_TRUE(Variable_SetValue_Owner(-3, id, ARRAY_INDEX_NONE, &w));
    ReadOwner(-3, id, false);
    // An unrecognised negative owner is an error for writes too, unlike a valid owner that merely
    // has no usable instance.
    EXPECT_FALSE(Variable_SetValue_Owner(-9, id, ARRAY_INDEX_NONE, &w));
    ReadOwner(-9, id, false);
}

TEST_F(VariableWorldTest, InstanceIds)
{
    int id = Variable_AddUserName("owner_id");
    TestInstance* a = world.Add(100005, 1);
    TestInstance* d = world.Add(100006, 1);
    d->deactivated = true; // still reached by its id
    SValue v = Real(8);
    EXPECT_TRUE(Variable_SetValue_Owner(100006, id, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(ReadOwner(100006, id), 8.0);
    a->marked = true; // destroyed: writes succeed without writing, reads fail
    EXPECT_TRUE(Variable_SetValue_Owner(100005, id, ARRAY_INDEX_NONE, &v));
    EXPECT_FALSE(a->variables.Contains(id));
    ReadOwner(100005, id, false);
    EXPECT_TRUE(Variable_SetValue_Owner(123456, id, ARRAY_INDEX_NONE, &v)); // no such instance
    ReadOwner(123456, id, false);
}

TEST_F(VariableWorldTest, ObjectIndicesAndPendingLists)
{
    int id = Variable_AddUserName("owner_object");
    world.objects = {5};
    // Neither instance is on the active list, so the family walk for object 5 visits nothing and
    // the pending lists alone decide the outcome.
    TestInstance* changed = world.Add(100010, 5, false);   // object changed this step
    TestInstance* activated = world.Add(100011, 5, false); // activated this step
    world.objectChanges.push_back(changed);
    world.activations.push_back(activated);
    SValue v = Real(6);
    EXPECT_TRUE(Variable_SetValue_Owner(5, id, ARRAY_INDEX_NONE, &v));
    EXPECT_TRUE(changed->variables.Contains(id));
    EXPECT_FALSE(activated->variables.Contains(id)); // writes wait for the activation

    // Reads reach both pending lists: the object-change entry first, then activations.
    world.objectChanges.clear();
    // Stored straight into the list because the owner write above skipped this instance; with
    // objectChanges now empty, the read has to get its 6 from the activations.
    activated->variables.SetValue(id, ARRAY_INDEX_NONE, &v);
    EXPECT_EQ(ReadOwner(5, id), 6.0);
    ReadOwner(6, id, false);

    // Family instances come first.
    TestInstance* member = world.Add(100012, 5);
    // The pending activation still holds 6, so reading 1 proves that the active member is taken
    // before it.
    SValue m = Real(1);
    member->variables.SetValue(id, ARRAY_INDEX_NONE, &m);
    EXPECT_EQ(ReadOwner(5, id), 1.0);
}

TEST(GlobalVariables, DeclareGetSetAndGrowth)
{
    Variable_Global_Init();
    EXPECT_EQ(g_GlobalDeclaredCount, 10000);
    // Ids below VARIABLE_USER_BASE cannot be declared as globals: no node is returned and no flag
    // is set.
    EXPECT_EQ(Variable_Global_Declare(99999), nullptr);
    EXPECT_FALSE(Variable_Global_IsDeclared(99999));
    // Offset 10500 lies past the initial 10000 flags, so declaring it makes the table grow to
    // 11000.
    int far = VARIABLE_USER_BASE + 10500;
    SVariable* node = Variable_Global_Declare(far);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(g_GlobalDeclaredCount, 11000);
    EXPECT_TRUE(Variable_Global_IsDeclared(far));
    // far + 1 falls inside the grown table but its flag is unset, while offset 20000 lies beyond
    // the table; both must answer false.
    EXPECT_FALSE(Variable_Global_IsDeclared(far + 1));
    EXPECT_FALSE(Variable_Global_IsDeclared(VARIABLE_USER_BASE + 20000));
    EXPECT_EQ(Value_Kind(&node->value), VALUE_REAL);
    EXPECT_TRUE(g_GlobalVariables->Contains(far));

    int id = Variable_AddUserName("global_score");
    SValue v = Real(77);
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &v);
    SValue out{};
    EXPECT_TRUE(Variable_Global_Get(id, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 77.0);
    Variable_Shutdown();
    EXPECT_EQ(g_GlobalVariables, nullptr);
    EXPECT_EQ(g_GlobalDeclaredCount, 0);
}

TEST(GlobalVariables, SaveLoadAndDamagedStreams)
{
    Variable_Global_Init();
    int id = Variable_AddUserName("global_saved");
    int declared = Variable_AddUserName("global_declared");
    SValue v = Real(5);
    // One global is set but not declared and the other declared but not set, so the loaded stream
    // shows that values and declared flags are kept separately.
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &v);
    Variable_Global_Declare(declared);
    TestBuffer buffer;
    Variable_Global_Save(&buffer);
    std::vector<unsigned char> bytes = buffer.Bytes();

    Variable_Global_Init();
    buffer.Rewind();
    ASSERT_TRUE(Variable_Global_Load(&buffer));
    SValue out{};
    Variable_Global_Get(id, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(out.val, 5.0);
    EXPECT_TRUE(Variable_Global_IsDeclared(declared));
    EXPECT_FALSE(Variable_Global_IsDeclared(id));

    // Truncated streams fail and leave the globals as they were.
    SValue keep = Real(9);
    // Replacing the saved 5 with 9 exposes a partial load: if a cut stream were applied before
    // failing, the 5 could come back.
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &keep);
    // The cuts run from an empty stream to one that lacks just its last byte, so a load may not
    // change the globals until it has read the whole stream.
    for (size_t n : {size_t(0), size_t(3), size_t(20), bytes.size() - 1})
    {
        TestBuffer cut;
        cut.SetBytes(std::vector<unsigned char>(bytes.begin(), bytes.begin() + n));
        EXPECT_FALSE(Variable_Global_Load(&cut)) << n;
        Variable_Global_Get(id, ARRAY_INDEX_NONE, &out);
        EXPECT_EQ(out.val, 9.0);
        EXPECT_TRUE(Variable_Global_IsDeclared(declared));
    }
    Variable_Shutdown();
}
