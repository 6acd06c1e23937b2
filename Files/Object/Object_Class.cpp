/*
 * Holds the table of object records and answers which event handler a record runs for a type and
 * sub. A record names its parent twice: by index, which the handler searches follow, and by
 * pointer, which the instance lists follow; Object_LinkParents derives the pointers from the
 * indices. Handler answers are cached, and Object_InvalidateEventCache drops them whenever
 * records, events or parents change here. Instances join the list of their object and the family
 * lists of its ancestors, with a parent generation telling whether the list nodes they remember
 * still hold. The per-event object lists and collision pairs are snapshots: they change when
 * Object_BuildEventLists or its helpers run again.
 */
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Load.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

bool g_ObjectMarker = false;
// Upper bound for loops over indices, not the number of live records: Object_Delete leaves it
// unchanged, so such loops skip indices that Object_Find no longer knows.
int g_ObjectNumber = 0;
CHash<CObject>* g_ObjectHash = nullptr;
// Indices, in rising order, of the objects that have a handler of their own or an inherited one
// for a type and sub. Collisions go into g_CollisionPairs instead.
EventObjectList g_EventObjectLists[EVENT_TYPE_COUNT][256];
CollisionPairList g_CollisionPairs;

namespace
{
constexpr int kObjectBuckets = 512;

// Raised whenever a parent-object reference changes, so instance lists know
// whether the ancestors an instance joined are still its ancestors.
uint32_t g_parentGeneration = 0;

// Objects removed by Object_Delete while instances may still refer to them.
// They stay alive (out of the table) until Object_FreeAll.
std::vector<CObject*> g_deletedObjects;

// ---------------------------------------------------------------------------
// Resolved-handler cache: (record, type, sub) -> (event, owner). Filled by
// Object_FindEvent and emptied whenever objects, events or parents change.
struct HandlerSlot
{
    const CObject* record; // null: empty slot
    int type;
    int sub;
    // Null is an answer too: the search ran and found no handler, so it need not run again.
    CEvent* event;
    int owner;
};
HandlerSlot* g_cache = nullptr;
uint32_t g_cacheCapacity = 0; // power of two, 0 before first use
// Stays at half the capacity or less, so a probe always meets an empty slot.
uint32_t g_cacheCount = 0;

inline uint32_t HashKey(const CObject* record, int type, int sub)
{
    uint64_t v = (uint64_t)(uintptr_t)record * 0x9E3779B97F4A7C15ULL;
    v ^= (uint64_t)(uint32_t)type * 0xC2B2AE3D27D4EB4FULL;
    v ^= (uint64_t)(uint32_t)sub * 0x165667B19E3779F9ULL;
    // Multiplying by an odd number keeps the low zero bits of an aligned pointer, and the probe
    // masks off all but the low bits, so higher bits are folded down.
    v ^= v >> 29;
    return (uint32_t)v;
}

// Linear probing: gives the matching slot, or the empty one where the key belongs. It needs a
// capacity above zero and at least one empty slot, or the loop would not end. Slots are never
// removed singly, so an empty slot proves that the key is absent.
HandlerSlot* CacheProbe(const CObject* record, int type, int sub)
{
    uint32_t mask = g_cacheCapacity - 1;
    uint32_t h = HashKey(record, type, sub) & mask;
    while (g_cache[h].record != nullptr &&
           (g_cache[h].record != record || g_cache[h].type != type || g_cache[h].sub != sub))
        h = (h + 1) & mask;
    return &g_cache[h];
}

// Doubles the table and places each answer anew, since its position depends on the mask. Slot
// pointers taken earlier are stale afterwards. With 1024 slots, the first lookup after 512 are
// filled grows the table to 2048, even if that lookup is a hit.
void CacheGrow()
{
    uint32_t oldCapacity = g_cacheCapacity;
    HandlerSlot* old = g_cache;
    g_cacheCapacity = oldCapacity ? oldCapacity * 2 : 1024;
    // The rehash relies on the new slots reading as empty, because a probe stops at a null record.
    g_cache = static_cast<HandlerSlot*>(ZK_ALLOC(sizeof(HandlerSlot) * g_cacheCapacity));
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].record != nullptr) *CacheProbe(old[i].record, old[i].type, old[i].sub) = old[i];
    ZK_FREE(old);
}

// Every record, in the table or deleted but still alive.
template <typename F> void ForEachObject(F f)
{
    if (g_ObjectHash != nullptr)
    {
        CHashIterator<CObject> it;
        for (CObject* o = it.Begin(g_ObjectHash); o != nullptr; o = it.Next())
            f(o);
    }
    for (CObject* o : g_deletedObjects)
        f(o);
}

// ---------------------------------------------------------------------------

CEvent* FindEventInChain(CObject* record, int type, int sub, int* owner)
{
    // The owner is written only when the search climbs, so the caller must first set it to the
    // record's own index. After a miss it may name the last ancestor visited.
    int walk = 0;
    while (record != nullptr)
    {
        CEvent* e = record->GetEvent(type, sub);
        if (e != nullptr) return e;
        // Climbs by index through the table, so it works before the parent pointers are linked and
        // ends at a parent that was deleted.
        int parent = record->m_parentIndex;
        if (parent < 0) break;
        CObject* p = Object_Find(parent);
        if (p == nullptr) break;
        *owner = parent;
        record = p;
        // The parent relation has no cycles; a corrupt one must not hang the runner.
        if (++walk > 1000000) break;
    }
    return nullptr;
}

// The handler search without the cache.
CEvent* FindEventUncached(CObject* record, int type, int sub, int* owner)
{
    if (record == nullptr) return nullptr;
    *owner = record->m_index;
    CEvent* e = FindEventInChain(record, type, sub, owner);
    if (e != nullptr) return e;
    // A collision handler also covers descendants of the object it names. Say record 3 handles 10,
    // and 12 is a child of 10: the search for sub 12 fails, then 10 is tried and found. The
    // record's whole chain is searched for the exact sub first, so a handler for 12 in a parent of
    // 3 wins over 3's own handler for 10.
    if (type == EVENT_COLLISION)
    {
        CObject* other = Object_Find(sub);
        int walk = 0;
        while (other != nullptr && other->m_parentIndex >= 0)
        {
            int ancestor = other->m_parentIndex;
            CObject* a = Object_Find(ancestor);
            if (a == nullptr) break;
            *owner = record->m_index;
            e = FindEventInChain(record, EVENT_COLLISION, ancestor, owner);
            if (e != nullptr) return e;
            other = a;
            if (++walk > 1000000) break;
        }
    }
    *owner = record->m_index;
    // The failed searches may have left an ancestor in the owner; a miss reports the record
    // itself.
    return nullptr;
}

// Whether the record's own chain holds any event of a type.
bool ChainHasAnyOfType(CObject* record, int type)
{
    // Indexes the event table directly, so the type must lie within 0 to EVENT_TYPE_COUNT - 1.
    int walk = 0;
    while (record != nullptr)
    {
        const ObjectEventArray& a = record->m_eventTable[type];
        for (int i = 0; i < a.length; ++i)
            if (a.events[i] != nullptr && a.events[i]->IsPresent()) return true;
        if (record->m_parentIndex < 0) break;
        record = Object_Find(record->m_parentIndex);
        if (++walk > 1000000) break;
    }
    return false;
}

void EventListAppend(EventObjectList& list, int index)
{
    if (list.count >= list.capacity)
    {
        // Room grows in steps of five: the first append makes 5 places, the sixth 10. Duplicates
        // are not checked for; the builders visit each index once per list.
        list.capacity += 5;
        list.objects = static_cast<int*>(ZK_REALLOC(list.objects, sizeof(int) * (size_t)list.capacity));
    }
    list.objects[list.count++] = index;
}

void EmptyType(int type)
{
    // The blocks and their capacities stay for the next build; Object_FreeEventLists releases
    // them.
    for (int sub = 0; sub < 256; ++sub)
        g_EventObjectLists[type][sub].count = 0;
}

// For types whose handlers sit at sub 0; an event under another sub does not put the object in a
// list.
void BuildSingle(int type)
{
    EmptyType(type);
    for (int i = 0; i < g_ObjectNumber; ++i)
    {
        CObject* o = Object_Find(i);
        if (o == nullptr) continue;
        int owner;
        if (FindEventUncached(o, type, 0, &owner) != nullptr) EventListAppend(g_EventObjectLists[type][0], i);
    }
}

} // namespace

// ===========================================================================
// CObject

CObject::CObject(int index)
    : m_flags(2), m_spriteIndex(-1), m_depth(0), m_parentIndex(-1), m_maskIndex(-1), m_pName(nullptr),
      m_index(0), m_physicsObject(false), m_physicsSensor(false), m_physicsShape(0), m_physicsGroup(0),
      m_physicsDensity(0), m_physicsRestitution(0), m_physicsLinearDamping(0), m_physicsAngularDamping(0),
      m_physicsFriction(0), m_physicsAwake(false), m_physicsKinematic(false), m_physicsShapePointCount(0),
      m_pPhysicsShapePoints(nullptr), m_pParent(nullptr)
{
    // Reset frees the name and the events, so the initialisers must have nulled the name first. It
    // leaves the index and the physics fields alone.
    Reset();
    m_index = index;
}

// The record owns its events, and the handler cache may hold pointers to both. Reset empties that
// cache, so a later record at the same address cannot pick up old answers.
CObject::~CObject()
{
    Reset();
    ClearInstanceLists();
    ZK_FREE(m_pPhysicsShapePoints);
    m_pPhysicsShapePoints = nullptr;
    m_physicsShapePointCount = 0;
}

// Leaves each array null with length zero, so it can be filled or freed again. The caller has to
// empty the handler cache, which may still point at the deleted events.
void CObject::FreeEvents()
{
    for (int t = 0; t < EVENT_TYPE_COUNT; ++t)
    {
        ObjectEventArray& a = m_eventTable[t];
        for (int i = 0; i < a.length; ++i)
            delete a.events[i];
        ZK_FREE(a.events);
        a.events = nullptr;
        a.length = 0;
    }
}

void CObject::Reset()
{
    m_flags = 2;
    m_spriteIndex = -1;
    m_parentIndex = -1;
    m_maskIndex = -1;
    m_depth = 0;
    if (m_pParent != nullptr) ++g_parentGeneration;
    m_pParent = nullptr;
    ZK_FREE(m_pName);
    m_pName = nullptr;
    FreeEvents();
    ClearInstanceLists();
    Object_InvalidateEventCache();
}

void CObject::SetSolid(bool on)
{
    m_flags = on ? (m_flags | OBJECT_SOLID) : (m_flags & ~(uint32_t)OBJECT_SOLID);
}
void CObject::SetVisible(bool on)
{
    m_flags = on ? (m_flags | OBJECT_VISIBLE) : (m_flags & ~(uint32_t)OBJECT_VISIBLE);
}
void CObject::SetPersistent(bool on)
{
    m_flags = on ? (m_flags | OBJECT_PERSISTENT) : (m_flags & ~(uint32_t)OBJECT_PERSISTENT);
}

void CObject::SetName(const char* text)
{
    // The old name is freed before the text is read, so the text must not point into it. An empty
    // text is stored as null, the same as having no name.
    ZK_FREE(m_pName);
    m_pName = nullptr;
    if (text != nullptr && text[0] != 0) m_pName = ZK_STRDUP(text);
}

// The record owns the block from here on and frees it with ZK_FREE, so it must come from the
// memory manager. Unlike SetName, this keeps an empty string as it is.
void CObject::TakeName(char* block)
{
    ZK_FREE(m_pName);
    m_pName = block;
}

// Changes only the pointer that the instance lists follow; inheritance of events goes by the
// index. The generation rises only on a real change, because a new one makes removals search every
// family list.
void CObject::SetParentObject(CObject* parent)
{
    if (m_pParent != parent) ++g_parentGeneration;
    m_pParent = parent;
    Object_InvalidateEventCache();
}

// Changes only the index; the instance lists keep following the old pointer. Object_LinkParents
// sets pointers only for parents it finds, so detaching a record also takes SetParentObject with
// null.
void CObject::SetParentIndex(int parent)
{
    m_parentIndex = parent;
    Object_InvalidateEventCache();
}

// Looks at this record alone, without its parents. A slot whose event is not present counts as no
// event, which lets the searches go on to the parent.
CEvent* CObject::GetEvent(int type, int sub) const
{
    if (type < 0 || type >= EVENT_TYPE_COUNT) return nullptr;
    const ObjectEventArray& a = m_eventTable[type];
    if (sub < 0 || sub >= a.length) return nullptr;
    CEvent* e = a.events[sub];
    return (e != nullptr && e->IsPresent()) ? e : nullptr;
}

// Fills the gap below a new sub with blank events: at length 2, asking for sub 5 creates events 2
// to 5 and makes the length 6.
CEvent* CObject::GetOrCreateEvent(int type, int sub)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || sub < 0) return nullptr;
    ObjectEventArray& a = m_eventTable[type];
    if (sub >= a.length)
    {
        int length = sub + 1;
        a.events = static_cast<CEvent**>(ZK_REALLOC(a.events, sizeof(CEvent*) * (size_t)length));
        for (int i = a.length; i < length; ++i)
            a.events[i] = new CEvent();
        a.length = length;
    }
    if (a.events[sub] == nullptr) a.events[sub] = new CEvent();
    // This happens before the caller fills the event. A handler search run between the two would
    // leave its early answer in the cache.
    Object_InvalidateEventCache();
    return a.events[sub];
}

CEvent* CObject::LoadEventSlot(int type, int sub)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || sub < 0) return nullptr;
    ObjectEventArray& a = m_eventTable[type];
    if (sub >= a.length)
    {
        int length = sub + 1;
        a.events = static_cast<CEvent**>(ZK_REALLOC(a.events, sizeof(CEvent*) * (size_t)length));
        // Unlike GetOrCreateEvent, the gap stays null: in an empty array, asking for sub 5 creates
        // one event and leaves 0 to 4 null. Code that walks the arrays must therefore test each
        // entry.
        for (int i = a.length; i < length; ++i)
            a.events[i] = nullptr;
        a.length = length;
    }
    if (a.events[sub] == nullptr) a.events[sub] = new CEvent();
    Object_InvalidateEventCache();
    return a.events[sub];
}

// Walks the parents without the cache and without the collision fallback, so a handler for an
// ancestor of the other object does not count here.
bool CObject::HasEvent(int type, int sub) const
{
    const CObject* o = this;
    int walk = 0;
    while (o != nullptr)
    {
        if (o->GetEvent(type, sub) != nullptr) return true;
        if (o->m_parentIndex < 0) return false;
        o = Object_Find(o->m_parentIndex);
        if (++walk > 1000000) break;
    }
    return false;
}

bool CObject::IsDescendantOf(int index) const
{
    int parent = m_parentIndex;
    int walk = 0;
    while (parent >= 0)
    {
        // Compared before the lookup, so a direct parent matches even when it is no longer in the
        // table. The search starts at the parent; a record does not count as its own descendant.
        if (parent == index) return true;
        CObject* p = Object_Find(parent);
        if (p == nullptr) return false;
        parent = p->m_parentIndex;
        if (++walk > 1000000) break;
    }
    return false;
}

void CObject::AddInstance(CInstance* instance)
{
    // An instance is in the lists of one object at a time.
    if (instance->i_listedobject != nullptr) instance->i_listedobject->RemoveInstance(instance);
    instance->i_listednode = m_Instances.Append(instance);
    int walk = 0;
    // Starts at the object itself, so its family list holds its own instances as well as those of
    // its descendants. The pointers must be linked by now, or the ancestors are missed.
    for (CObject* o = this; o != nullptr; o = o->m_pParent)
    {
        SLinkedListNode<CInstance>* node = o->m_InstancesRecursive.Append(instance);
        if (walk < CInstance::FAMILY_NODES) instance->i_familynodes[walk] = node;
        if (++walk > 1000000) break;
    }
    // Nodes are remembered in chain order, the object's own first. A chain longer than the array
    // gives -1, which makes RemoveInstance search the lists along the chain instead.
    instance->i_familynodecount = walk <= CInstance::FAMILY_NODES ? walk : -1;
    instance->i_listedobject = this;
    instance->i_listedgeneration = g_parentGeneration;
}

void CObject::RemoveInstance(CInstance* instance)
{
    // The lists that hold the instance are those of the object it joined,
    // whatever object the caller names.
    CObject* listed = instance->i_listedobject;
    if (listed == nullptr) return;
    listed->m_Instances.RemoveNode(instance->i_listednode);
    instance->i_listednode = nullptr;
    // Remembered nodes may be used only while the generation is unchanged; after that they may
    // belong to other lists or be freed already.
    if (instance->i_listedgeneration == g_parentGeneration && instance->i_familynodecount >= 0)
    {
        // The chain is the one the instance joined: its nodes are known.
        int k = 0;
        // Node k belongs to the list of the k-th object up the chain, so both must advance
        // together.
        for (CObject* o = listed; o != nullptr && k < instance->i_familynodecount; o = o->m_pParent, ++k)
            o->m_InstancesRecursive.RemoveNode(instance->i_familynodes[k]);
    }
    else if (instance->i_listedgeneration == g_parentGeneration)
    {
        int walk = 0;
        for (CObject* o = listed; o != nullptr; o = o->m_pParent)
        {
            o->m_InstancesRecursive.Remove(instance);
            if (++walk > 1000000) break;
        }
    }
    else
    {
        // Parents changed since the instance joined: the ancestors that hold
        // it are no longer known, so every family list is searched.
        ForEachObject([instance](CObject* o) { o->m_InstancesRecursive.Remove(instance); });
    }
    // Makes a second removal return at once, and lets AddInstance join the instance to another
    // object.
    instance->i_listedobject = nullptr;
}

void CObject::ClearInstanceLists()
{
    // An instance that still names this object loses the link, so its later removal does not touch
    // the freed nodes.
    for (auto* node = m_Instances.m_pFirst; node != nullptr; node = node->m_pNext)
        if (node->m_pObj != nullptr && node->m_pObj->i_listedobject == this)
            node->m_pObj->i_listedobject = nullptr;
    m_Instances.Clear(0);
    m_InstancesRecursive.Clear(0);
    // Instances of descendants kept nodes of the family list just freed:
    // a new generation makes their removal search instead.
    ++g_parentGeneration;
}

bool CObject::CompileEvents()
{
    for (int t = 0; t < EVENT_TYPE_COUNT; ++t)
    {
        // Together with Event_Object, set by Object_Prepare, these globals name the event being
        // compiled. They are not restored, so after a failure they still name the event that
        // failed.
        Event_Type = t;
        ObjectEventArray& a = m_eventTable[t];
        for (int sub = 0; sub < a.length; ++sub)
        {
            Event_Number = sub;
            CEvent* e = a.events[sub];
            if (e != nullptr && e->IsPresent() && !e->Compile()) return false;
        }
    }
    return true;
}

// ===========================================================================
// Handler search and its cache

uint32_t Object_EventGeneration = 0;

void Object_InvalidateEventCache()
{
    // Rises even when the cache is empty, because the answers of Object_AnyHasEvent and
    // Object_AnyHasEventOfType are checked against it as well.
    ++Object_EventGeneration;
    // With no filled slots there may be no table at all yet, so the clearing below is skipped.
    if (g_cacheCount == 0) return;
    std::memset(g_cache, 0, sizeof(HandlerSlot) * g_cacheCapacity);
    g_cacheCount = 0;
}

CEvent* Object_FindEvent(CObject* record, int type, int sub, int* owner)
{
    int dummy;
    if (owner == nullptr) owner = &dummy;
    // Null marks an empty slot and cannot serve as a key; the owner is left unwritten in this
    // case.
    if (record == nullptr) return nullptr;
    // Growing moves the slots, so it must come before the probe whose result is kept.
    if (g_cacheCapacity == 0 || (g_cacheCount + 1) * 2 > g_cacheCapacity) CacheGrow();
    HandlerSlot* slot = CacheProbe(record, type, sub);
    if (slot->record == nullptr)
    {
        int found = record->m_index;
        CEvent* e = FindEventUncached(record, type, sub, &found);
        *slot = HandlerSlot{record, type, sub, e, found};
        ++g_cacheCount;
    }
    *owner = slot->owner;
    return slot->event;
}

namespace
{
// Object_AnyHasEvent's answers, each stamped with the handler generation it
// was found in plus one (zero: never asked).
struct AnyEventSlot
{
    uint32_t stamp = 0;
    bool any = false;
};
AnyEventSlot g_anyEvent[EVENT_TYPE_COUNT][256];

bool AnyHasEventUncached(int type, int sub)
{
    bool any = false;
    ForEachObject(
        [&](CObject* o)
        {
            if (!any && o->GetEvent(type, sub) != nullptr) any = true;
        });
    return any;
}
} // namespace

// Asks each record for its own events only: an inherited one is found at the ancestor that holds
// it. Deleted records that are still alive count too.
bool Object_AnyHasEvent(int type, int sub)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || sub < 0) return false;
    // The answer table has 256 subs per type; higher ones are searched afresh on each call.
    if (sub >= 256) return AnyHasEventUncached(type, sub);
    AnyEventSlot& slot = g_anyEvent[type][sub];
    // Adding one keeps the first generation, 0, apart from the zero of a slot never asked.
    const uint32_t stamp = Object_EventGeneration + 1u;
    if (slot.stamp != stamp)
    {
        slot.any = AnyHasEventUncached(type, sub);
        slot.stamp = stamp;
    }
    return slot.any;
}

// Counts present events under every sub, including those from 256 up, and keeps one answer per
// type until the generation changes.
bool Object_AnyHasEventOfType(int type)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT) return false;
    static AnyEventSlot slots[EVENT_TYPE_COUNT];
    AnyEventSlot& slot = slots[type];
    const uint32_t stamp = Object_EventGeneration + 1u;
    if (slot.stamp != stamp)
    {
        bool any = false;
        ForEachObject(
            [&](CObject* o)
            {
                const ObjectEventArray& a = o->m_eventTable[type];
                for (int i = 0; i < a.length && !any; ++i)
                    any = a.events[i] != nullptr && a.events[i]->IsPresent();
            });
        slot.any = any;
        slot.stamp = stamp;
    }
    return slot.any;
}

// ===========================================================================
// Object table

void Object_Init()
{
    Object_FreeAll();
    g_ObjectNumber = 0;
    g_ObjectHash = new CHash<CObject>(kObjectBuckets);
}

// A deleted record gives null here although it is still alive, so searches by index end there
// while parent pointers still reach it.
CObject* Object_Find(int index)
{
    if (g_ObjectHash == nullptr) return nullptr;
    return g_ObjectHash->Find(index);
}

bool Object_Exists(int index)
{
    return Object_Find(index) != nullptr;
}

// A missing object gives the placeholder text, but one without a name gives null, which callers
// must expect.
const char* Object_GetName(int index)
{
    CObject* o = Object_Find(index);
    if (o == nullptr) return "<undefined>";
    return o->m_pName;
}

int Object_FindByName(const char* name)
{
    if (g_ObjectHash == nullptr || name == nullptr) return -1;
    CHashIterator<CObject> it;
    // The comparison is exact and case-sensitive. Of several equal names, the first in the table's
    // walking order wins, which need not be the lowest index.
    for (CObject* o = it.Begin(g_ObjectHash); o != nullptr; o = it.Next())
        if (o->m_pName != nullptr && std::strcmp(o->m_pName, name) == 0) return o->m_index;
    return -1;
}

// Deleted indices still count: three objects added and one deleted give 3.
int Object_Count()
{
    return g_ObjectNumber;
}

int Object_Add()
{
    if (g_ObjectHash == nullptr) g_ObjectHash = new CHash<CObject>(kObjectBuckets);
    // The index is one past the last given out, so a deleted index is not handed out again before
    // the table is freed. The name buffer fits: 11 characters of prefix, at most 11 for the number
    // and the terminator.
    int index = g_ObjectNumber;
    CObject* o = new CObject(index);
    char name[32];
    std::snprintf(name, sizeof(name), "__newobject%d", index);
    o->TakeName(ZK_STRDUP(name));
    g_ObjectHash->Add(index, o);
    ++g_ObjectNumber;
    Object_InvalidateEventCache();
    return index;
}

bool Object_Delete(int index)
{
    if (g_ObjectHash == nullptr) return false;
    CObject* o = g_ObjectHash->Find(index);
    if (o == nullptr) return false;
    // Running instances may still refer to the record: it leaves the table
    // now and is destroyed with the others at Object_FreeAll.
    g_ObjectHash->Delete(index, 0);
    g_deletedObjects.push_back(o);
    // Descendants may have cached handlers inherited from this record. Searches by index now stop
    // before it, while their parent pointers still lead to it for the instance lists.
    Object_InvalidateEventCache();
    return true;
}

void Object_LinkParents()
{
    if (g_ObjectHash == nullptr) return;
    CHashIterator<CObject> it;
    for (CObject* o = it.Begin(g_ObjectHash); o != nullptr; o = it.Next())
    {
        if (o->m_parentIndex >= 0 && o->m_parentIndex <= 99999)
        {
            CObject* p = Object_Find(o->m_parentIndex);
            // A parent that is not found leaves the old pointer in place. Linking again without
            // changes raises no generation, so instances keep their quick removal.
            if (p != nullptr && o->m_pParent != p)
            {
                o->m_pParent = p;
                ++g_parentGeneration;
            }
        }
    }
    Object_InvalidateEventCache();
}

// Compiles each record's events, then links the parents, which needs the records in the table. The
// first failing event ends it with false, before any linking is done.
bool Object_Prepare()
{
    DebugConsole->Output("Preparing %d objects:\n", g_ObjectNumber);
    if (g_ObjectHash != nullptr)
    {
        CHashIterator<CObject> it;
        for (CObject* o = it.Begin(g_ObjectHash); o != nullptr; o = it.Next())
        {
            DebugConsole->Output("\tObjects %d: %s\n", o->m_index, o->m_pName ? o->m_pName : "(null)");
            Event_Object = o->m_index;
            if (!o->CompileEvents()) return false;
        }
    }
    Object_LinkParents();
    return true;
}

void Object_ClearAllInstanceLists()
{
    if (g_ObjectHash != nullptr)
    {
        CHashIterator<CObject> it;
        for (CObject* o = it.Begin(g_ObjectHash); o != nullptr; o = it.Next())
            o->ClearInstanceLists();
    }
    // Instances may still be listed in deleted records, so these must let go of them too.
    for (CObject* o : g_deletedObjects)
        o->ClearInstanceLists();
}

// The destructors read the instances still in the lists, so those must be alive or removed
// beforehand. The collision pairs hold record pointers and are not cleared here; rebuild or free
// them before the next use.
void Object_FreeAll()
{
    if (g_ObjectHash != nullptr)
    {
        // Parent references of other records are not followed while records
        // are destroyed, so order does not matter.
        g_ObjectHash->Clear(HASH_DESTROY);
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
    }
    for (CObject* o : g_deletedObjects)
        delete o;
    g_deletedObjects.clear();
    g_ObjectNumber = 0;
    Object_InvalidateEventCache();
}

// Also drops the handler cache. The zero capacity makes the next Object_FindEvent allocate a new
// one, and the zero count keeps Object_InvalidateEventCache from clearing a null block.
void Object_FreeEventLists()
{
    for (int t = 0; t < EVENT_TYPE_COUNT; ++t)
        for (int s = 0; s < 256; ++s)
        {
            ZK_FREE(g_EventObjectLists[t][s].objects);
            g_EventObjectLists[t][s] = EventObjectList{};
        }
    ZK_FREE(g_CollisionPairs.pairs);
    g_CollisionPairs = CollisionPairList{};
    ZK_FREE(g_cache);
    g_cache = nullptr;
    g_cacheCapacity = 0;
    g_cacheCount = 0;
}

// ===========================================================================
// Event lists

void Object_BuildEventList(int type, int lastSub)
{
    EmptyType(type);
    // The last sub is included, so 12 fills lists 0 to 12. Lists above it were emptied and stay
    // so.
    for (int sub = 0; sub <= lastSub && sub < 256; ++sub)
        for (int i = 0; i < g_ObjectNumber; ++i)
        {
            CObject* o = Object_Find(i);
            if (o == nullptr) continue;
            int owner;
            if (FindEventUncached(o, type, sub, &owner) != nullptr)
                EventListAppend(g_EventObjectLists[type][sub], i);
        }
}

void Object_BuildCollisionPairs()
{
    CollisionPairList& list = g_CollisionPairs;
    list.count = 0;
    // Pairs {i, j} found so far, to add each unordered pair once.
    std::unordered_set<uint64_t> found;
    for (int i = 0; i < g_ObjectNumber; ++i)
    {
        CObject* a = Object_Find(i);
        // A record without a collision event in its chain can have no pair, which saves a search
        // for each j.
        if (a == nullptr || !ChainHasAnyOfType(a, EVENT_COLLISION)) continue;
        for (int j = 0; j < g_ObjectNumber; ++j)
        {
            int owner;
            if (FindEventUncached(a, EVENT_COLLISION, j, &owner) == nullptr) continue;
            found.insert(((uint64_t)(uint32_t)i << 32) | (uint32_t)j);
            // The reverse pair can exist only if j had its turn before i. If 2 and 5 handle each
            // other, {2, 5} is added at i = 2 and {5, 2} is dropped at i = 5; if only 5 has the
            // handler, {5, 2} stays. An object colliding with its own kind gets one pair {i, i}.
            if (j < i && found.count(((uint64_t)(uint32_t)j << 32) | (uint32_t)i) != 0) continue;
            if (list.count >= list.capacity)
            {
                list.capacity += 5;
                list.pairs = static_cast<CollisionPair*>(
                    ZK_REALLOC(list.pairs, sizeof(CollisionPair) * (size_t)list.capacity));
            }
            // The first object is one whose handler was found. The second record is null when the
            // handler names an index that is no longer in the table.
            list.pairs[list.count++] = CollisionPair{i, j, a, Object_Find(j)};
        }
    }
}

// Run this again after objects, events or parent indices change: the lists do not follow the
// handler generation by themselves.
void Object_BuildEventLists()
{
    Object_InvalidateEventCache();
    BuildSingle(EVENT_CREATE);
    BuildSingle(EVENT_DESTROY);
    Object_BuildEventList(EVENT_ALARM, 12);
    Object_BuildEventList(EVENT_STEP, 16);
    EmptyType(EVENT_COLLISION);
    Object_BuildEventList(EVENT_KEYBOARD, 128);
    Object_BuildEventList(EVENT_MOUSE, 128);
    Object_BuildEventList(EVENT_OTHER, 128);
    BuildSingle(EVENT_DRAW);
    Object_BuildEventList(EVENT_KEYPRESS, 128);
    Object_BuildEventList(EVENT_KEYRELEASE, 128);
    Object_BuildCollisionPairs();
}
