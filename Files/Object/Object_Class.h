// Objects: the resources instances are made from, their event tables and
// parents, the object table, and the per-event object lists and collision
// pairs that the event passes of the step walk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Platform/Platform_Hash.h"
#include "Platform/Platform_List.h"

class CEvent;
class CInstance;

// Event types.
enum
{
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,
    EVENT_TYPE_COUNT = 12,
};

// Object flag bits.
enum
{
    OBJECT_SOLID = 1,
    OBJECT_VISIBLE = 2,
    OBJECT_PERSISTENT = 4,
};

// One event type's handlers of an object, indexed by sub-number; a slot may be empty.
struct ObjectEventArray
{
    CEvent** events = nullptr;
    int length = 0;
};

class CObject
{
  public:
    explicit CObject(int index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    uint32_t m_flags;
    int m_spriteIndex;
    int m_depth;
    int m_parentIndex;
    int m_maskIndex;
    char* m_pName; // owned, memory manager
    int m_index;

    bool m_physicsObject;
    bool m_physicsSensor;
    int m_physicsShape; // 0 circle, 1 and 2 polygon
    int m_physicsGroup;
    float m_physicsDensity;
    float m_physicsRestitution;
    float m_physicsLinearDamping;
    float m_physicsAngularDamping;
    float m_physicsFriction;
    bool m_physicsAwake;
    bool m_physicsKinematic;
    int m_physicsShapePointCount;
    float* m_pPhysicsShapePoints; // owned, x then y per point

    CObject* m_pParent;
    ObjectEventArray m_eventTable[EVENT_TYPE_COUNT];
    SLinkedList<CInstance> m_Instances;          // instances of exactly this object
    SLinkedList<CInstance> m_InstancesRecursive; // instances of this object and its descendants

    void Reset();
    bool IsSolid() const { return (m_flags & OBJECT_SOLID) != 0; }
    bool IsVisible() const { return (m_flags & OBJECT_VISIBLE) != 0; }
    bool IsPersistent() const { return (m_flags & OBJECT_PERSISTENT) != 0; }
    void SetSolid(bool on);
    void SetVisible(bool on);
    void SetPersistent(bool on);
    void SetName(const char* text);
    void TakeName(char* block);
    const char* GetName() const { return m_pName; }
    void SetParentObject(CObject* parent);
    // Changes the parent index (and nothing else); the caller links the record.
    void SetParentIndex(int parent);

    // The own handler of (type, sub) when present, else null.
    CEvent* GetEvent(int type, int sub) const;
    // The slot's event, growing the type's array with new empty events.
    CEvent* GetOrCreateEvent(int type, int sub);
    // The slot's event for the reader: the array grows with empty slots and
    // only the slot itself gets a new event when it has none.
    CEvent* LoadEventSlot(int type, int sub);
    // A handler is present here or in an ancestor (no collision special case).
    bool HasEvent(int type, int sub) const;
    bool IsDescendantOf(int index) const;

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();

    bool CompileEvents();

  private:
    void FreeEvents();
};

// The handler of (type, sub) for the record, own or inherited, with the index
// of the object whose table holds it. Results are cached until the objects or
// their events change.
CEvent* Object_FindEvent(CObject* record, int type, int sub, int* owner);
// Whether any object, in the table or deleted but still alive, has a handler
// of (type, sub) of its own. When none has, no instance has the event, and a
// pass over the instances for it can be left out. Cached like the handlers.
bool Object_AnyHasEvent(int type, int sub);
// Whether any object, as above, has a handler of the type for any sub-number.
// When none has, no instance can ever perform an event of the type, whatever
// parents it is given. Cached like the handlers.
bool Object_AnyHasEventOfType(int type);
// Forgets every cached handler; called whenever events or parents change.
void Object_InvalidateEventCache();
// Counts the invalidations of the handler cache: a handler found while it keeps
// its value is still the one Object_FindEvent would give.
extern uint32_t Object_EventGeneration;

void Object_Init();
// Reads the OBJT chunk. The chunk and every offset it holds are checked against
// the game file; false (with the table left empty) on malformed data.
bool Object_LoadChunk(const uint8_t* chunk, uint32_t chunkSize);
void Object_LinkParents();
bool Object_Prepare();
bool Object_Exists(int index);
CObject* Object_Find(int index);
const char* Object_GetName(int index);
int Object_FindByName(const char* name);
int Object_Count();
int Object_Add();
bool Object_Delete(int index);
void Object_ClearAllInstanceLists();
void Object_FreeAll();
void Object_FreeEventLists();

// Set while loading when an entry's sprite field carries the marker bit.
extern bool g_ObjectMarker;
// Number of object slots.
extern int g_ObjectNumber;
// The object table: object index to record.
extern CHash<CObject>* g_ObjectHash;

// Per-event object lists: ascending object indices that have (type, sub).
struct EventObjectList
{
    int count = 0;
    int capacity = 0;
    int* objects = nullptr;
};
extern EventObjectList g_EventObjectLists[EVENT_TYPE_COUNT][256];

struct CollisionPair
{
    int objectIndex;
    int otherIndex;
    CObject* object;
    CObject* other; // null when the other index is absent
};
struct CollisionPairList
{
    int count = 0;
    int capacity = 0;
    CollisionPair* pairs = nullptr;
};
extern CollisionPairList g_CollisionPairs;

void Object_BuildEventLists();
void Object_BuildEventList(int type, int lastSub);
void Object_BuildCollisionPairs();
