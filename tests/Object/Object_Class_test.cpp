// Objects: the handler search through parents, event lists, collision pairs,
// the object table's lookups.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

CEvent* AddHandler(CObject* o, int type, int sub)
{
    CEvent* e = o->GetOrCreateEvent(type, sub);
    e->m_pSource = ""; // present
    return e;
}

class ObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Object_Init();
        for (int i = 0; i < 6; ++i)
            Object_Add();
    }
    void TearDown() override
    {
        Object_FreeEventLists();
        Object_FreeAll();
    }
    static CObject* O(int i) { return Object_Find(i); }
    static void SetParent(int child, int parent)
    {
        O(child)->SetParentIndex(parent);
        O(child)->SetParentObject(O(parent));
    }
    static std::vector<int> List(int type, int sub)
    {
        const EventObjectList& l = g_EventObjectLists[type][sub];
        return std::vector<int>(l.objects, l.objects + l.count);
    }
};

TEST_F(ObjectTest, ChildWithoutHandlerRunsParentsWithParentAsOwner)
{
    SetParent(1, 0);
    CEvent* create = AddHandler(O(0), EVENT_CREATE, 0);
    int owner = -1;
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_CREATE, 0, &owner), create);
    EXPECT_EQ(owner, 0);
    // A handler of the child's own replaces it.
    CEvent* own = AddHandler(O(1), EVENT_CREATE, 0);
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_CREATE, 0, &owner), own);
    EXPECT_EQ(owner, 1);
    // An empty slot (no source text) is not a handler.
    O(2)->GetOrCreateEvent(EVENT_STEP, 2);
    EXPECT_EQ(Object_FindEvent(O(2), EVENT_STEP, 0, &owner), nullptr);
    EXPECT_EQ(Object_FindEvent(O(2), EVENT_STEP, 2, &owner), nullptr);
    EXPECT_EQ(owner, 2);
}

TEST_F(ObjectTest, CollisionHandlerForAnAncestorOfTheOther)
{
    // 2 (B) has parent 1 (P); 0 (A) has a handler for P; 3 (Q) is A's parent.
    SetParent(2, 1);
    SetParent(0, 3);
    CEvent* forP = AddHandler(O(0), EVENT_COLLISION, 1);
    int owner = -1;
    EXPECT_EQ(Object_FindEvent(O(0), EVENT_COLLISION, 2, &owner), forP);
    EXPECT_EQ(owner, 0);
    // The whole own chain is searched for B itself before B's ancestors.
    CEvent* parentForB = AddHandler(O(3), EVENT_COLLISION, 2);
    EXPECT_EQ(Object_FindEvent(O(0), EVENT_COLLISION, 2, &owner), parentForB);
    EXPECT_EQ(owner, 3);
    CEvent* ownForB = AddHandler(O(0), EVENT_COLLISION, 2);
    EXPECT_EQ(Object_FindEvent(O(0), EVENT_COLLISION, 2, &owner), ownForB);
    EXPECT_EQ(owner, 0);
    // No ancestor step for other event types.
    AddHandler(O(0), EVENT_ALARM, 1);
    EXPECT_EQ(Object_FindEvent(O(0), EVENT_ALARM, 2, &owner), nullptr);
}

TEST_F(ObjectTest, EventListsHoldObjectsWithOwnOrInheritedHandlers)
{
    SetParent(4, 2);
    AddHandler(O(2), EVENT_CREATE, 0);
    AddHandler(O(0), EVENT_STEP, 1);
    AddHandler(O(2), EVENT_ALARM, 11);
    AddHandler(O(1), EVENT_KEYBOARD, 128);
    AddHandler(O(1), EVENT_KEYBOARD, 129);
    AddHandler(O(1), EVENT_KEYPRESS, 200);
    AddHandler(O(3), EVENT_OTHER, 72);
    AddHandler(O(3), EVENT_DRAW, 0);
    AddHandler(O(3), EVENT_TRIGGER, 0);
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_CREATE, 0), (std::vector<int>{2, 4}));
    EXPECT_EQ(List(EVENT_STEP, 1), (std::vector<int>{0}));
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int>{}));
    EXPECT_EQ(List(EVENT_ALARM, 11), (std::vector<int>{2, 4}));
    EXPECT_EQ(List(EVENT_KEYBOARD, 128), (std::vector<int>{1}));
    // Keys above 128 are never listed, so no pass performs them.
    EXPECT_EQ(List(EVENT_KEYBOARD, 129), (std::vector<int>{}));
    EXPECT_EQ(List(EVENT_KEYPRESS, 200), (std::vector<int>{}));
    EXPECT_EQ(List(EVENT_OTHER, 72), (std::vector<int>{3}));
    EXPECT_EQ(List(EVENT_DRAW, 0), (std::vector<int>{3}));
    EXPECT_EQ(List(EVENT_TRIGGER, 0), (std::vector<int>{}));

    // Rebuilding after a change starts from empty lists.
    O(4)->SetParentIndex(-1);
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_CREATE, 0), (std::vector<int>{2}));
}

TEST_F(ObjectTest, CollisionPairsListEachUnorderedPairOnce)
{
    AddHandler(O(0), EVENT_COLLISION, 1);
    AddHandler(O(1), EVENT_COLLISION, 0);
    AddHandler(O(2), EVENT_COLLISION, 2);
    AddHandler(O(3), EVENT_COLLISION, 5);
    AddHandler(O(5), EVENT_COLLISION, 3);
    AddHandler(O(5), EVENT_COLLISION, 4);
    Object_Delete(4);
    Object_BuildEventLists();
    std::vector<std::vector<int>> pairs;
    for (int i = 0; i < g_CollisionPairs.count; ++i)
    {
        const CollisionPair& p = g_CollisionPairs.pairs[i];
        pairs.push_back({p.objectIndex, p.otherIndex});
        EXPECT_EQ(p.object, O(p.objectIndex));
        EXPECT_EQ(p.other, O(p.otherIndex));
    }
    EXPECT_EQ(pairs, (std::vector<std::vector<int>>{{0, 1}, {2, 2}, {3, 5}, {5, 4}}));
    // No per-event list serves collisions.
    EXPECT_EQ(List(EVENT_COLLISION, 1), (std::vector<int>{}));
}

TEST_F(ObjectTest, CachedHandlersFollowChangesOfEventsAndParents)
{
    int owner;
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_DESTROY, 0, &owner), nullptr);
    CEvent* e = AddHandler(O(0), EVENT_DESTROY, 0);
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_DESTROY, 0, &owner), nullptr);
    SetParent(1, 0);
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_DESTROY, 0, &owner), e);
    Object_Delete(0);
    EXPECT_EQ(Object_FindEvent(O(1), EVENT_DESTROY, 0, &owner), nullptr);
}

TEST_F(ObjectTest, HasEventAndDescendants)
{
    SetParent(2, 1);
    SetParent(1, 0);
    AddHandler(O(0), EVENT_DRAW, 0);
    AddHandler(O(0), EVENT_COLLISION, 1);
    EXPECT_TRUE(O(2)->HasEvent(EVENT_DRAW, 0));
    EXPECT_FALSE(O(3)->HasEvent(EVENT_DRAW, 0));
    EXPECT_FALSE(O(0)->HasEvent(EVENT_COLLISION, 2)); // no collision special case
    EXPECT_TRUE(O(2)->IsDescendantOf(0));
    EXPECT_TRUE(O(2)->IsDescendantOf(1));
    EXPECT_FALSE(O(2)->IsDescendantOf(2));
    EXPECT_FALSE(O(0)->IsDescendantOf(2));
}

// The answer is remembered, and asked again after any change of events or objects.
TEST_F(ObjectTest, AnyHasEventFollowsHandlersAndObjects)
{
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, 64));
    AddHandler(O(3), EVENT_DRAW, 64);
    EXPECT_TRUE(Object_AnyHasEvent(EVENT_DRAW, 64));
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, 65));
    // An empty slot is no handler; a slot past the remembered range is asked directly.
    O(2)->GetOrCreateEvent(EVENT_DRAW, 65);
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, 65));
    AddHandler(O(2), EVENT_OTHER, 300);
    EXPECT_TRUE(Object_AnyHasEvent(EVENT_OTHER, 300));
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, -1));
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_TYPE_COUNT, 0));
    // A deleted object's instances live on and still run its handlers.
    Object_Delete(3);
    EXPECT_TRUE(Object_AnyHasEvent(EVENT_DRAW, 64));
    Object_FreeAll();
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, 64));
}

TEST_F(ObjectTest, TableLookups)
{
    EXPECT_EQ(Object_Count(), 6);
    EXPECT_STREQ(Object_GetName(3), "__newobject3");
    EXPECT_STREQ(Object_GetName(6), "<undefined>");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");
    EXPECT_TRUE(Object_Exists(5));
    EXPECT_FALSE(Object_Exists(6));

    // Fill to 513 slots; same-named objects at 1 and 512: 512 is found first,
    // since it shares bucket 0 with 0 and the buckets are walked in order.
    while (Object_Count() < 513)
        Object_Add();
    EXPECT_EQ(Object_Add(), 513);
    EXPECT_STREQ(Object_GetName(513), "__newobject513");
    O(1)->SetName("twin");
    O(512)->SetName("twin");
    EXPECT_EQ(Object_FindByName("twin"), 512);
    EXPECT_EQ(Object_FindByName("Twin"), -1);
    O(512)->SetName("");
    EXPECT_EQ(O(512)->GetName(), nullptr);
    EXPECT_EQ(Object_FindByName("twin"), 1);

    EXPECT_TRUE(Object_Delete(513));
    EXPECT_FALSE(Object_Exists(513));
    EXPECT_EQ(Object_Count(), 514); // deleting keeps the count
    EXPECT_FALSE(Object_Delete(513));
}

TEST_F(ObjectTest, InstancesJoinOwnAndFamilyLists)
{
    SetParent(2, 1);
    SetParent(1, 0);
    CInstance* a = new CInstance(0, 0, 100001, 2, true);
    CInstance* b = new CInstance(0, 0, 100002, 1, true);
    EXPECT_EQ(O(2)->m_Instances.m_Count, 1);
    EXPECT_EQ(O(1)->m_Instances.m_Count, 1);
    EXPECT_EQ(O(0)->m_Instances.m_Count, 0);
    EXPECT_EQ(O(0)->m_InstancesRecursive.m_Count, 2);
    EXPECT_EQ(O(1)->m_InstancesRecursive.m_Count, 2);
    EXPECT_EQ(O(2)->m_InstancesRecursive.m_Count, 1);
    delete a;
    EXPECT_EQ(O(0)->m_InstancesRecursive.m_Count, 1);
    EXPECT_EQ(O(2)->m_Instances.m_Count, 0);

    // A parent change while instances live: leaving still finds every list.
    O(1)->SetParentIndex(3);
    O(1)->SetParentObject(O(3));
    delete b;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(O(i)->m_Instances.m_Count, 0) << i;
        EXPECT_EQ(O(i)->m_InstancesRecursive.m_Count, 0) << i;
    }
}

// Leaving unlinks the nodes kept at joining: lists stay whole in any order,
// through chains longer than the kept nodes and after an ancestor's lists
// were cleared (ASan catches a freed node touched again).
TEST_F(ObjectTest, InstancesLeaveInAnyOrder)
{
    Object_Add(); // a chain of seven: longer than the nodes an instance keeps
    for (int i = 1; i < 7; ++i)
        SetParent(i, i - 1);
    std::vector<CInstance*> live;
    for (int i = 0; i < 40; ++i)
        live.push_back(new CInstance(0, 0, 100001 + i, i % 7, true));
    auto check = [&](int ancestorsCleared) {
        for (int o = 0; o < 7; ++o)
        {
            int own = 0, family = 0;
            for (CInstance* inst : live)
            {
                own += inst->i_objindex == o;
                family += inst->i_objindex >= o;
            }
            EXPECT_EQ(O(o)->m_Instances.m_Count, o < ancestorsCleared ? 0 : own) << o;
            EXPECT_EQ(O(o)->m_InstancesRecursive.m_Count, o < ancestorsCleared ? 0 : family) << o;
            for (auto* n = O(o)->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
                EXPECT_GE(n->m_pObj->i_objindex, o);
        }
    };
    const int order[] = {17, 3, 39, 0, 22, 6, 13, 30, 8, 27};
    for (int id : order)
    {
        auto it = std::find_if(live.begin(), live.end(), [id](CInstance* x) { return x->i_id == 100001 + id; });
        delete *it;
        live.erase(it);
        check(0);
    }
    O(0)->ClearInstanceLists();
    O(1)->ClearInstanceLists();
    while (!live.empty())
    {
        delete live[live.size() / 2];
        live.erase(live.begin() + (long)(live.size() / 2));
        check(2);
    }
}

TEST_F(ObjectTest, DeletedObjectStaysSafeForItsInstances)
{
    SetParent(1, 0);
    CInstance* a = new CInstance(0, 0, 100001, 1, true);
    Object_Delete(1);
    EXPECT_EQ(Object_Find(1), nullptr);
    // The instance still refers to the record; leaving its lists is safe.
    EXPECT_NE(a->i_object, nullptr);
    delete a;
    EXPECT_EQ(O(0)->m_InstancesRecursive.m_Count, 0);
}

} // namespace
