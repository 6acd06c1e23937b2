// Instances: defaults, the id table, depth-ordered lists and pending changes,
// changing object, copying, freeing, the saved record and the diagnostic dump.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Physics.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "Object/Object_Sprite.h"
#include "Object/Object_Skeleton.h"
#include "Variable/Variable_List.h"
#include "support/Support_Buffer.h"
#include "support/Support_Console.h"
#include "Variable/Variable_Names.h"

#include <gtest/gtest.h>
#include <set>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Drives instances directly against the runtime's global tables, without running a game. Each test
// starts with four fresh objects and an empty room installed as Run_Room; Add links instances into
// that room's active list and Order reads the list back. Changes of depth and object wait in
// global pending lists until the matching apply function runs, so tests look at the state both
// before and after it. Those lists, the sprite slots and the object table outlive a test, which is
// why the teardown empties them. The later tests cover sprites, physics shapes, bounding boxes,
// the saved bytes and the text dump.
class InstanceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Object_Init();
        // Object indices 0 to 3 become valid; the tests address them through O() and by number.
        for (int i = 0; i < 4; ++i)
            Object_Add();
        m_room = new CRoom();
        Run_Room = m_room;
    }
    void TearDown() override
    {
        // Instances go first, while their room and objects still exist, because a freed instance
        // also leaves its object's instance list.
        m_room->m_Active.Clear(InstanceList::DELETE);
        m_room->m_Deactive.Clear(InstanceList::DELETE);
        Run_Room = nullptr;
        delete m_room;
        // Frees what is still in the id table. Instances made by Add are not entered there, so the
        // two ways of freeing do not overlap.
        Instance_DeleteAll();
        // The pending lists hold plain pointers, so an entry left by one test would be applied in
        // the next.
        PtrArray_Clear(&g_InstanceChangeObject);
        PtrArray_Clear(&g_InstanceChangeDepth);
        PtrArray_Clear(&g_InstanceChangeActivation);
        // Tests register sprites that are their own local variables; these are gone by now, so the
        // slots must not keep pointing at them.
        for (int i = 0; i < 8; ++i)
            Sprite_Set(i, nullptr);
        Object_FreeEventLists();
        Object_FreeAll();
    }
    static CObject* O(int i) { return Object_Find(i); }
    // A new instance in the room's active list at a depth.
    CInstance* Add(float depth, int object = 0)
    {
        // The last argument makes the instance join its object's instance list. It does not enter
        // the id table; tests that need that call Instance_AddToHash.
        CInstance* inst = new CInstance(0, 0, m_nextId++, object, true);
        // The constructor took the depth from the object, so it has to be replaced before the
        // insertion, which sorts by it.
        inst->i_depth = depth;
        m_room->m_Active.InsertByDepth(inst);
        return inst;
    }
    // Follows the forward links from the head, so a comparison with an expected vector checks both
    // membership and order.
    std::vector<CInstance*> Order() const
    {
        std::vector<CInstance*> v;
        for (CInstance* i = m_room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            v.push_back(i);
        return v;
    }
    CRoom* m_room = nullptr;
    int m_nextId = 100001;
};

// The object's fields must be set before the instance is constructed, since the constructor copies
// them once. The values differ from the usual defaults so that a field left uncopied shows up.
TEST_F(InstanceTest, DefaultsComeFromTheObject)
{
    CObject* o = O(2);
    o->m_depth = 7;
    o->m_maskIndex = 3;
    o->m_spriteIndex = 5;
    o->SetSolid(true);
    o->SetPersistent(true);
    o->SetVisible(false);
    // The constructor stamps the instance with the current pass counter. The counter is global, so
    // the test puts it back to 0 further down.
    g_EventPassCounter = 42;
    CInstance inst(10.5f, -4.0f, 100123, 2, true);
    EXPECT_EQ(inst.i_createcounter, 42);
    EXPECT_EQ(inst.i_id, 100123);
    EXPECT_EQ(inst.i_objindex, 2);
    EXPECT_EQ(inst.i_object, o);
    EXPECT_FLOAT_EQ(inst.i_depth, 7.0f);
    EXPECT_EQ(inst.i_maskindex, 3);
    EXPECT_EQ(inst.i_spriteindex, 5);
    EXPECT_TRUE(inst.i_solid);
    EXPECT_TRUE(inst.i_persistent);
    EXPECT_FALSE(inst.i_visible);
    EXPECT_TRUE(inst.i_bboxdirty);
    EXPECT_EQ(inst.i_x, 10.5f);
    EXPECT_EQ(inst.i_ystart, -4.0f);
    EXPECT_EQ(inst.i_xprevious, 10.5f);
    EXPECT_EQ(inst.i_imagespeed, 1.0f);
    EXPECT_EQ(inst.i_imagealpha, 1.0f);
    EXPECT_EQ(inst.i_imageblend, 0xFFFFFF);
    EXPECT_EQ(inst.i_gravitydir, 270.0f);
    EXPECT_EQ(inst.i_pathindex, -1);
    EXPECT_EQ(inst.i_pathscale, 1.0f);
    EXPECT_EQ(inst.i_timelineindex, -1);
    EXPECT_EQ(inst.i_timelinespeed, 1.0f);
    // An alarm that is not set holds -1, not 0.
    for (int t : inst.i_timer)
        EXPECT_EQ(t, -1);
    EXPECT_NE(inst.i_variables, nullptr);
    EXPECT_EQ(o->m_Instances.m_Count, 1);
    g_EventPassCounter = 0;

    // An absent object: no object, no list, no update from it.
    CInstance none(0, 0, 100124, -1, true);
    // The index reads 0 although -1 was passed, so i_objindex alone can't tell a missing object
    // from object 0; the null i_object does.
    EXPECT_EQ(none.i_objindex, 0);
    EXPECT_EQ(none.i_object, nullptr);
    EXPECT_EQ(O(0)->m_Instances.m_Count, 0);
}

// Valid alarm numbers are 0 to 11. A write outside them is dropped, and a read outside them gives
// -1, the same as an alarm that is not set.
TEST_F(InstanceTest, AlarmsOutsideTheTwelveAreIgnored)
{
    CInstance inst(0, 0, 1, 0, false);
    inst.SetAlarm(11, 5);
    inst.SetAlarm(12, 5);
    inst.SetAlarm(-1, 5);
    EXPECT_EQ(inst.GetAlarm(11), 5);
    EXPECT_EQ(inst.GetAlarm(12), -1);
    EXPECT_EQ(inst.GetAlarm(-1), -1);
}

// A new instance goes before the first member that is strictly deeper. With depths 0 and 10 in the
// list, another 0 passes the equal one and stops at 10, which gives a, c, b.
TEST_F(InstanceTest, InsertByDepthKeepsEqualDepthsInArrivalOrder)
{
    CInstance* a = Add(0);
    CInstance* b = Add(10);
    CInstance* c = Add(0);
    EXPECT_EQ(Order(), (std::vector<CInstance*>{a, c, b}));
    EXPECT_EQ(m_room->m_Active.m_Count, 3);

    // A depth change waits for the next list update.
    CInstance* d = Add(5);
    EXPECT_EQ(Order(), (std::vector<CInstance*>{a, c, d, b}));
    a->i_depth = 5;
    PtrArray_AddUnique(&g_InstanceChangeDepth, a);
    EXPECT_EQ(Order(), (std::vector<CInstance*>{a, c, d, b}));
    Instance_ApplyDepthChanges();
    // Applying the change takes a out and inserts it anew at depth 5: it passes d, which is also
    // 5, and stops before b at 10. An instance whose depth changes therefore ends up behind those
    // already at that depth.
    EXPECT_EQ(Order(), (std::vector<CInstance*>{c, d, a, b}));
    // i_sortdepth is the depth the list is ordered by. It follows i_depth only when the change is
    // applied, so the list stays sorted while changes wait.
    EXPECT_EQ(a->i_sortdepth, 5.0f);
    EXPECT_EQ(g_InstanceChangeDepth.count, 0);
    EXPECT_EQ(m_room->m_Active.m_Count, 4);
}

// Instances come from blocks of their own: each starts a cache line, no two
// live ones share memory across blocks, and a freed slot is given out again
// without touching the instances around it.
TEST_F(InstanceTest, InstanceMemoryIsHandedOutWholeAndReused)
{
    std::vector<CInstance*> made;
    for (int i = 0; i < 6000; ++i) // more than one block holds
        made.push_back(new CInstance((float)i, 0, 1, 0, false));
    // The set sorts the addresses, so overlap can be checked between neighbours alone.
    std::set<uintptr_t> starts;
    for (CInstance* inst : made)
    {
        EXPECT_EQ((uintptr_t)inst % 64, 0u);
        starts.insert((uintptr_t)inst);
    }
    ASSERT_EQ(starts.size(), made.size());
    uintptr_t previous = 0;
    for (uintptr_t start : starts)
    {
        // A previous value of 0 marks the first address, which has no neighbour before it.
        EXPECT_TRUE(previous == 0 || start - previous >= sizeof(CInstance));
        previous = start;
    }
    // Freeing every second instance leaves holes between live ones; the odd ones have to survive
    // both the freeing and the refilling.
    for (size_t i = 0; i < made.size(); i += 2)
        delete made[i];
    for (size_t i = 0; i < made.size(); i += 2)
    {
        made[i] = new CInstance(-1.0f, 0, 1, 0, false);
        // 3000 slots were freed and 3000 instances are made, so each new one must land on an
        // address seen before.
        EXPECT_EQ(starts.count((uintptr_t)made[i]), 1u);
    }
    // Each instance was created with its index as x, so a neighbour's write into an odd one would
    // show here.
    for (size_t i = 1; i < made.size(); i += 2)
        EXPECT_EQ(made[i]->i_x, (float)i);
    for (CInstance* inst : made)
        delete inst;
}

// Each insertion lands before the first member deeper than it, whether the
// list is walked or the instance goes last at once; members leaving the list
// in between, infinite and NaN depths included.
TEST_F(InstanceTest, InsertByDepthMatchesTheWalkFromTheFront)
{
    // A fixed seed makes every run use the same sequence, so a failing round can be repeated.
    std::mt19937 rng(99);
    // NaN stands last so that drawing from the first six entries leaves it out.
    const float depths[] = {0.0f, 3.0f, -2.0f, 7.5f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 100; ++round)
    {
        m_room->m_Active.Clear(InstanceList::DELETE);
        std::vector<CInstance*> model;
        const bool allowNaN = round % 3 == 0;
        for (int i = 0; i < 60; ++i)
        {
            if (!model.empty() && rng() % 4 == 0)
            {
                // One leaves: the last (often the deepest) half the time.
                size_t at = rng() % 2 ? model.size() - 1 : rng() % model.size();
                CInstance* gone = model[at];
                model.erase(model.begin() + (long)at);
                // DELETE also frees the instance, so the model has to drop its pointer as well.
                m_room->m_Active.Remove(gone, InstanceList::DELETE);
                continue;
            }
            const float d = depths[rng() % (allowNaN ? 7 : 6)];
            size_t at = 0;
            // Written as "not greater" on purpose: any comparison with NaN is false, so a NaN
            // member does not stop the walk and a NaN depth goes to the very end. Rewriting it as
            // <= would change both cases.
            while (at < model.size() && !(model[at]->i_sortdepth > d))
                ++at;
            CInstance* inst = Add(d);
            model.insert(model.begin() + (long)at, inst);
        }
        ASSERT_EQ(Order(), model) << "round " << round;
    }
}

// The batched re-sort gives exactly the order of one insertion per listed
// instance, in list order, including NaN depths and repeated changes.
TEST_F(InstanceTest, DepthChangesMatchOneByOneInsertion)
{
    std::mt19937 rng(1234);
    // 0.0 and -0.0 compare equal, so they must keep arrival order like any other tie. NaN is last
    // again, to be left out in three rounds of four.
    const float depths[] = {0.0f,
                            -0.0f,
                            1.0f,
                            2.0f,
                            -5.0f,
                            100.0f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 200; ++round)
    {
        m_room->m_Active.Clear(InstanceList::DELETE);
        int n = 1 + (int)(rng() % 40);
        bool allowNaN = round % 4 == 0;
        auto pick = [&]() { return depths[rng() % (allowNaN ? 8 : 7)]; };
        for (int i = 0; i < n; ++i)
            Add(pick());
        std::vector<CInstance*> model = Order();
        std::vector<CInstance*> listed;
        // Anything from no change up to n picks; the same instance can be picked more than once.
        int k = (int)(rng() % (n + 1));
        for (int i = 0; i < k; ++i)
        {
            CInstance* inst = model[rng() % model.size()];
            inst->i_depth = pick();
            // PtrArray_AddUnique returns the entry's index. A new entry gets the old count, which
            // equals listed.size(); a repeated one gets its earlier, smaller index. So listed
            // mirrors the pending list: each instance once, at its first place, with its latest
            // depth.
            if (PtrArray_AddUnique(&g_InstanceChangeDepth, inst) == (int)listed.size())
                listed.push_back(inst);
        }
        // Model: unlink every listed one, then insert each before the first
        // member whose sort depth is greater than its depth.
        struct Entry
        {
            CInstance* inst;
            // Held apart from the instance because a listed instance's i_sortdepth is still the
            // old one until the changes are applied.
            float sortDepth;
        };
        std::vector<Entry> entries;
        for (CInstance* inst : model)
            if (std::find(listed.begin(), listed.end(), inst) == listed.end())
                entries.push_back({inst, inst->i_sortdepth});
        // The order of this loop decides ties: if X is already at 5 and A, then B, are listed with
        // depth 5, the result is X, A, B.
        for (CInstance* inst : listed)
        {
            size_t at = 0;
            while (at < entries.size() && !(entries[at].sortDepth > inst->i_depth))
                ++at;
            entries.insert(entries.begin() + (long)at, Entry{inst, inst->i_depth});
        }
        model.clear();
        for (const Entry& e : entries)
            model.push_back(e.inst);
        Instance_ApplyDepthChanges();
        ASSERT_EQ(Order(), model) << "round " << round;
        // NaN is not equal to itself, so a NaN depth has to be let through separately.
        for (CInstance* inst : listed)
            EXPECT_TRUE(inst->i_sortdepth == inst->i_depth || std::isnan(inst->i_depth));
    }
}

// An instance can change object several times before the lists are updated. i_prevobject keeps the
// object whose list still holds it, here object 0, so the update can take it out of the right
// list.
TEST_F(InstanceTest, ChangeObjectTwiceMovesStraightToTheLast)
{
    O(1)->m_depth = 3;
    O(2)->m_depth = -2;
    CInstance* other = Add(0);
    CInstance* inst = Add(0, 0);
    EXPECT_EQ(Order(), (std::vector<CInstance*>{other, inst}));
    inst->ChangeObject(1);
    inst->ChangeObject(2);
    EXPECT_EQ(inst->i_prevobject, O(0));
    EXPECT_EQ(inst->i_objindex, 2);
    EXPECT_EQ(inst->i_depth, -2.0f);
    // Lists are untouched until the update.
    EXPECT_EQ(O(0)->m_Instances.m_Count, 2);
    EXPECT_EQ(O(2)->m_Instances.m_Count, 0);
    // Two changes make one pending entry; the instance goes from object 0 to object 2 and object
    // 1's list stays empty.
    EXPECT_EQ(g_InstanceChangeObject.count, 1);
    Instance_ApplyObjectChanges();
    EXPECT_EQ(inst->i_prevobject, nullptr);
    EXPECT_EQ(O(0)->m_Instances.m_Count, 1);
    EXPECT_EQ(O(1)->m_Instances.m_Count, 0);
    EXPECT_EQ(O(2)->m_Instances.m_Count, 1);
    // The update also re-sorts the room list: the instance took depth -2 from object 2 and now
    // stands before other at 0. Applying depth changes afterwards must not move it again.
    EXPECT_EQ(Order(), (std::vector<CInstance*>{inst, other}));
    Instance_ApplyDepthChanges();
    EXPECT_EQ(Order(), (std::vector<CInstance*>{inst, other}));
}

TEST_F(InstanceTest, SetSpriteResetsAnImageIndexPastTheFrames)
{
    CSprite four;
    four.m_numb = 4;
    Sprite_Set(1, &four);
    struct Case
    {
        int sprite;
        float before, after;
    };
    // With no sprite there are 0 frames: only an index of -1 or less stays.
    const Case cases[] = {{1, 3.9f, 3.9f}, {1, 4.0f, 0.0f},  {1, -0.5f, -0.5f}, {1, -3.0f, -3.0f},
                          {7, 0.5f, 0.0f}, {7, -0.5f, 0.0f}, {7, -1.0f, -1.0f}};
    for (const Case& c : cases)
    {
        CInstance inst(0, 0, 1, 0, false);
        inst.i_imageindex = c.before;
        // Cleared first, so that the check below proves SetSprite marks the box as out of date.
        inst.i_bboxdirty = false;
        inst.SetSprite(c.sprite);
        EXPECT_EQ(inst.i_imageindex, c.after) << c.sprite << " " << c.before;
        EXPECT_TRUE(inst.i_bboxdirty);
        // Slot 7 holds no sprite, and an instance with such an index reports 0 images.
        EXPECT_EQ(inst.GetImageNumber(), c.sprite == 1 ? 4 : 0);
    }
}

// The image number is the animation's length in seconds times the room speed, not the sprite's own
// frame count of 1: 2.0 at speed 30 gives 60, and at 45 gives 90.
TEST_F(InstanceTest, SkeletonSpritesGiveFramesFromTheAnimation)
{
    // Declared before the sprite that points to it, so it is destroyed after that sprite.
    CSkeletonSprite data(2.0f);
    CSprite skeleton;
    skeleton.m_kind = 2;
    skeleton.m_numb = 1;
    skeleton.m_pSkeleton = &data;
    Sprite_Set(3, &skeleton);
    CInstance inst(0, 0, 1, 0, false);
    inst.SetSprite(3);
    ASSERT_NE(inst.i_skeleton, nullptr);
    m_room->m_speed = 30;
    EXPECT_EQ(inst.GetImageNumber(), 60);
    Run_Room = nullptr;
    EXPECT_EQ(inst.GetImageNumber(), 60); // 30 without a room
    Run_Room = m_room;
    m_room->m_speed = 45;
    EXPECT_EQ(inst.GetImageNumber(), 90);

    CInstance copy(0, 0, 2, 0, false);
    copy.CopyFrom(&inst, false);
    ASSERT_NE(copy.i_skeleton, nullptr);
    // The copy gets a skeleton object of its own, but both refer to the same underlying animation
    // data.
    EXPECT_NE(copy.i_skeleton, inst.i_skeleton);
    EXPECT_EQ(copy.i_skeleton->SkeletonData(), &data);
}

// 5000 entries make the table grow, and the lookups afterwards show that nothing was lost on the
// way.
TEST_F(InstanceTest, IdTableFindsTheEarliestAndGrows)
{
    std::vector<CInstance*> made;
    for (int i = 0; i < 5000; ++i)
    {
        made.push_back(new CInstance(0, 0, 100000 + i * 7, 0, false));
        Instance_AddToHash(made.back());
    }
    EXPECT_EQ(Instance_HashCount(), 5000);
    for (int i = 0; i < 5000; i += 97)
        EXPECT_EQ(Instance_Find(100000 + i * 7), made[(size_t)i]);
    EXPECT_EQ(Instance_Find(100001), nullptr);

    // The same id as made[1], since 100000 + 1 * 7 is 100007. Both may be in the table; a lookup
    // gives the one added first, and removing that one uncovers the other.
    CInstance* twin = new CInstance(0, 0, 100007, 0, false);
    Instance_AddToHash(twin);
    EXPECT_EQ(Instance_Find(100007), made[1]);
    Instance_RemoveFromHash(made[1]);
    EXPECT_EQ(Instance_Find(100007), twin);

    // With true the table entry moves to the new id, so the old id no longer finds the instance.
    twin->SetId(5, true);
    EXPECT_EQ(Instance_Find(5), twin);
    EXPECT_EQ(Instance_Find(100007), nullptr);
    // With false only the instance's own field changes. The table still files it under 100014, so
    // a lookup by the new id fails and one by the old id succeeds.
    made[2]->SetId(6, false);
    EXPECT_EQ(Instance_Find(6), nullptr);
    EXPECT_EQ(Instance_Find(100014), made[2]);

    delete made[1]; // not in the table any more
    // Frees every instance still in the table, twin included, so the pointers in made must not be
    // used after this.
    Instance_DeleteAll();
    EXPECT_EQ(Instance_HashCount(), 0);
    EXPECT_EQ(Instance_Find(100000), nullptr);
}

// Whenever an instance is freed it leaves every pending list, so applying
// them afterwards touches no freed memory.
TEST_F(InstanceTest, FreedInstancesLeaveEveryPendingList)
{
    CInstance* keep = Add(0);
    std::vector<CInstance*> doomed;
    for (int i = 0; i < 40; ++i)
        doomed.push_back(Add((float)i));
    // Each doomed instance is put in all three pending lists, while keep is put only in the depth
    // list, so the counts below show exactly whose entries went.
    for (CInstance* inst : doomed)
    {
        inst->i_depth = -inst->i_depth;
        PtrArray_AddUnique(&g_InstanceChangeDepth, inst);
        inst->ChangeObject(1);
        inst->i_deactivated = true;
        PtrArray_AddUnique(&g_InstanceChangeActivation, inst);
    }
    keep->i_depth = 100;
    PtrArray_AddUnique(&g_InstanceChangeDepth, keep);
    for (CInstance* inst : doomed)
        m_room->m_Active.Remove(inst, InstanceList::DELETE);
    EXPECT_EQ(g_InstanceChangeObject.count, 0);
    EXPECT_EQ(g_InstanceChangeDepth.count, 1);
    EXPECT_EQ(g_InstanceChangeActivation.count, 0);
    Instance_ApplyObjectChanges();
    Instance_ApplyDepthChanges();
    EXPECT_EQ(Order(), (std::vector<CInstance*>{keep}));
    // The object change was still waiting when the instances were freed, so object 1 never
    // received them; they left object 0's list, where only keep remains.
    EXPECT_EQ(O(1)->m_Instances.m_Count, 0);
    EXPECT_EQ(O(0)->m_Instances.m_Count, 1);
}

// The pending depth list is global and can name an instance held by another room. Applying it must
// neither pull that instance into the running room nor take it out of its own.
TEST_F(InstanceTest, DepthChangeOfAnInstanceOutsideTheRunningRoomIsLeftAlone)
{
    CRoom kept;
    CInstance* elsewhere = new CInstance(0, 0, 1, 0, true);
    kept.m_Active.InsertByDepth(elsewhere);
    CInstance* here = Add(0);
    elsewhere->i_depth = -1;
    PtrArray_AddUnique(&g_InstanceChangeDepth, elsewhere);
    Instance_ApplyDepthChanges();
    EXPECT_EQ(Order(), (std::vector<CInstance*>{here}));
    EXPECT_EQ(kept.m_Active.m_pFirst, elsewhere);
    // This room is a local that the teardown does not know, so its instance has to be freed here.
    kept.m_Active.Clear(InstanceList::DELETE);
}

TEST_F(InstanceTest, CopyFromCopiesStateButNotThePathStartOrLinks)
{
    CInstance* src = Add(4, 1);
    src->i_id = 100777;
    src->i_x = 12;
    src->i_speed = 3;
    src->i_timer[4] = 9;
    src->i_pathindex = 2;
    src->i_pathend = 3;
    src->i_pathxstart = 50;
    // These marks are set on the source so that the checks below show they don't carry over,
    // whereas the timeline's running state does.
    src->i_destroyrun = true;
    src->i_created = true;
    src->i_timelinerunning = true;
    SValue v;
    Value_SetReal(&v, 2.5);
    src->i_variables->SetValue(100001, ARRAY_INDEX_NONE, &v);

    // Starts out in object 0's list. Copying from an instance of object 1 has to move it, which
    // leaves object 0 with no instances and object 1 with two, the source and the copy.
    CInstance copy(0, 0, 0, 0, true);
    copy.i_carriedover = true;
    copy.CopyFrom(src, true);
    EXPECT_EQ(copy.i_id, 100777);
    EXPECT_EQ(copy.i_x, 12.0f);
    EXPECT_EQ(copy.i_speed, 3.0f);
    EXPECT_EQ(copy.i_depth, 4.0f);
    EXPECT_EQ(copy.i_timer[4], 9);
    EXPECT_EQ(copy.i_pathindex, 2);
    EXPECT_EQ(copy.i_pathend, 3);
    EXPECT_EQ(copy.i_pathxstart, 0.0f);
    EXPECT_FALSE(copy.i_destroyrun);
    EXPECT_FALSE(copy.i_created);
    EXPECT_FALSE(copy.i_carriedover);
    EXPECT_TRUE(copy.i_timelinerunning);
    EXPECT_EQ(copy.i_object, O(1));
    // The source is linked into the room's list, but the copy belongs to no room list until
    // someone inserts it.
    EXPECT_EQ(copy.i_list, nullptr);
    EXPECT_EQ(O(0)->m_Instances.m_Count, 0);
    EXPECT_EQ(O(1)->m_Instances.m_Count, 2);
    SValue got;
    Value_SetReal(&got, 0);
    ASSERT_TRUE(copy.i_variables->GetValue(100001, ARRAY_INDEX_NONE, &got));
    EXPECT_EQ(got.val, 2.5);
    // The copy has its own variable list holding the same values, so each instance can free its
    // list independently.
    EXPECT_NE(copy.i_variables, src->i_variables);
}

// Needs an instance whose Box2D body exists and has at least one fixture; callers assert the body
// before calling.
const b2Shape* FirstShape(CInstance& inst)
{
    return static_cast<CPhysicsObjectB2*>(inst.i_physicsbody)->m_body->GetFixtureList()->GetShape();
}

TEST_F(InstanceTest, CirclePhysicsBodyScalesWithEqualImageScales)
{
    CSprite sprite;
    sprite.m_numb = 1;
    Sprite_Set(0, &sprite);
    // The first argument is the world scale, 0.1 metres per pixel, which turns the radius of 16
    // below into 1.6.
    m_room->m_pPhysicsWorld = new CPhysicsWorldB2(0.1f, 30);
    CObject* o = O(1);
    o->m_spriteIndex = 0;
    o->m_physicsObject = true;
    o->m_physicsShape = 0;
    o->m_physicsShapePointCount = 2;
    // Allocated with the runtime's own allocator because ZK_REALLOC resizes this block further
    // down.
    o->m_pPhysicsShapePoints = static_cast<float*>(ZK_ALLOC(sizeof(float) * 4));
    // For a circle the radius is the x of the second point, so two points, or four floats, are
    // needed.
    o->m_pPhysicsShapePoints[2] = 16.0f;

    struct Case
    {
        float xs, ys, radius;
    };
    // The size of the scale counts, not its sign: 16 * 2 * 0.1 is 3.2 for both 2 and -2. Unequal
    // scales can't give a circle, so 2 by 3 keeps the unscaled 1.6.
    const Case cases[] = {{1, 1, 1.6f}, {2, 2, 3.2f}, {-2, -2, 3.2f}, {2, 3, 1.6f}};
    for (const Case& c : cases)
    {
        CInstance inst(0, 0, 1, 1, false);
        inst.i_imagescalex = c.xs;
        inst.i_imagescaley = c.ys;
        inst.CreatePhysicsBody(m_room);
        ASSERT_NE(inst.i_physicsbody, nullptr);
        EXPECT_NEAR(FirstShape(inst)->m_radius, c.radius, 1e-5) << c.xs << " " << c.ys;
    }

    // Too few shape points: the message, no read past the points.
    o->m_physicsShapePointCount = 1;
    // The block shrinks along with the count, so the radius entry now lies outside the allocation.
    // The body is still made, with radius 0.
    o->m_pPhysicsShapePoints = static_cast<float*>(ZK_REALLOC(o->m_pPhysicsShapePoints, sizeof(float) * 2));
    CInstance corrupt(0, 0, 1, 1, false);
    corrupt.CreatePhysicsBody(m_room);
    ASSERT_NE(corrupt.i_physicsbody, nullptr);
    EXPECT_EQ(FirstShape(corrupt)->m_radius, 0.0f);

    // Polygons: points scaled, reversed when the scales have opposite signs.
    o->m_physicsShape = 1;
    o->m_physicsShapePointCount = 3;
    o->m_pPhysicsShapePoints = static_cast<float*>(ZK_REALLOC(o->m_pPhysicsShapePoints, sizeof(float) * 6));
    const float pts[6] = {0, 0, 10, 0, 0, 20};
    std::memcpy(o->m_pPhysicsShapePoints, pts, sizeof(pts));
    CInstance poly(0, 0, 1, 1, false);
    // Mirroring one axis turns the winding of the points around, which is why their order has to
    // be reversed as well. The point (10, 0) becomes (-1, 0) and (0, 20) becomes (0, 2) after
    // scaling by 0.1.
    poly.i_imagescalex = -1;
    poly.CreatePhysicsBody(m_room);
    ASSERT_NE(poly.i_physicsbody, nullptr);
    // The reversed order is clockwise on screen, so the polygon is accepted.
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(FirstShape(poly));
    ASSERT_EQ(shape->m_count, 3);
    // A set, because Box2D may start the polygon at a different vertex; only the corners matter
    // here. Rounding to five decimals lets floats be compared exactly.
    std::set<std::pair<float, float>> got;
    for (int i = 0; i < 3; ++i)
        got.insert({std::round(shape->m_vertices[i].x * 1e5f) / 1e5f,
                    std::round(shape->m_vertices[i].y * 1e5f) / 1e5f});
    EXPECT_EQ(got, (std::set<std::pair<float, float>>{{0.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 2.0f}}));
}

// The box includes its last pixel. At scale 1 it runs from 100 - 16 = 84 to 84 + 31 = 115. Scale 2
// gives 100 - 32 = 68 to 100 + 32 - 1 = 131, and mirroring around the central origin gives the
// same box as scale 1.
TEST_F(InstanceTest, BoundingBoxFromTheMaskSprite)
{
    CSprite s;
    s.m_numb = 1;
    s.m_bboxLeft = 0;
    s.m_bboxTop = 0;
    s.m_bboxRight = 31;
    s.m_bboxBottom = 31;
    s.m_xorigin = 16;
    s.m_yorigin = 16;
    Sprite_Set(2, &s);
    CInstance inst(100, 100, 1, 0, false);
    inst.i_spriteindex = 2;
    struct Case
    {
        float xs;
        int l, r;
    };
    const Case cases[] = {{1, 84, 115}, {-1, 84, 115}, {2, 68, 131}};
    for (const Case& c : cases)
    {
        inst.i_imagescalex = c.xs;
        inst.Compute_BoundingBox();
        EXPECT_EQ(inst.i_bbox[CInstance::BBOX_LEFT], c.l) << c.xs;
        EXPECT_EQ(inst.i_bbox[CInstance::BBOX_RIGHT], c.r) << c.xs;
        EXPECT_EQ(inst.i_bbox[CInstance::BBOX_TOP], 84);
        EXPECT_EQ(inst.i_bbox[CInstance::BBOX_BOTTOM], 115);
        EXPECT_FALSE(inst.i_bboxdirty);
    }
    // Without a sprite the box is the position itself, cut toward zero: -3.2 gives -3, where
    // rounding down would give -4.
    CInstance bare(10.7f, -3.2f, 2, 0, false);
    bare.Compute_BoundingBox();
    EXPECT_EQ(bare.i_bbox[CInstance::BBOX_LEFT], 10);
    EXPECT_EQ(bare.i_bbox[CInstance::BBOX_RIGHT], 10);
    EXPECT_EQ(bare.i_bbox[CInstance::BBOX_TOP], -3);
    EXPECT_EQ(bare.i_bbox[CInstance::BBOX_BOTTOM], -3);
}

// ---- the saved record ----

void PutU32(std::vector<unsigned char>& v, uint32_t x)
{
    // Lowest byte first, whatever the machine's own byte order: 0x123456 becomes 56 34 12 00.
    for (int i = 0; i < 4; ++i)
        v.push_back((uint8_t)(x >> (8 * i)));
}
void PutS32(std::vector<unsigned char>& v, int32_t x)
{
    PutU32(v, (uint32_t)x);
}
void PutF32(std::vector<unsigned char>& v, float f)
{
    // Copies the bit pattern of the float; a cast would convert the value instead.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(v, u);
}

// Fixes the record byte by byte, so any change in the order, width or number of fields fails here.
// Most fields get values unlike their defaults to make a swapped pair visible.
TEST_F(InstanceTest, SavedRecordBytes)
{
    CInstance* inst = new CInstance(1.5f, 2.5f, 100009, 3, true);
    inst->i_spriteindex = 4;
    inst->i_imageindex = 0.25f;
    inst->i_imageblend = 0x123456;
    inst->i_maskindex = 2;
    inst->i_depth = -7;
    inst->i_direction = 90;
    inst->i_speed = 2;
    inst->i_vspeed = -2;
    inst->i_timer[0] = 5;
    inst->i_timer[11] = 3;
    inst->i_visible = true;
    inst->i_persistent = true;
    inst->i_pathindex = 1;
    inst->i_pathscale = 2;
    inst->i_pathxstart = 8;
    inst->i_timelineindex = 0;
    inst->i_timelinespeed = 0.5f;
    inst->i_timelineloop = true;
    inst->i_outside = true;

    std::vector<unsigned char> want;
    PutS32(want, 100009);
    // The deactivated mark, at byte 4 just after the id; the test below sets it there.
    PutS32(want, 0);
    PutS32(want, 3);
    PutS32(want, 4);
    for (float f : {0.25f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f})
        PutF32(want, f);
    PutU32(want, 0x123456);
    PutS32(want, 2);
    PutF32(want, -7);
    PutS32(want, 0); // precise: no sprite
    // The position appears three times, as current, start and previous position, since the
    // instance has not moved since it was created.
    for (float f : {1.5f, 2.5f, 1.5f, 2.5f, 1.5f, 2.5f, 90.0f, 2.0f, 0.0f, 270.0f, 0.0f, 0.0f, -2.0f})
        PutF32(want, f);
    // Box brought up to date: no mask sprite, so the truncated position.
    for (int b : {1, 1, 2, 2})
        PutS32(want, b);
    // Visible and persistent are the two that were set above; solid keeps the object's default.
    for (int b : {1, 0, 1})
        PutS32(want, b);
    for (int t = 0; t < 12; ++t)
        PutS32(want, t == 0 ? 5 : t == 11 ? 3 : -1);
    PutS32(want, 0);
    PutS32(want, 1);
    for (float f : {0.0f, 0.0f, 0.0f, 2.0f, 0.0f})
        PutF32(want, f);
    PutS32(want, 0);
    PutF32(want, 8);
    PutF32(want, 0);
    PutS32(want, 0);
    for (float f : {0.0f, 0.0f, 0.5f})
        PutF32(want, f);
    for (int b : {0, 1, 1})
        PutS32(want, b);
    PutS32(want, 0); // no variables

    TestBuffer buffer;
    // The box is out of date at this point, so saving has to compute it first; that is also why
    // the mark is clear afterwards.
    Instance_Save(inst, &buffer);
    EXPECT_EQ(buffer.Bytes(), want);
    EXPECT_FALSE(inst->i_bboxdirty);

    // Read back into a fresh instance that joins its object's lists.
    TestBuffer in;
    in.SetBytes(buffer.Bytes());
    CInstance* loaded = new CInstance(0, 0, 0, 0, false);
    Instance_Load(loaded, &in, true);
    EXPECT_EQ(loaded->i_id, 100009);
    EXPECT_EQ(loaded->i_object, O(3));
    // Two because inst is still alive and in the same list as the loaded one.
    EXPECT_EQ(O(3)->m_Instances.m_Count, 2);
    EXPECT_EQ(loaded->i_spriteindex, 4);
    EXPECT_EQ(loaded->i_depth, -7.0f);
    EXPECT_EQ(loaded->i_timer[11], 3);
    EXPECT_EQ(loaded->i_pathxstart, 8.0f);
    EXPECT_TRUE(loaded->i_timelineloop);
    EXPECT_TRUE(loaded->i_outside);
    EXPECT_EQ(loaded->i_bbox[CInstance::BBOX_BOTTOM], 2);
    TestBuffer again;
    // Saving the loaded instance again must give the same bytes, which covers the fields not
    // checked one by one above.
    Instance_Save(loaded, &again);
    EXPECT_EQ(again.Bytes(), want);
    delete loaded;

    // A deactivated record joins no object list.
    std::vector<unsigned char> deactivated = want;
    deactivated[4] = 1;
    TestBuffer in2;
    in2.SetBytes(deactivated);
    CInstance* off = new CInstance(0, 0, 0, 0, false);
    Instance_Load(off, &in2, true);
    EXPECT_TRUE(off->i_deactivated);
    EXPECT_EQ(off->i_object, O(3));
    EXPECT_EQ(O(3)->m_Instances.m_Count, 1);
    delete off;

    // A truncated record reads what is there and never fails unsafely.
    std::vector<unsigned char> cut(want.begin(), want.begin() + 37);
    TestBuffer in3;
    in3.SetBytes(cut);
    CInstance* partial = new CInstance(0, 0, 0, 0, false);
    Instance_Load(partial, &in3, true);
    EXPECT_EQ(partial->i_id, 100009);
    delete partial;
    delete inst;
}

} // namespace

TEST_F(InstanceTest, DumpLabelsEveryFieldThenTheVariables)
{
    CInstance inst(10.5f, -2, 100123, 1, false);
    // Four different values, so that a label printed with the wrong side's value is noticed; the
    // dump lists left, right, top, bottom.
    inst.i_bbox[CInstance::BBOX_LEFT] = 1;
    inst.i_bbox[CInstance::BBOX_TOP] = 2;
    inst.i_bbox[CInstance::BBOX_RIGHT] = 3;
    inst.i_bbox[CInstance::BBOX_BOTTOM] = 4;
    inst.i_timer[11] = 7;
    inst.i_timelinerunning = true;
    SValue v;
    Value_SetReal(&v, 2.5);
    const int id = Variable_AddUserName("dumped_value");
    inst.i_variables->SetValue(id, ARRAY_INDEX_NONE, &v);
    CaptureConsole c;
    inst.Dump(&c);
    const std::string& t = c.text;
    // rfind with position 0 can only match at the very start, so this checks that the text begins
    // with these lines.
    EXPECT_EQ(t.rfind("i_id                   = 100123\n"
                      "i_spriteindex          = -1(<undefined>)\n"
                      "i_imageindex           = 0.000000\n",
                      0),
              0u)
        << t;
    // Fragments that span several lines also fix the order of those lines. The one ending in the
    // first timer's label leaves its value open.
    for (const char* line :
         {"i_x                    = 10.500000\ni_y                    = -2.000000\n",
          "i_bbox.left            = 1\ni_bbox.right           = 3\ni_bbox.top             = 2\n"
          "i_bbox.bottom          = 4\n",
          "i_objindex             = 1\ni_timer[0]           = ", "i_timer[11]           = 7\ni_marked               = 0\n",
          "i_timelinerunning\t     = 1\ni_timelineloop         = 0\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    const std::string last = "dumped_value(" + std::to_string(id) + ") = ";
    // Variables follow directly after the last built-in field, each as its name with the id in
    // brackets.
    EXPECT_NE(t.find("i_timelineloop         = 0\n" + last), std::string::npos) << t;
    // The total line count catches a field that is added or lost between the fragments checked
    // above.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 62) << t;
}
