// With blocks over the running room's instances: the instances the world
// gathers in one walk are those the visitor walks choose, in the same order.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Run/Run_Main.h"
#include "Variable/Variable_Builtin.h"
#include "support/Support_Compile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
double RunNumber(CInstance* self, const std::string& source)
{
    CCode code(source.c_str(), false);
    EXPECT_TRUE(code.Compile("with")) << (Code_ErrorText ? Code_ErrorText : "");
    SValue result{};
    Code_Execute(self, self, &code, &result);
    const double n = (result.kind & VALUE_KIND_MASK) == VALUE_REAL ? result.val : -1;
    Value_Free(&result);
    return n;
}

// A parent object and its child, each with eligible, marked and deactivated
// instances, and an object without instances: with blocks over each kind of
// target (the instances' numbers k in the order they run) and nested ones.
TEST(With, GatheredInstancesAreThoseTheWalksChoose)
{
    EnsureCompiler();
    Object_Init();
    const int parent = Object_Add();
    const int child = Object_Add();
    const int empty = Object_Add();
    Object_Find(child)->SetParentObject(Object_Find(parent));
    Object_Find(child)->SetParentIndex(parent);
    CRoom* room = new CRoom();
    Run_Room = room;
    std::vector<CInstance*> made;
    const int objects[] = {parent, child, parent, child, child, parent, child};
    for (int i = 0; i < 7; ++i)
    {
        made.push_back(new CInstance(0, 0, 100001 + i, objects[i], true));
        room->m_Active.InsertByDepth(made.back());
        RunNumber(made.back(), "k = " + std::to_string(i + 1) + "; return 0;");
    }
    made[2]->i_marked = true;
    made[3]->i_deactivated = true;

    const std::string p = std::to_string(parent), c = std::to_string(child), e = std::to_string(empty);
    const std::string digits = "var n; n = 0; with (";
    const std::vector<std::pair<std::string, double>> cases = {
        {digits + p + ") n = n * 10 + k; return n;", 76521},
        {digits + c + ") n = n * 10 + k; return n;", 752},
        {digits + "all) n = n * 10 + k; return n;", 76521},
        {digits + e + ") n = n * 10 + k; return n - 1;", -1},
        {digits + "9999) n = n * 10 + k; return n - 2;", -2},
        {digits + c + ") with (" + p + ") n = n * 10 + (k + other.k) mod 10; return n;", 0},
        {digits + p + ") { if (k == 5) break; n = n * 10 + k; } return n;", 76},
    };
    std::vector<double> outcomes[2];
    for (int gathered = 1; gathered >= 0; --gathered)
    {
        const auto gather = g_VariableWorld.gatherEligible;
        if (!gathered) g_VariableWorld.gatherEligible = nullptr;
        for (const auto& [source, expected] : cases)
        {
            outcomes[gathered].push_back(RunNumber(made[0], source));
            if (expected != 0)
            {
                EXPECT_EQ(outcomes[gathered].back(), expected) << source;
            }
        }
        g_VariableWorld.gatherEligible = gather;
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);

    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
    Object_FreeAll();
}
} // namespace
