// A stand-in for the world model in script-engine tests: instances with ids,
// object indices, variables and the flags the variable layer and with-loops
// read, installed through the variable layer's world hooks.
#pragma once
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"

#include <memory>
#include <vector>

namespace zktest
{
struct TestInstance
{
    int id = 0;
    int object = 0;
    bool marked = false;
    bool deactivated = false;
    CVariableList variables;
};

inline CInstance* AsInstance(TestInstance* i)
{
    return reinterpret_cast<CInstance*>(i);
}
inline TestInstance* AsTest(CInstance* i)
{
    return reinterpret_cast<TestInstance*>(i);
}

// Installs itself on construction and removes the hooks on destruction.
class TestWorld
{
  public:
    TestWorld();
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // A new instance in the active list (in order of creation).
    TestInstance* Add(int id, int object, bool active = true);
    std::vector<std::unique_ptr<TestInstance>> all;
    std::vector<TestInstance*> active;
    std::vector<TestInstance*> objectChanges; // pending object-change list
    std::vector<TestInstance*> activations;   // pending activation-change list
    std::vector<int> objects;                 // object indices that exist
};
} // namespace zktest
