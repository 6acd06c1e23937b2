// An event pass over a room's instances: each instance runs the handler as
// its own run (its own self, fresh locals, the event context), whatever the
// runs before it did: destroying and changing instances, inheriting and
// performing events, a nested pass, a with left by exit, a deep script
// recursion that grows the run's stack, a run ended by an error.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Run/Run_Main.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Compile.h"
#include "support/Support_Game.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
TEST(EventPass, EachInstanceRunsTheHandlerAsItsOwnRun)
{
    GameSource g;
    g.scripts = {{"scr_deep", "if (argument0 <= 0) return 0; return 1 + scr_deep(argument0 - 1);"}};
    ObjectSource base{"obj_base", false, false, true, 0, -1, {}};
    base.events = {
        {EVENT_STEP, 0,
         "show_debug_message(\"base \" + string(id) + \" \" + string(event_object) + \" \" + "
         "string(event_type));"},
        {EVENT_OTHER, 6, "show_debug_message(\"lives \" + string(id) + \" \" + string(event_number));"},
    };
    ObjectSource a{"obj_a", false, false, true, 0, 0, {}};
    a.events = {
        {EVENT_CREATE, 0, "hits = 0;"},
        {EVENT_STEP, 0, R"(
show_debug_message("a " + string(id));
var k;
k = id;
hits += 1;
event_inherited();
show_debug_message("a " + string(id) + " context " + string(event_object) + " " + string(event_type));
if (id == 100001) { with (100002) instance_destroy(); instance_change(obj_b, false); }
if (id == 100003) show_debug_message("deep " + string(scr_deep(300)));
if (id == 100004) { event_perform(ev_other, ev_user0); lives = 0; }
if (id == 100005) with (obj_b) { if (true) exit; }
show_debug_message("a " + string(id) + " k " + string(k) + " hits " + string(hits));
)"},
        {EVENT_OTHER, 10,
         "show_debug_message(\"user \" + string(id) + \" \" + string(event_type) + \" \" + "
         "string(event_number));"},
    };
    ObjectSource b{"obj_b", false, false, true, 0, -1, {}};
    b.events = {{EVENT_STEP, 0, "show_debug_message(\"b \" + string(id));"}};
    ObjectSource control{"obj_control", false, false, true, 0, -1, {}};
    control.events = {
        {EVENT_CREATE, 0, "steps = 0; lives = 3;"},
        {EVENT_STEP, 0, "steps += 1; show_debug_message(\"step \" + string(steps)); if (steps == 2) game_end();"}};
    g.objects = {base, a, b, control};
    RoomSource room;
    room.name = "room0";
    for (int object : {1, 1, 1, 1, 1, 1, 2, 2, 3})
        room.instances.push_back({object, 0, 0, "", 0});
    g.rooms = {room};

    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    // 100002 is destroyed by the first run and 100001 becomes an obj_b, which
    // the pass over obj_b reaches in the next step; lives = 0 performs "no
    // more lives" on every instance in the middle of 100004's run; 100005
    // leaves its run from inside a with.
    EXPECT_EQ(r.output, R"(a 100001
base 100001 0 3
a 100001 context 1 3
a 100001 k 100001 hits 1
a 100003
base 100003 0 3
a 100003 context 1 3
deep 300
a 100003 k 100003 hits 1
a 100004
base 100004 0 3
a 100004 context 1 3
user 100004 7 10
lives 100003 6
lives 100004 6
lives 100005 6
lives 100006 6
a 100004 k 100004 hits 1
a 100005
base 100005 0 3
a 100005 context 1 3
a 100006
base 100006 0 3
a 100006 context 1 3
a 100006 k 100006 hits 1
b 100007
b 100008
step 1
a 100003
base 100003 0 3
a 100003 context 1 3
deep 300
a 100003 k 100003 hits 2
a 100004
base 100004 0 3
a 100004 context 1 3
user 100004 7 10
a 100004 k 100004 hits 2
a 100005
base 100005 0 3
a 100005 context 1 3
a 100006
base 100006 0 3
a 100006 context 1 3
a 100006 k 100006 hits 2
b 100007
b 100008
b 100001
step 2
)");
}

CCode* Compiled(const char* source)
{
    CCode* code = new CCode(source, false);
    EXPECT_TRUE(code->Compile("pass")) << (Code_ErrorText ? Code_ErrorText : "");
    return code;
}

double Number(CInstance* inst, const char* name)
{
    const SVariable* v = inst->i_variables->Find(Variable_FindOrAdd(name));
    return v != nullptr && (v->value.kind & VALUE_KIND_MASK) == VALUE_REAL ? v->value.val : -1;
}

TEST(EventPass, ARunEndedByAnErrorInsideAWithLeavesTheNextRunsWhole)
{
    EnsureCompiler();
    Error_DisplayEnabled = false;
    Object_Init();
    const int object = Object_Add();
    CEvent* e = Object_Find(object)->GetOrCreateEvent(EVENT_STEP, 0);
    // Each run starts with no locals: k is unset (reads as 0) unless the run
    // sets it. The second instance fails inside a with over the object's
    // instances: its run ends there, with self switched to the first instance.
    e->m_pCode =
        Compiled("n = 1; var k; if (bad) with (0) { m = 1 / (bad - bad); } if (seed) k = 2; n = k + 1;");
    e->m_pSource = "";
    CRoom* room = new CRoom();
    Run_Room = room;
    std::vector<CInstance*> made;
    const char* setups[] = {"bad = 0; seed = 1;", "bad = 1; seed = 0;", "bad = 0; seed = 0;",
                            "bad = 0; seed = 1;"};
    for (int i = 0; i < 4; ++i)
    {
        made.push_back(new CInstance(0, 0, 100001 + i, object, true));
        room->m_Active.InsertByDepth(made.back());
        CCode* setup = Compiled(setups[i]);
        Code_Execute(made.back(), made.back(), setup, nullptr);
        delete setup;
    }
    Event_Object = 77;
    Event_Type = 8;
    Event_Number = 64;
    ActionRelativeFlag = true;
    {
        FatalErrorCapture capture;
        for (int pass = 0; pass < 2; ++pass)
            PerformEvent_All(EVENT_STEP, 0);
        EXPECT_EQ(capture.errors.size(), 2u);
    }
    EXPECT_EQ(Number(made[0], "n"), 3);
    EXPECT_EQ(Number(made[1], "n"), 1);
    EXPECT_EQ(Number(made[2], "n"), 1);
    EXPECT_EQ(Number(made[3], "n"), 3);
    EXPECT_EQ(Number(made[0], "m"), -1);
    // The caller's context, the event depth, the run's locals list.
    EXPECT_EQ(Event_Object, 77);
    EXPECT_EQ(Event_Type, 8);
    EXPECT_EQ(Event_Number, 64);
    EXPECT_TRUE(ActionRelativeFlag);
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);

    ActionRelativeFlag = false;
    Event_Object = Event_Type = Event_Number = 0;
    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
    Object_FreeEventLists();
    Object_FreeAll();
    Error_DisplayEnabled = true;
}
} // namespace
