// Instance and room commands: creating, changing and destroying instances
// with their events, the selectors of the queries, placement tests and the
// moves that search for free places, and the room requests.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Command.h"
#include "Room/Room_Load.h"
#include "Room/Room_Table.h"
#include "Run/Run_Main.h"
#include "Run/Run_State.h"
#include "Object/Object_Sprite.h"
#include "support/Test_Assembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Checks the commands by calling them directly and then reading the instances, the last error text
// and the request code they leave behind. Events are observed through small assembled handlers
// that call a native function, which appends one entry to g_events, so both the count and the
// order can be tested. The object tables, the running room, the error state and the request code
// are global, so each fixture sets them up before a test and puts them back afterwards. Room
// requests have a second fixture, with three rooms in a shuffled order.
struct EventCall
{
    int id, object, type;
};
std::vector<EventCall> g_events;
// When set, a create event destroys its instance.
bool g_destroyInCreate = false;

// Reads the global event context at the moment of the call, so the entry names the object and
// event type being performed, not just the instance. The entry is added before the destroy below,
// so a destroy handler run from inside it would be recorded after the create.
void F_CommandRecord(SValue*, CInstance* self, CInstance*, int, SValue*)
{
    g_events.push_back({self->i_id, Event_Object, Event_Type});
    if (g_destroyInCreate && Event_Type == EVENT_CREATE) Command_DestroyInstance(self);
}

// Assembles the script once and wraps the same words in a new CCode for every handler.
// command_record must be registered first, because the resolver answers -1 for a name it can't
// find. ASSERT_TRUE leaves only this function, so after a failed assembly the test itself goes on
// without the handler.
void AddHandler(CObject* o, int type)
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
        zktest::AsmResult r = zktest::Assemble("call.i command_record 0\npopz.v\n", context);
        ASSERT_TRUE(r.ok) << r.error;
        words = r.words();
    }
    CEvent* e = o->GetOrCreateEvent(type, 0);
    CCode* code = new CCode(-1, false);
    // The buffer takes its length in bytes, and each word has four of them.
    code->code = new VMOwnedBuffer(words.data(), (int)(words.size() * 4));
    code->codeOwned = true;
    // The event may have existed already, so its old code is deleted before the pointer is
    // replaced; deleting null does nothing.
    delete e->m_pCode;
    e->m_pCode = code;
    e->m_pSource = "";
}

class Commands : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        int id;
        // The lookup keeps the function from being added twice when the suite runs again in the
        // same process.
        if (!Function_Find("command_record", &id)) Function_Add("command_record", F_CommandRecord, 0);
    }
    void SetUp() override
    {
        Error_DisplayEnabled = false;
        Error_Reset();
        Object_Init();
        // The tests use the indices 0 to 3 as fixed roles: 0 is a parent and not solid, 1 is
        // unrelated and not solid, 2 is the wall, 3 is the child.
        for (int i = 0; i < 4; ++i)
        {
            Object_Add();
            Object_Find(i)->m_spriteIndex = 0;
        }
        // Object 3 is a child of object 0; object 2 is solid.
        Object_Find(3)->SetParentIndex(0);
        // Parent index and parent pointer are set by separate calls and must name the same object.
        Object_Find(3)->SetParentObject(Object_Find(0));
        Object_Find(2)->SetSolid(true);
        // Sprite 0: a 10 x 10 box at the origin.
        box.m_numb = 1;
        box.m_width = box.m_height = 10;
        // The right and bottom edges are the last covered pixels, so a box 10 wide starting at 0
        // ends at 9. The positions in the tests rely on this: an instance at x 30 covers 30 to 39.
        box.m_bboxRight = box.m_bboxBottom = 9;
        // The sprite is a member of the fixture, so TearDown has to empty slot 0 before the
        // fixture goes away.
        Sprite_Set(0, &box);
        // Selectors are plain ints that can mean an object index or an instance id. Starting the
        // ids this high keeps them apart from the object indices.
        Room_SetLastInstanceId(100000);
        room = new CRoom();
        room->m_width = 200;
        room->m_height = 100;
        Run_Room = room;
        g_events.clear();
        g_destroyInCreate = false;
        g_RunState.requestCode = REQUEST_NONE;
    }
    void TearDown() override
    {
        // The global pointer is cleared before the room is deleted, so it never points at a freed
        // room. Instances go before the objects they were made from.
        Run_Room = nullptr;
        room->FreeActiveInstances();
        delete room;
        Instance_DeleteAll();
        // These lists are global too, and are emptied so that no entry made by a changed instance
        // reaches the next test.
        PtrArray_Clear(&g_InstanceChangeObject);
        PtrArray_Clear(&g_InstanceChangeDepth);
        Object_FreeEventLists();
        Object_FreeAll();
        Sprite_Set(0, nullptr);
        Error_Reset();
        Error_DisplayEnabled = true;
        g_RunState.requestCode = REQUEST_NONE;
        g_ExitCode = 0;
    }
    // ASSERT_NE can't be used in a function that returns a value, so a failed creation is only
    // recorded and the caller receives null.
    CInstance* Make(int object, double x, double y)
    {
        CInstance* i = Command_CreateInstance(object, x, y);
        EXPECT_NE(i, nullptr);
        return i;
    }
    // A null Error_Last stands for no error and becomes an empty string, since building a
    // std::string from null is undefined.
    static std::string LastError() { return Error_Last != nullptr ? Error_Last : ""; }

    CSprite box;
    CRoom* room = nullptr;
};
} // namespace

TEST_F(Commands, CreateRunsTheCreateEventAndReportsAMissingObject)
{
    AddHandler(Object_Find(1), EVENT_CREATE);
    CInstance* a = Make(1, 5, 6);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, a->i_id);
    EXPECT_TRUE(a->i_created);
    EXPECT_EQ(Instance_Find(a->i_id), a);
    EXPECT_TRUE(room->m_Active.Contains(a));

    EXPECT_EQ(Command_CreateInstance(9, 0, 0), nullptr);
    EXPECT_NE(LastError().find("Creating instance for non-existing object: 9"), std::string::npos)
        << LastError();
    EXPECT_FALSE(Error_FatalShown);

    // An instance its own create event destroyed is still returned.
    g_destroyInCreate = true;
    // The handler marks the instance while it is being created. Its memory must outlive the
    // command, or reading i_marked below would be invalid.
    CInstance* b = Command_CreateInstance(1, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->i_marked);
}

TEST_F(Commands, DestroyRunsTheDestroyEventOnce)
{
    AddHandler(Object_Find(1), EVENT_DESTROY);
    CInstance* a = Make(1, 0, 0);
    Command_DestroyInstance(a);
    Command_DestroyInstance(a);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, EVENT_DESTROY);
    EXPECT_TRUE(a->i_marked && a->i_destroyrun);
    EXPECT_TRUE(room->m_Active.Contains(a)); // the room removes it later
    // Position destroy passes over instances already destroyed.
    Command_PositionDestroy(5, 5);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(Commands, ChangeRunsTheEventsOfOldAndNewObject)
{
    AddHandler(Object_Find(1), EVENT_DESTROY);
    AddHandler(Object_Find(2), EVENT_CREATE);
    CInstance* a = Make(1, 0, 0);
    Command_ChangeInstance(a, 1, true); // own object: nothing
    EXPECT_TRUE(g_events.empty());
    Command_ChangeInstance(a, 2, true);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].type, EVENT_DESTROY);
    EXPECT_EQ(g_events[0].object, 1);
    EXPECT_EQ(g_events[1].type, EVENT_CREATE);
    EXPECT_EQ(g_events[1].object, 2);
    // The destroy event did run, yet the flag is down again, because the instance lives on as
    // object 2.
    EXPECT_FALSE(a->i_destroyrun);
    EXPECT_EQ(a->i_objindex, 2);
    EXPECT_TRUE(a->i_solid);

    g_events.clear();
    Command_ChangeInstance(a, 7, true);
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 7"), std::string::npos);
    EXPECT_EQ(a->i_objindex, 2);
    CInstance* b = Make(1, 50, 50);
    // The point falls in b, which covers 50 to 59, and misses a at the origin. Object 1 has a
    // destroy handler, so the empty event list proves that false suppresses the events.
    Command_PositionChange(55, 55, 0, false);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(b->i_objindex, 0);
    EXPECT_EQ(a->i_objindex, 2);
}

TEST_F(Commands, InstanceNumberCountsLiveInstancesOfTheSelector)
{
    CInstance* parent = Make(0, 0, 0);
    Make(3, 0, 0); // child of 0
    CInstance* other = Make(1, 0, 0);
    CInstance* gone = Make(1, 0, 0);
    gone->i_marked = true;
    // The three are parent, its child and other; the marked one is left out. Selector 0 then gives
    // 2, because the child counts for its parent as well.
    EXPECT_EQ(Command_InstanceNumber(OBJECT_ALL), 3);
    EXPECT_EQ(Command_InstanceNumber(0), 2);
    EXPECT_EQ(Command_InstanceNumber(3), 1);
    EXPECT_EQ(Command_InstanceNumber(1), 1);
    EXPECT_EQ(Command_InstanceNumber(8), 0);
    EXPECT_EQ(Command_InstanceNumber(parent->i_id), 1);
    EXPECT_EQ(Command_InstanceNumber(gone->i_id), 0);
    EXPECT_EQ(Command_InstanceNumber(123456), 0);

    // Changed this step: counted for the new object while still in the old lists.
    Command_ChangeInstance(other, 2, false);
    EXPECT_EQ(Command_InstanceNumber(2), 1);
    // The changed instance is still found under object 1 as well, and gone is marked, so the 1
    // here is the same instance that was counted for object 2.
    EXPECT_EQ(Command_InstanceNumber(1), 1);
    // A child changed into its parent is counted once.
    CInstance* child = Make(3, 0, 0);
    Command_ChangeInstance(child, 0, false);
    EXPECT_EQ(Command_InstanceNumber(0), 3);
}

TEST_F(Commands, PlacementTestsAndSelectors)
{
    CInstance* me = Make(1, 0, 0);
    CInstance* plain = Make(0, 30, 0);
    CInstance* wall = Make(2, 60, 0);
    // At x 15 the box covers 15 to 24 and clears plain, which starts at 30. At 25 it would reach
    // 34 and overlap, and at 55 it would reach 64 and overlap the wall at 60.
    EXPECT_TRUE(Command_PlaceEmpty(me, 15, 0));
    EXPECT_FALSE(Command_PlaceEmpty(me, 25, 0));
    EXPECT_TRUE(Command_PlaceFree(me, 25, 0)); // object 0 is not solid
    EXPECT_FALSE(Command_PlaceFree(me, 55, 0));
    EXPECT_TRUE(Command_PlaceTest(me, 25, 0, false));
    EXPECT_EQ(me->i_x, 0.0f);

    EXPECT_EQ(Command_InstancePlace(me, 25, 0, OBJECT_ALL), plain);
    EXPECT_EQ(Command_InstancePlace(me, 25, 0, 0), plain);
    EXPECT_EQ(Command_InstancePlace(me, 25, 0, plain->i_id), plain);
    EXPECT_EQ(Command_InstancePlace(me, 25, 0, 2), nullptr);
    // Mind the argument order: the selector comes before the coordinates here, but after them in
    // Command_InstancePlace.
    EXPECT_TRUE(Command_PlaceMeeting(me, 2, 55, 5));
    EXPECT_FALSE(Command_PlaceMeeting(me, me->i_id, 0, 0)); // never itself
    EXPECT_EQ(me->i_x, 0.0f);

    // A child instance belongs to its parent's family; marked ones are passed over.
    CInstance* child = Make(3, 90, 0);
    EXPECT_EQ(Command_InstancePlace(me, 85, 0, 0), child);
    child->i_marked = true;
    EXPECT_EQ(Command_InstancePlace(me, 85, 0, 0), nullptr);

    // The last argument leaves out the calling instance. With true, even a selector that names its
    // own id finds nothing.
    EXPECT_EQ(Command_CollisionPoint(me, 5, 5, OBJECT_ALL, true, false), me);
    EXPECT_EQ(Command_CollisionPoint(me, 5, 5, OBJECT_ALL, true, true), nullptr);
    EXPECT_EQ(Command_CollisionPoint(me, 5, 5, me->i_id, true, true), nullptr);
    // The rectangle touches me, plain and wall. With me left out, plain is returned ahead of wall,
    // which was created later.
    EXPECT_EQ(Command_CollisionRectangle(me, 0, 0, 100, 5, OBJECT_ALL, true, true), plain);
    EXPECT_EQ(Command_CollisionEllipse(me, 50, 0, 70, 9, OBJECT_ALL, false, true), wall);
    // The line rises 25 over a width of 10, so at x 60 it is at y 7.5, inside the wall's left
    // side.
    EXPECT_EQ(Command_CollisionLine(me, 55, -5, 65, 20, 2, true, false), wall);
    EXPECT_EQ(Command_InstancePosition(65, 5, OBJECT_ALL), wall);
    EXPECT_TRUE(Command_PositionMeeting(35, 5, 0));
    EXPECT_FALSE(Command_PositionMeeting(45, 5, OBJECT_ALL));
}

TEST_F(Commands, NearestAndFurthest)
{
    CInstance* a = Make(0, 10, 0);
    CInstance* b = Make(0, -10, 0); // as near as a: the first found wins
    CInstance* c = Make(1, 50, 0);
    EXPECT_EQ(Command_InstanceNearest(0, 0, OBJECT_ALL), a);
    EXPECT_EQ(Command_InstanceNearest(0, 0, 0), a);
    EXPECT_EQ(Command_InstanceFurthest(0, 0, OBJECT_ALL), c);
    // The tie at distance 10 goes to the first found in this search as well.
    EXPECT_EQ(Command_InstanceFurthest(0, 0, 0), a);
    EXPECT_EQ(Command_InstanceNearest(0, 0, b->i_id), nullptr);
    // The nearest search gives up beyond a certain distance, which this point exceeds for all
    // three instances. The furthest search still finds one from the same point.
    EXPECT_EQ(Command_InstanceNearest(20000, 20000, OBJECT_ALL), nullptr);
    EXPECT_EQ(Command_InstanceFurthest(20000, 20000, 1), c);
}

TEST_F(Commands, SnapWrapAndMoveTowards)
{
    CInstance* a = Make(0, 15, 25);
    Command_MoveSnap(a, 10, 10); // 1.5 and 2.5: halves go to even
    EXPECT_EQ(a->i_x, 20.0f);
    EXPECT_EQ(a->i_y, 20.0f);
    // A grid size of 0 leaves that axis alone. For y, 20 / 7 is about 2.86 and rounds to 3, giving
    // 21.
    Command_MoveSnap(a, 0, 7);
    EXPECT_EQ(a->i_x, 20.0f);
    EXPECT_EQ(a->i_y, 21.0f);

    // Room 200 x 100, sprite 10 x 10 scaled twice across.
    a->SetImageXScale(2);
    a->SetPosition(-5, 105);
    a->SetHSpeed(-1);
    a->SetVSpeed(1);
    Command_Wrap(a, true, false);
    // The jump is the room size plus the scaled sprite size: 200 + 2 * 10 = 220 takes -5 to 215.
    // Vertically it is 100 + 10 = 110, which takes 105 to -5.
    EXPECT_EQ(a->i_x, 215.0f);
    EXPECT_EQ(a->i_y, 105.0f);
    Command_Wrap(a, false, true);
    EXPECT_EQ(a->i_y, -5.0f);
    a->SetHSpeed(1);
    Command_Wrap(a, true, true);
    EXPECT_EQ(a->i_x, -5.0f);

    // A moving instance aimed at its own position turns right.
    CInstance* m = Make(0, 10, 10);
    m->SetDirection(90);
    m->SetSpeed(3);
    Command_MoveTowardsPoint(m, 10, 10, 2);
    EXPECT_EQ(m->i_direction, 0.0f);
    EXPECT_FLOAT_EQ(m->i_hspeed, 2.0f);
    // A still instance keeps its old direction.
    CInstance* s = Make(0, 10, 10);
    s->SetDirection(90);
    Command_MoveTowardsPoint(s, 10, 10, 2);
    EXPECT_EQ(s->i_direction, 90.0f);
    EXPECT_FLOAT_EQ(s->i_vspeed, -2.0f);
    // The offset is (3, 4) with length 5, so a speed of 10 splits into 6 and 8. Positive vertical
    // speed points down.
    Command_MoveTowardsPoint(s, 13, 14, 10);
    EXPECT_FLOAT_EQ(s->i_hspeed, 6.0f);
    EXPECT_FLOAT_EQ(s->i_vspeed, 8.0f);
}

TEST_F(Commands, MoveContactAndMoveOutside)
{
    CInstance* a = Make(1, 0, 0);
    Make(2, 30, 0); // solid wall from 30
    // A negative limit selects the default of 1000 steps, as 0 does below. The walk ends at 20,
    // where the box covers 20 to 29 and touches the wall at 30.
    Command_MoveContact(a, 0, -1, false);
    EXPECT_EQ(a->i_x, 20.0f);
    a->SetPosition(0, 0);
    Command_MoveContact(a, 0, 2.5, false); // 2.5 rounds to 2 steps
    EXPECT_EQ(a->i_x, 2.0f);
    // Without anything in the way the walk stops after 1000 steps.
    a->SetPosition(0, 50);
    Command_MoveContact(a, 270, 0, true);
    EXPECT_EQ(a->i_y, 1050.0f);
    // Not free where it stands: nothing moves.
    a->SetPosition(25, 0);
    Command_MoveContact(a, 180, 0, false);
    EXPECT_EQ(a->i_x, 25.0f);

    EXPECT_TRUE(Command_MoveOutside(a, 180, 0, false));
    EXPECT_EQ(a->i_x, 20.0f);
    a->SetPosition(25, 0);
    // Three steps take it from 25 to 22, where it still overlaps the wall. The result is false,
    // but the instance keeps the distance it moved.
    EXPECT_FALSE(Command_MoveOutside(a, 180, 3, false));
    EXPECT_EQ(a->i_x, 22.0f);
    a->SetPosition(25, 0);
    EXPECT_TRUE(Command_MoveOutside(a, 0, 20, false)); // out through the wall's far side
    EXPECT_EQ(a->i_x, 40.0f);

    // Directions turn into radians with the single-precision pi: at 17 degrees
    // the double pi would give x 0.95630479.
    a->SetPosition(0, 200);
    Command_MoveContact(a, 17, 1, false);
    // The two values of pi give results one float step apart, so this has to be an exact
    // comparison; EXPECT_FLOAT_EQ would accept either.
    EXPECT_EQ(a->i_x, 0.9563047289848328f);
    EXPECT_EQ(a->i_y, 200.0f - 0.2923717200756073f);
}

TEST_F(Commands, BounceNegatesTheBlockedAxes)
{
    struct Case
    {
        float wallX, wallY;
        bool negH, negV;
    } cases[] = {
        {12, 0, true, false},  // wall to the right only
        {0, 12, false, true},  // wall below only
        {12, 12, true, true},  // only the diagonal is blocked
        {50, 50, false, false} // nothing in the way
    };
    // At speed 4 the box would cover 4 to 13 on a moved axis and so reach a wall at 12. With the
    // wall at (12, 12) neither axis alone touches it, only both together, and then both speeds are
    // negated.
    for (const Case& c : cases)
    {
        CInstance* a = Make(1, 0, 0);
        CInstance* wall = Make(2, c.wallX, c.wallY);
        a->SetHSpeed(4);
        a->SetVSpeed(4);
        Command_MoveBounce(a, false, false);
        EXPECT_EQ(a->i_hspeed, c.negH ? -4.0f : 4.0f) << c.wallX << "," << c.wallY;
        EXPECT_EQ(a->i_vspeed, c.negV ? -4.0f : 4.0f) << c.wallX << "," << c.wallY;
        // Marked instances are passed over, so each case meets only its own wall.
        Command_DestroyInstance(a);
        Command_DestroyInstance(wall);
    }
}

TEST_F(Commands, AdvancedBounceTurnsBackFromAWall)
{
    CInstance* a = Make(1, 0, 0);
    // Scaled to 300 high, the wall spans -100 to 199 and reaches far past the instance both ways,
    // so the bounce meets a flat side and no corner.
    Make(2, 10, -100)->SetImageYScale(30); // a tall wall touching the right side
    a->SetDirection(0);
    a->SetSpeed(4);
    Command_MoveBounce(a, true, false);
    EXPECT_FLOAT_EQ(a->i_direction, 180.0f);

    // Nothing in the way in either search: no change.
    CInstance* b = Make(1, 100, 50);
    b->SetDirection(30);
    b->SetSpeed(4);
    Command_MoveBounce(b, true, true);
    EXPECT_FLOAT_EQ(b->i_direction, 30.0f);

    // Standing in a wall: back to the previous position first.
    CInstance* c = Make(1, 15, 0);
    c->i_xprevious = 0;
    c->i_yprevious = 0;
    c->SetDirection(0);
    c->SetSpeed(4);
    // The first instance also stands at (0, 0), but it doesn't block: object 1 is not solid and
    // the last argument is false.
    Command_MoveBounce(c, true, false);
    EXPECT_EQ(c->i_x, 0.0f);
    EXPECT_FLOAT_EQ(c->i_direction, 180.0f);
}

TEST_F(Commands, SpriteChangeAndPositionDestroy)
{
    AddHandler(Object_Find(0), EVENT_DESTROY);
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(0, 5, 5);
    CInstance* c = Make(0, 50, 5);
    Command_SetSprite(a, 4);
    EXPECT_NE(LastError().find("Setting instance to non-existing sprite: 4"), std::string::npos);
    EXPECT_EQ(a->i_spriteindex, 0);
    // The point lies in both a (0 to 9) and b (5 to 14), and each runs its own destroy event.
    Command_PositionDestroy(7, 7);
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_TRUE(a->i_marked && b->i_marked);
    EXPECT_FALSE(c->i_marked);
}

namespace
{
class RoomCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Error_DisplayEnabled = false;
        Error_Reset();
        Room_Init();
        for (int i = 0; i < 3; ++i)
            Room_Add();
        std::vector<int32_t> order = {2, 0, 1};
        // The order is passed as raw bytes, but the count is in entries: 3, not 12.
        Room_SetOrder(reinterpret_cast<const uint8_t*>(order.data()), (int)order.size());
        g_RunState.requestCode = REQUEST_NONE;
        // A value other than 0 lets the test see that a room command resets it.
        g_RunState.transitionKind = 5;
    }
    void TearDown() override
    {
        Room_FreeAll();
        Error_Reset();
        Error_DisplayEnabled = true;
        g_RunState.requestCode = REQUEST_NONE;
        g_RunState.roomIndex = 0;
        g_RunState.transitionKind = 0;
        g_ExitCode = 0;
    }
};
} // namespace

TEST_F(RoomCommands, RequestsFollowTheRoomOrder)
{
    // Room 0 is in the middle of the order 2, 0, 1. Its next room is 1 and its previous one is 2,
    // where plain index arithmetic would give -1.
    g_RunState.roomIndex = 0;
    Command_NextRoom();
    EXPECT_EQ(g_RunState.requestCode, 1);
    EXPECT_EQ(g_RunState.transitionKind, 0);
    Command_PreviousRoom();
    EXPECT_EQ(g_RunState.requestCode, 2);
    Command_RestartRoom();
    EXPECT_EQ(g_RunState.requestCode, 0);
    EXPECT_FALSE(Error_FatalShown);
}

TEST_F(RoomCommands, MovingPastEitherEndIsFatal)
{
    // Room 1 is last and room 2 first in the order, although 2 is the highest index.
    struct Case
    {
        int room;
        void (*command)();
        const char* message;
    } cases[] = {
        {1, Command_NextRoom, "Moving to next room after the last room."},
        {2, Command_PreviousRoom, "Moving to previous room before the first room."},
    };
    for (const Case& c : cases)
    {
        // Cleared in every pass, so the fatal flag and the message can only come from the command
        // under test.
        Error_Reset();
        g_RunState.requestCode = REQUEST_NONE;
        g_RunState.roomIndex = c.room;
        c.command();
        EXPECT_EQ(g_RunState.requestCode, REQUEST_QUIT);
        EXPECT_TRUE(Error_FatalShown);
        EXPECT_NE(std::string(Error_Last ? Error_Last : "").find(c.message), std::string::npos);
    }
    Error_Reset();
    Command_GotoRoom(7, 0);
    EXPECT_EQ(g_RunState.requestCode, REQUEST_QUIT);
    EXPECT_NE(std::string(Error_Last ? Error_Last : "").find("Unexisting room number: 7"), std::string::npos);
}
