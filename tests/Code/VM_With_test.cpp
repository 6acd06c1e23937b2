/*
 * Assembles small bytecode programs and runs them in a fresh world to pin down which instances a
 * pushenv/popenv loop visits, in what order, and which self and other are in force inside and
 * after it. The programs report by calling record, which fills the shared Records list. Run
 * empties that list, executes the program with the fixture's pair and joins the entries with
 * spaces. Most expectations therefore read as self-other pairs, the last pair showing what was
 * restored once the loop ended.
 */
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Memory.h"
#include "Test_Functions.h"
#include "support/Test_VM.h"
#include "support/Test_World.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;
using vmtest::Records;

namespace
{
// with (target) { record(self_id(), other_id()) } then record(self_id(), other_id()).
std::string WithProgram(int target)
{
    // Arguments are pushed last to first, so other_id runs before self_id and the recorded text
    // still reads self, then other.
    return "push.i " + std::to_string(target) + R"(
        pushenv End
    Start:
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    End:
        popenv Start
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    )";
}

// Both fixture instances belong to object 9, which is not the target of a with here, so an object
// loop leaves them out and they appear only as the surrounding pair.
class WithTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vmtest::RegisterTestFunctions();
        Records().clear();
        self = world.Add(100100, 9);
        other = world.Add(100200, 9);
    }
    void TearDown() override
    {
        Records().clear();
        Error_Reset();
    }
    std::string Run(const std::string& program)
    {
        // Several runs share one test, so entries left by the previous run have to go first.
        Records().clear();
        SValue r = RunAsm(program, AsInstance(self), AsInstance(other));
        Value_Free(&r);
        std::string joined;
        for (size_t i = 0; i < Records().size(); ++i)
            joined += (i ? " " : "") + Records()[i];
        return joined;
    }
    TestWorld world;
    TestInstance* self = nullptr;
    TestInstance* other = nullptr;
};
} // namespace

TEST_F(WithTest, InstancesOfAnObjectInTheirOrder)
{
    // Two instances run in list order; three or more in reverse.
    world.Add(1, 3);
    world.Add(2, 3);
    EXPECT_EQ(Run(WithProgram(3)), "1 100100 2 100100 100100 100200");
    world.Add(3, 4);
    world.Add(4, 4);
    world.Add(5, 4);
    EXPECT_EQ(Run(WithProgram(4)), "5 100100 4 100100 3 100100 100100 100200");
    world.Add(6, 5);
    EXPECT_EQ(Run(WithProgram(5)), "6 100100 100100 100200");
}

TEST_F(WithTest, AllVisitsTheActiveListAndSkipsIneligibleInstances)
{
    // Takes the fixture's own two instances off the active list; otherwise -3 would visit them as
    // well.
    world.active.clear();
    TestInstance* p = world.Add(1, 3);
    TestInstance* q = world.Add(2, 3);
    EXPECT_EQ(Run(WithProgram(-3)), "1 100100 2 100100 100100 100200");
    world.Add(3, 3);
    q->deactivated = true;
    p->marked = true;
    EXPECT_EQ(Run(WithProgram(-3)), "3 100100 100100 100200");
}

TEST_F(WithTest, TargetsThatRunOnceOrNever)
{
    world.Add(100007, 3);
    world.objects.push_back(8);                                     // an object without instances
    EXPECT_EQ(Run(WithProgram(-1)), "100100 100100 100100 100200"); // self: other becomes self
    // Inside the block self is 100200 and other is 100100; the closing 100100 100200 shows the
    // exchange undone.
    EXPECT_EQ(Run(WithProgram(-2)), "100200 100100 100100 100200"); // other: the two exchanged
    EXPECT_EQ(Run(WithProgram(-4)), "100100 100200");               // noone
    EXPECT_EQ(Run(WithProgram(-9)), "100100 100200");
    EXPECT_EQ(Run(WithProgram(8)), "100100 100200");                    // no instances
    EXPECT_EQ(Run(WithProgram(77)), "100100 100200");                   // no such object
    EXPECT_EQ(Run(WithProgram(100007)), "100007 100100 100100 100200"); // an instance id
    EXPECT_EQ(Run(WithProgram(123456)), "100100 100200");               // no such instance
}

TEST_F(WithTest, PendingListsOfThisStep)
{
    TestInstance* changed = world.Add(11, 6, false);
    world.objectChanges.push_back(changed);
    TestInstance* activated = world.Add(12, 6, false);
    world.activations.push_back(activated);
    TestInstance* deactivated = world.Add(13, 6);
    deactivated->deactivated = true;
    // 11 and 12 are found through the pending lists, while 13 is passed over because it is already
    // deactivated.
    EXPECT_EQ(Run(WithProgram(6)), "11 100100 12 100100 100100 100200");
}

TEST_F(WithTest, BreakOutOfAListFreesItAndRestores)
{
    for (int i = 1; i <= 5; ++i)
        world.Add(i, 3);
    int64_t blocks = 0;
    std::string program = R"(
        push.e 3
        pushenv Next
    Start:
        call.i self_id 0
        call.i record 1
        popz.v
        call.i self_id 0
        push.e 4
        seq.i.v
        bt Leave
    Next:
        popenv Start
        b After
    Leave:
        popenv break
    After:
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    )";
    // The first run makes the run's stack block and the with-loop's scratch.
    EXPECT_EQ(Run(program), "5 4 100100 100200");
    // The count is taken after one full run, so a list left behind by the break in the second run
    // would raise it.
    blocks = MemoryManager::BlocksInUse();
    EXPECT_EQ(Run(program), "5 4 100100 100200");
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST_F(WithTest, NestedWithRestoresTheOuterPair)
{
    world.Add(1, 3);
    world.Add(2, 3);
    std::string program = R"(
        push.e 3
        pushenv OuterEnd
    Outer:
        push.e -2
        pushenv InnerEnd
    Inner:
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    InnerEnd:
        popenv Inner
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    OuterEnd:
        popenv Outer
        call.i other_id 0
        call.i self_id 0
        call.i record 2
        popz.v
    )";
    // Inside with(other) of instance 1: self is 100100 (its other), other 1.
    EXPECT_EQ(Run(program), "100100 1 1 100100 100100 2 2 100100 100100 100200");
}

// Marking happens during the first turn, yet 2 and 1 still follow 3: eligibility is settled when
// the loop starts. Target 3 also means the object here, although an instance has id 3.
TEST_F(WithTest, InstancesChosenAtTheStartAllGetTheirTurn)
{
    // The block destroys the instances; each still gets its turn.
    world.Add(1, 3);
    world.Add(2, 3);
    world.Add(3, 3);
    std::string program = R"(
        push.e 3
        pushenv End
    Start:
        call.i self_id 0
        call.i record 1
        popz.v
        push.e 3
        conv.i.v
        call.i mark_object 1
        popz.v
    End:
        popenv Start
    )";
    EXPECT_EQ(Run(program), "3 2 1");
}
