// An event pass over a room's instances: each instance runs the handler as
// its own run (its own self, fresh locals, the event context), whatever the
// runs before it did: destroying and changing instances, inheriting and
// performing events, a nested pass, a with left by exit, a deep script
// recursion that grows the run's stack, a run ended by an error. Stretches of
// one object's instances run as one walk of the handler's series; whole
// passes with walks and with one run per instance must agree, over the room
// (PerformEvent_All) and over each object's instances (the step pass).
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Room/Room_Table.h"
#include "Run/Run_Main.h"
#include "Run/Run_Step.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Compile.h"
#include "support/Support_Console.h"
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

// ---- walks of a handler's series against one run per instance ----
// Each case runs whole passes twice in a fresh world, with walks and without,
// and compares all that can be seen: the messages, call trace and profiler
// records, errors, a global trace of each run's context and locals, the
// instances' variables, objects and states, and the context afterwards.

// Test built-in: turns a hook on or off in the middle of a pass (1 the call
// trace, 2 the profiler's recording, 3 forgets the cached handlers as a
// change of events or parents does, 4 a step of the debugger as its commands
// start one).
void F_TestWalkHook(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    *result = SValue{};
    if (argc < 2) return;
    const int which = (int)args[0].val;
    const bool on = args[1].val != 0;
    if (which == 1) VM_TraceCalls = on;
    if (which == 2) Profiler_Recording = on;
    if (which == 3) ++Object_EventGeneration;
    if (which == 4)
    {
        VM_StepMode = on ? 0 : -1;
        VM_UpdateDebugChecks();
    }
}

CaptureConsole* g_walkLog = nullptr;
void WalkProfilerBegin(int kind, int id)
{
    g_walkLog->Output("<begin %d %d>", kind, id);
}
void WalkProfilerEnd()
{
    g_walkLog->Output("<end>");
}

struct WalkCase
{
    const char* name;
    const char* step;  // runs in obj_a's step after its common part
    bool profilerOn;   // the profiler records from the start
    int passes;
};

// Objects: 0 obj_a (step, user 0, no more lives), 1 obj_b (a step of its
// own), 2 obj_c (obj_a's child, inherits the step), 3 obj_d (no step). The
// room holds a a a a c c b a d a a (ids 100001 ..): stretches of one object,
// an inherited handler, an object without the event.
std::string RunWalkCase(const WalkCase& c, bool listed, bool walks)
{
    EnsureRunnerNames();
    int fn = -1;
    if (!Function_Find("test_walk_hook", &fn)) Function_Add("test_walk_hook", F_TestWalkHook, 2);
    Error_DisplayEnabled = false;
    Object_Init();
    for (int i = 0; i < 4; ++i)
        Object_Add();
    Object_Find(2)->SetParentIndex(0);
    Object_Find(2)->SetParentObject(Object_Find(0));
    std::string aStep = std::string(R"(
global.t += "a" + string(id) + ":" + string(event_object) + "," + string(event_type) + "," + string(event_number) + " ";
var k;
global.t += "k" + string(k) + " ";
k = id;
hits += 1;
)") + c.step + R"(
global.t += string(k) + "/" + string(hits) + "@" + string(event_object) + "," + string(event_type) + ";
")";
    struct Handler
    {
        int object, type, sub;
        std::string source;
    };
    const Handler handlers[] = {
        {0, EVENT_STEP, 0, aStep},
        {0, EVENT_OTHER, 10, "global.t += \"u\" + string(id) + \":\" + string(event_object) + \",\" + "
                             "string(event_type) + \",\" + string(event_number) + \" \";"},
        {0, EVENT_OTHER, 6, "global.t += \"l\" + string(id) + \",\" + string(event_number) + \" \";"},
        {0, EVENT_CREATE, 0, "hits = 100; global.t += \"c\" + string(id) + \" \";"},
        {1, EVENT_STEP, 0, "global.t += \"b\" + string(id) + \":\" + string(event_object) + \" \"; hits += 1;"},
    };
    for (const Handler& h : handlers)
    {
        CEvent* e = Object_Find(h.object)->GetOrCreateEvent(h.type, h.sub);
        e->m_pCode = Compiled(h.source.c_str());
        e->m_pSource = "";
    }
    Object_EventGeneration++;
    Object_BuildEventLists();
    CRoom* room = new CRoom();
    Run_Room = room;
    int id = 100001;
    CCode* setup = Compiled("hits = 0;");
    for (int object : {0, 0, 0, 0, 2, 2, 1, 0, 3, 0, 0})
    {
        CInstance* inst = new CInstance(0, 0, id++, object, true);
        room->AddExistingInstance(inst);
        Code_Execute(inst, inst, setup, nullptr);
    }
    delete setup;
    Room_SetLastInstanceId(id - 1);
    if (g_GlobalVariables == nullptr) Variable_Global_Init();
    g_GlobalVariables->Clear();
    CCode* init = Compiled("global.t = \"\";");
    Code_Execute(nullptr, nullptr, init, nullptr);
    delete init;

    CaptureConsole log;
    g_walkLog = &log;
    tagIConsole* savedRelease = ReleaseConsole;
    tagIConsole* savedDebug = DebugConsole;
    ReleaseConsole = DebugConsole = &log;
    const DebugHooks savedHooks = g_DebugHooks;
    g_DebugHooks.profilerBegin = WalkProfilerBegin;
    g_DebugHooks.profilerEnd = WalkProfilerEnd;
    EventPass_Walks = walks;
    Event_Object = 77;
    Event_Type = 8;
    Event_Number = 64;
    ActionRelativeFlag = true;
    Profiler_Recording = c.profilerOn;
    std::string errors;
    {
        FatalErrorCapture capture;
        for (int pass = 0; pass < c.passes; ++pass)
        {
            log.Output("[pass]");
            if (listed)
                Step_GlobalPass(EVENT_STEP, 0);
            else
                PerformEvent_All(EVENT_STEP, 0);
        }
        for (const std::string& e : capture.errors)
            errors += e + "|";
    }
    VM_TraceCalls = false;
    Profiler_Recording = false;
    VM_StepMode = -1;
    VM_BreakFlag = false;
    VM_UpdateDebugChecks();
    EventPass_Walks = true;
    g_DebugHooks = savedHooks;
    ReleaseConsole = savedRelease;
    DebugConsole = savedDebug;
    g_walkLog = nullptr;

    std::string out = log.text + "\nerrors " + errors + "\n";
    SValue t{};
    CCode* read = Compiled("return global.t;");
    Code_Execute(nullptr, nullptr, read, &t);
    delete read;
    out += std::string(Value_Kind(&t) == VALUE_STRING && t.str != nullptr ? t.str : "?") + "\n";
    Value_Free(&t);
    for (CInstance* inst = room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        out += std::to_string(inst->i_id) + " obj " + std::to_string(inst->i_objindex) + " x " +
               std::to_string((int)inst->i_x) + " hits " +
               std::to_string((int)Number(inst, "hits")) + (inst->i_marked ? " marked" : "") +
               (inst->i_deactivated ? " off" : "") + "\n";
    out += "context " + std::to_string(Event_Object) + "," + std::to_string(Event_Type) + "," +
           std::to_string(Event_Number) + (ActionRelativeFlag ? " relative" : "") + " depth " +
           std::to_string(Event_Depth) + " locals " + std::to_string(VM_LocalsPoolDepth()) + " request " +
           std::to_string(g_RunState.requestCode) + "\n";

    g_RunState.requestCode = -1;
    ActionRelativeFlag = false;
    Event_Object = Event_Type = Event_Number = 0;
    for (CInstance* inst = room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        Instance_RemoveFromHash(inst);
    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
    g_GlobalVariables->Clear();
    Object_FreeEventLists();
    Object_FreeAll();
    Error_DisplayEnabled = true;
    return out;
}

TEST(EventPass, AWalkOfTheSeriesGivesWhatOneRunPerInstanceGives)
{
    const WalkCase cases[] = {
        {"plain", "", false, 2},
        {"exit", "if (id mod 2 == 0) exit;", false, 2},
        {"error", "if (id == 100003) hits = 1 / (hits - hits);", false, 2},
        {"destroy next", "if (id == 100002) with (100003) instance_destroy();", false, 2},
        {"destroy self", "if (id == 100002) instance_destroy();", false, 2},
        {"create", "if (id == 100002 && hits == 1) instance_create(0, 0, 0);", false, 2},
        {"deactivate next", "if (id == 100002) instance_deactivate_object(100003);", false, 2},
        {"change self", "if (id == 100002) instance_change(1, false);", false, 2},
        {"change next", "if (id == 100002) with (100003) instance_change(1, true);", false, 2},
        {"with", "with (1) global.t += \"w\" + string(id) + \",\" + string(event_object) + \" \";", false, 1},
        {"event_perform", "event_perform(ev_other, ev_user0);", false, 1},
        {"nested pass", "if (id == 100003) { lives = 1; lives = 0; }", false, 1},
        {"game end", "if (id == 100003) game_end();", false, 1},
        {"handlers forgotten", "if (id == 100002) test_walk_hook(3, 1);", false, 1},
        {"trace on", "if (id == 100003) test_walk_hook(1, 1);", false, 1},
        {"trace off", "if (id == 100003) test_walk_hook(1, 0); else if (id == 100001) test_walk_hook(1, 1);",
         false, 1},
        {"profiler on", "if (id == 100003) test_walk_hook(2, 1);", false, 1},
        {"profiler off", "if (id == 100003) test_walk_hook(2, 0);", true, 1},
        {"debugger step", "if (id == 100003) test_walk_hook(4, 1);", false, 1},
        {"relative flag", "if (id == 100002) action_set_relative(1); action_move_to(5, 0);", false, 2},
    };
    for (const WalkCase& c : cases)
        for (bool listed : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (listed ? " (the step pass)" : " (over the room)"));
            const std::string plain = RunWalkCase(c, listed, false);
            const std::string walked = RunWalkCase(c, listed, true);
            EXPECT_EQ(walked, plain);
            EXPECT_NE(plain.find("a100002:0,3,0 k0 "), std::string::npos) << plain;
        }
}
