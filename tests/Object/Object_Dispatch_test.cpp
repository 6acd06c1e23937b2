// Performing events: the handler found through the parent chain, the event
// context around it, the request-code rules, the walk over the running room,
// and the recursion limit.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Run/Run_Game.h"
#include "Run/Run_Main.h"
#include "support/Test_Assembler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

struct Call
{
    CInstance* self;
    CInstance* other;
    int object, type, number;
    bool relative;
};
std::vector<Call> g_calls;
// When set, each call performs the create event of self's object again.
bool g_recurse = false;
// When >= 0, the call sets this request code.
int g_setRequest = -1;
// When >= 0, the call takes the parent away from this object.
int g_orphan = -1;

void F_TestRecord(SValue*, CInstance* self, CInstance* other, int, SValue*)
{
    g_calls.push_back({self, other, Event_Object, Event_Type, Event_Number, ActionRelativeFlag});
    if (g_setRequest != -1) g_RunState.requestCode = g_setRequest;
    if (g_recurse) PerformEvent(self, other, self->i_objindex, EVENT_CREATE, 0);
    if (g_orphan >= 0)
    {
        Object_Find(g_orphan)->SetParentIndex(-1);
        Object_Find(g_orphan)->SetParentObject(nullptr);
        g_orphan = -1;
    }
}

// A handler whose code calls test_record.
CEvent* AddHandler(CObject* o, int type, int sub)
{
    static std::vector<uint32_t> words;
    if (words.empty())
    {
        zktest::AsmContext context;
        context.resolveFunction = [](const std::string& name)
        {
            int id;
            return Function_Find(name.c_str(), &id) ? id : -1;
        };
        zktest::AsmResult r = zktest::Assemble("call.i test_record 0\npopz.v\n", context);
        EXPECT_TRUE(r.ok) << r.error;
        words = r.words();
    }
    CEvent* e = o->GetOrCreateEvent(type, sub);
    CCode* code = new CCode(-1, false);
    code->code = new VMOwnedBuffer(words.data(), (int)(words.size() * 4));
    code->codeOwned = true;
    delete e->m_pCode;
    e->m_pCode = code;
    e->m_pSource = "";
    return e;
}

class DispatchTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        int id;
        if (!Function_Find("test_record", &id)) Function_Add("test_record", F_TestRecord, 0);
    }
    void SetUp() override
    {
        Error_DisplayEnabled = false;
        Object_Init();
        for (int i = 0; i < 3; ++i)
            Object_Add();
        m_room = new CRoom();
        Run_Room = m_room;
        g_calls.clear();
        g_recurse = false;
        g_setRequest = -1;
        g_orphan = -1;
        g_RunState.requestCode = -1;
    }
    void TearDown() override
    {
        m_room->m_Active.Clear(InstanceList::DELETE);
        Run_Room = nullptr;
        delete m_room;
        Object_FreeEventLists();
        Object_FreeAll();
        g_RunState.requestCode = -1;
        Error_FatalShown = false;
        Error_DisplayEnabled = true;
        g_ExitCode = 0;
        Event_Object = Event_Type = Event_Number = 0;
    }
    CInstance* Add(int object, float depth = 0)
    {
        CInstance* inst = new CInstance(0, 0, m_nextId++, object, true);
        inst->i_depth = depth;
        m_room->m_Active.InsertByDepth(inst);
        return inst;
    }
    CRoom* m_room = nullptr;
    int m_nextId = 100001;
};

TEST_F(DispatchTest, InheritedHandlerRunsWithTheParentAsEventObject)
{
    // Object 1's parent 0 has the step handler, object 1 none.
    Object_Find(1)->SetParentIndex(0);
    Object_Find(1)->SetParentObject(Object_Find(0));
    AddHandler(Object_Find(0), EVENT_STEP, 0);
    CInstance* inst = Add(1);
    CInstance* other = Add(2);
    Event_Object = 77;
    Event_Type = 8;
    Event_Number = 64;
    ActionRelativeFlag = true;
    PerformEvent_Instance(inst, other, EVENT_STEP, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].self, inst);
    EXPECT_EQ(g_calls[0].other, other);
    EXPECT_EQ(g_calls[0].object, 0);
    EXPECT_EQ(g_calls[0].type, EVENT_STEP);
    EXPECT_EQ(g_calls[0].number, 0);
    EXPECT_FALSE(g_calls[0].relative);
    // The caller's context comes back.
    EXPECT_EQ(Event_Object, 77);
    EXPECT_EQ(Event_Type, 8);
    EXPECT_EQ(Event_Number, 64);
    EXPECT_TRUE(ActionRelativeFlag);
    EXPECT_EQ(Event_Depth, 0);
    ActionRelativeFlag = false;

    // No handler, no instance, no object: nothing happens.
    PerformEvent_Instance(inst, other, EVENT_STEP, 1);
    PerformEvent_Instance(nullptr, other, EVENT_STEP, 0);
    PerformEvent(inst, other, 9, EVENT_STEP, 0);
    EXPECT_EQ(g_calls.size(), 1u);
    // An explicit object runs that object's handler on self.
    PerformEvent_Object(other, inst, 1, EVENT_STEP, 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].self, other);
    EXPECT_EQ(g_calls[1].object, 0);
}

TEST_F(DispatchTest, CollisionHandlerWrittenForAnAncestorFires)
{
    Object_Find(2)->SetParentIndex(1);
    AddHandler(Object_Find(0), EVENT_COLLISION, 1);
    CInstance* a = Add(0);
    CInstance* b = Add(2);
    PerformEvent_Instance(a, b, EVENT_COLLISION, 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].number, 2);
    EXPECT_EQ(g_calls[0].other, b);
}

TEST_F(DispatchTest, PendingRequestStopsEventsButCreateOfPersistentInstances)
{
    AddHandler(Object_Find(0), EVENT_CREATE, 0);
    AddHandler(Object_Find(0), EVENT_STEP, 0);
    CInstance* plain = Add(0);
    CInstance* persistent = Add(0);
    persistent->i_persistent = true;
    g_RunState.requestCode = 3;
    PerformEvent_Instance(plain, plain, EVENT_CREATE, 0);
    PerformEvent_Instance(persistent, persistent, EVENT_STEP, 0);
    EXPECT_TRUE(g_calls.empty());
    PerformEvent_Instance(persistent, persistent, EVENT_CREATE, 0);
    PerformEvent_Object(persistent, persistent, 0, EVENT_CREATE, 0);
    EXPECT_EQ(g_calls.size(), 2u);
    // PerformEvent itself does not look at the request.
    PerformEvent(plain, plain, 0, EVENT_STEP, 0);
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(DispatchTest, PerformAllFollowsAHandlerChangedDuringThePass)
{
    // Object 1 inherits its step handler from 0 until the first call takes
    // the parent away: the later instances of object 1 have no handler then,
    // and those of 0 keep theirs.
    Object_Find(1)->SetParentIndex(0);
    Object_Find(1)->SetParentObject(Object_Find(0));
    AddHandler(Object_Find(0), EVENT_STEP, 0);
    CInstance* first = Add(1, 0);
    Add(1, 1);
    CInstance* own = Add(0, 2);
    Add(1, 3);
    g_orphan = 1;
    PerformEvent_All(EVENT_STEP, 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].self, first);
    EXPECT_EQ(g_calls[1].self, own);
}

TEST_F(DispatchTest, PerformAllWalksTheRoomAndStopsAtARequest)
{
    AddHandler(Object_Find(0), EVENT_OTHER, 4);
    AddHandler(Object_Find(0), EVENT_CREATE, 0);
    CInstance* first = Add(0, -1);
    CInstance* marked = Add(0, 0);
    marked->i_marked = true;
    CInstance* off = Add(0, 1);
    off->i_deactivated = true;
    CInstance* last = Add(0, 2);
    CInstance* persistent = Add(0, 3);
    persistent->i_persistent = true;
    PerformEvent_All(EVENT_OTHER, 4);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].self, first);
    EXPECT_EQ(g_calls[0].other, first);
    EXPECT_EQ(g_calls[1].self, last);
    EXPECT_EQ(g_calls[2].self, persistent);

    // A handler that sets a request: the rest of the walk gets nothing, but
    // persistent instances still get a create event.
    g_calls.clear();
    g_setRequest = 5;
    PerformEvent_All(EVENT_CREATE, 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].self, first);
    EXPECT_EQ(g_calls[1].self, persistent);
    // With the request pending nothing starts at all.
    g_calls.clear();
    PerformEvent_All(EVENT_OTHER, 4);
    EXPECT_TRUE(g_calls.empty());
    // Without a room neither.
    g_RunState.requestCode = -1;
    g_setRequest = -1;
    Run_Room = nullptr;
    PerformEvent_All(EVENT_OTHER, 4);
    EXPECT_TRUE(g_calls.empty());
    Run_Room = m_room;
}

TEST_F(DispatchTest, ThirtyTwoNestedEventsRunAndTheThirtyThirdIsRefused)
{
    AddHandler(Object_Find(0), EVENT_CREATE, 0);
    CInstance* inst = Add(0);
    g_recurse = true;
    PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
    EXPECT_EQ(g_calls.size(), 32u);
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_TRUE(Error_FatalShown);
    ASSERT_NE(Error_Last, nullptr);
    EXPECT_NE(std::string(Error_Last)
                  .find("PerformEvent recursion depth failure - check for infinite loops, check objects for "
                        "parenting"),
              std::string::npos);
    EXPECT_NE(std::string(Error_Last).find("Create Event"), std::string::npos);
    EXPECT_EQ(g_RunState.requestCode, -400);
}

} // namespace
