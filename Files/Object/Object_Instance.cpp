/*
 * Creates, finds, orders, copies, saves and destroys the records of game instances. A record takes
 * its memory from a pooled operator new, gets its defaults from an object, and is reached by id
 * through a hash table and by depth through linked lists. Changes of object or depth take effect
 * in two stages: the record's fields change at once and the instance is put on a pending list, and
 * a later apply step moves it between object lists or re-sorts the room's active list. The
 * destructor undoes whatever ties remain, so a deleted record is left in neither a list nor the id
 * table. A static object hands the variable layer its function pointers into this code.
 */
#include "Object/Object_Instance.h"
#include "Object/Object_Skeleton.h"
#include "Object/Object_Class.h"
#include "Object/Object_Physics.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Object/Object_Sprite.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Value.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Code/Code_Error.h"
#include "Platform/Platform_Console.h"
#include "Host/OS/Sanitizers.h"

#if ZK_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <algorithm>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// Copied into i_createcounter when an instance is constructed, so a record keeps the count that
// was current at its birth.
int64_t g_EventPassCounter = 0;
// Filled by ChangeObject and emptied by Instance_ApplyObjectChanges. The entries are bare pointers
// without ownership, which is why Free takes an instance off all three pending lists.
PtrArray g_InstanceChangeObject;
// Instances whose i_depth has changed while their place in the active list still follows the old
// i_sortdepth; Instance_ApplyDepthChanges moves them.
PtrArray g_InstanceChangeDepth;
PtrArray g_InstanceChangeActivation;

namespace
{
// ===========================================================================
// Instance-id table: chained buckets that double when the table fills, so
// lookups stay short however many instances live. Within a bucket entries keep
// their insertion order, so of two entries with one id the earlier is found.
struct IdNode
{
    // Serves two chains: the bucket while the entry is in use, and the table's free list after
    // Unlink.
    IdNode* next;
    IdNode* prev;
    int key;
    // Not owned by the node. It must still be a live record when the entry is unlinked, because
    // Unlink writes to its i_hashentries.
    CInstance* value;
};
struct IdBucket
{
    IdNode* first;
    IdNode* last;
};

class InstanceIdTable
{
  public:
    // Picks the bucket from the low bits of the key, then compares full keys along the chain. With
    // 512 buckets key 100001 falls in bucket 161 (100001 & 511); after one doubling it falls in
    // 673, which is 161 + 512. The cast to unsigned gives negative ids a valid bucket too.
    CInstance* Find(int key) const
    {
        if (m_buckets == nullptr) return nullptr;
        for (IdNode* n = m_buckets[(uint32_t)key & m_mask].first; n != nullptr; n = n->next)
            if (n->key == key) return n->value;
        return nullptr;
    }

    // Makes no check for duplicates: one id may have several instances, and one instance may be
    // entered twice. i_hashentries counts the entries of the instance, so that RemoveAll knows
    // when it has found the last one.
    void Add(int key, CInstance* value)
    {
        // Grows at one entry per bucket on average: with 512 buckets, adding the 513th entry
        // doubles the table first. A table without buckets grows here too, since its mask of 0
        // would otherwise pass for one bucket.
        if (m_buckets == nullptr || (uint32_t)m_count >= (m_mask + 1)) Grow();
        IdNode* n = m_free;
        if (n != nullptr)
            m_free = n->next;
        else
            n = static_cast<IdNode*>(ZK_ALLOC_NOCLEAR(sizeof(IdNode)));
        n->key = key;
        n->value = value;
        Link(n);
        ++m_count;
        ++value->i_hashentries;
    }

    // Removes the entry of this instance under the key; false when there is none.
    bool Remove(int key, CInstance* value)
    {
        if (m_buckets == nullptr) return false;
        IdBucket& b = m_buckets[(uint32_t)key & m_mask];
        // Key and value must both match, as another instance may be entered under the same id. One
        // call removes one entry, the oldest that matches.
        for (IdNode* n = b.first; n != nullptr; n = n->next)
            if (n->key == key && n->value == value)
            {
                Unlink(b, n);
                return true;
            }
        return false;
    }

    // Removes every entry that refers to the instance.
    void RemoveAll(CInstance* value)
    {
        if (m_buckets == nullptr || value->i_hashentries == 0) return;
        // The bucket of the current id is tried first, as that is where an entry lies unless the
        // id changed after it was made. The count in i_hashentries ends both searches early.
        IdBucket& b = m_buckets[(uint32_t)value->i_id & m_mask];
        for (IdNode *n = b.first, *next; n != nullptr && value->i_hashentries > 0; n = next)
        {
            // Read before Unlink, which reuses n->next to chain the node into the free list.
            next = n->next;
            if (n->value == value) Unlink(b, n);
        }
        // Entered under an id it no longer has: search everything.
        for (uint32_t i = 0; i <= m_mask && value->i_hashentries > 0; ++i)
            for (IdNode *n = m_buckets[i].first, *next; n != nullptr; n = next)
            {
                next = n->next;
                if (n->value == value) Unlink(m_buckets[i], n);
            }
    }

    // Detaches every instance (each once) into out; the table ends empty.
    template <typename F> void DrainAll(F f)
    {
        if (m_buckets == nullptr) return;
        // Goes from the last bucket to the first, oldest entry first within a bucket. The callback
        // runs after the instance's last entry is gone, so it may delete the instance: the
        // destructor then finds i_hashentries at 0 and leaves the table alone.
        for (int64_t i = (int64_t)m_mask; i >= 0; --i)
        {
            IdBucket& b = m_buckets[i];
            while (b.first != nullptr)
            {
                IdNode* n = b.first;
                CInstance* value = n->value;
                Unlink(b, n);
                // The same instance entered twice is handed out once.
                if (value->i_hashentries == 0) f(value);
            }
        }
    }

    int Count() const { return m_count; }

    // Releases the spare nodes and nothing else. Nodes still chained in buckets and the bucket
    // array itself stay, so DrainAll has to come first if the nodes are to go as well. The table
    // can still be used afterwards.
    void FreeStorage()
    {
        while (m_free != nullptr)
        {
            IdNode* n = m_free;
            m_free = n->next;
            ZK_FREE(n);
        }
    }

  private:
    // Appends at the tail, which is what keeps older entries in front. It leaves m_count and
    // i_hashentries alone, so that Grow can rehang existing nodes without counting them twice.
    void Link(IdNode* n)
    {
        IdBucket& b = m_buckets[(uint32_t)n->key & m_mask];
        n->next = nullptr;
        n->prev = b.last;
        if (b.last != nullptr)
            b.last->next = n;
        else
            b.first = n;
        b.last = n;
    }

    // The bucket passed in must be the one that holds the node, because its first and last
    // pointers are corrected when the node sits at either end.
    void Unlink(IdBucket& b, IdNode* n)
    {
        if (n->prev != nullptr)
            n->prev->next = n->next;
        else
            b.first = n->next;
        if (n->next != nullptr)
            n->next->prev = n->prev;
        else
            b.last = n->prev;
        --m_count;
        --n->value->i_hashentries;
        n->next = m_free;
        m_free = n;
    }

    // Sizes run 512, 1024, 2048 and so on. They must stay powers of two, since the mask is the
    // size minus one and replaces a division.
    void Grow()
    {
        uint32_t oldSize = m_buckets ? m_mask + 1 : 0;
        IdBucket* old = m_buckets;
        uint32_t size = oldSize ? oldSize * 2 : 512;
        // Link reads the last pointer of a new bucket before anything has been stored there, so
        // this array has to start zeroed, unlike the nodes, whose fields are all set by Add and
        // Link.
        m_buckets = static_cast<IdBucket*>(ZK_ALLOC(sizeof(IdBucket) * size));
        m_mask = size - 1;
        // Bucket by bucket, each chain in order: entries of one key keep their order.
        for (uint32_t i = 0; i < oldSize; ++i)
            for (IdNode *n = old[i].first, *next; n != nullptr; n = next)
            {
                // Link overwrites n->next, so the rest of the old chain must be remembered first.
                next = n->next;
                Link(n);
            }
        ZK_FREE(old);
    }

    IdBucket* m_buckets = nullptr;
    // Bucket count minus one. It is also 0 before the first Grow, so a test for an empty table has
    // to look at m_buckets instead.
    uint32_t m_mask = 0;
    // Counts entries, not instances: an instance entered twice counts as two.
    int m_count = 0;
    IdNode* m_free = nullptr;
};

InstanceIdTable g_idTable;

// Round to the nearest integer, ties to even.
inline double RoundEven(double v)
{
    // Follows the floating-point rounding mode in force, which by default sends ties to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

// A value read back from a saved game as an integer: truncated towards zero,
// with values that no integer holds (NaN, out of range) read as 0.
inline int TruncToInt(double v)
{
    // The limits lie one beyond the int range because truncation pulls fractions back in:
    // 2147483647.5 becomes 2147483647 and -2147483648.5 becomes -2147483648. NaN fails both
    // comparisons, and the negation turns that into 0.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return (int)v;
}

// Scratch space of the batched depth re-sort, kept between steps.
CInstance** g_scratch = nullptr;
int g_scratchCapacity = 0;

// The array is shared by successive callers, so its contents hold only until the next call, and a
// larger request may move it. Capacity at least doubles: asking for 65 with room for 64 gives 128.
CInstance** Scratch(int count)
{
    if (count > g_scratchCapacity)
    {
        int capacity = std::max(count, std::max(64, g_scratchCapacity * 2));
        g_scratch = static_cast<CInstance**>(ZK_REALLOC(g_scratch, sizeof(CInstance*) * (size_t)capacity));
        g_scratchCapacity = capacity;
    }
    return g_scratch;
}

} // namespace

// ===========================================================================
// What the variable layer reaches of instances, objects and the running room.

namespace
{
void WalkActive(TInstanceVisitor visit, void* context)
{
    if (Run_Room == nullptr) return;
    // Holds the successor before the visit, so the visitor may unlink or delete the instance it is
    // given. It must leave the successor in place. A visitor that returns true ends the walk.
    CInstance* next;
    for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = next)
    {
        next = i->i_next;
        if (visit(i, context)) return;
    }
}

// The result says whether the object exists, not how the walk ended: a visitor that stops early
// still gives true, and so does an object without instances.
bool WalkFamily(int objectIndex, TInstanceVisitor visit, void* context)
{
    CObject* o = Object_Find(objectIndex);
    if (o == nullptr) return false;
    SLinkedListNode<CInstance>* next;
    for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = next)
    {
        next = n->m_pNext;
        if (visit(n->m_pObj, context)) break;
    }
    return true;
}

// The instances a with block runs for, as WalkActive and WalkFamily walk them,
// without a call per instance (see VariableWorldHooks::gatherEligible).
int GatherEligible(int objectIndex, CInstance** out, int room)
{
    // Counts on past the end of the buffer, so the caller can see that it was too small: with room
    // for 4 and 6 eligible instances, 4 are written and 6 is returned. An unknown object gives -1,
    // to tell it apart from one with no eligible instance.
    int n = 0;
    const auto take = [&](CInstance* i)
    {
        if (i->i_marked || i->i_deactivated) return;
        if (n < room) out[n] = i;
        ++n;
    };
    // The value -3 selects the whole active list of the running room instead of one object's
    // instances. Without a running room the answer is 0, not -1.
    if (objectIndex == -3)
    {
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
                take(i);
        return n;
    }
    CObject* o = Object_Find(objectIndex);
    if (o == nullptr) return -1;
    for (SLinkedListNode<CInstance>* node = o->m_InstancesRecursive.m_pFirst; node != nullptr; node = node->m_pNext)
        take(node->m_pObj);
    return n;
}

void WalkPending(PtrArray& list, TInstanceVisitor visit, void* context)
{
    // The count is read again on each turn, so an instance that the visitor appends to the list is
    // visited in the same walk.
    for (int i = 0; i < list.count; ++i)
        if (visit(static_cast<CInstance*>(list.items[i]), context)) return;
}

// Its constructor runs when the static object declared with it is initialised, so the hooks are
// filled in without an explicit call.
struct InstallVariableHooks
{
    InstallVariableHooks()
    {
        g_VariableWorld.variables = [](CInstance* i) { return i->i_variables; };
        g_VariableWorld.variablesAtOffset = g_VariableWorld.variables;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // The byte position of the same pointer that the variables hook returns; both must go on
        // naming one field. offsetof is only conditionally supported for classes that are not
        // standard layout, hence the silenced warning.
        g_VariableWorld.variablesOffset = offsetof(CInstance, i_variables);
#pragma GCC diagnostic pop
        g_VariableWorld.marked = [](CInstance* i) { return i->i_marked; };
        g_VariableWorld.deactivated = [](CInstance* i) { return i->i_deactivated; };
        g_VariableWorld.objectIndex = [](CInstance* i) { return i->i_objindex; };
        g_VariableWorld.findInstance = Instance_Find;
        g_VariableWorld.forEachActive = WalkActive;
        g_VariableWorld.forEachFamily = WalkFamily;
        g_VariableWorld.gatherEligible = GatherEligible;
        g_VariableWorld.forEachPendingObjectChange = [](TInstanceVisitor v, void* c)
        { WalkPending(g_InstanceChangeObject, v, c); };
        g_VariableWorld.forEachPendingActivation = [](TInstanceVisitor v, void* c)
        { WalkPending(g_InstanceChangeActivation, v, c); };
    }
} g_installVariableHooks;
} // namespace

// ===========================================================================
// Construction and destruction

// ===========================================================================
// Instance memory

namespace
{
// Rounds the record size up to a multiple of 64, a cache line: 500 bytes would give (500 + 63) &
// ~63 = 512. As blocks are aligned far more strictly, each slot then begins on a line boundary.
constexpr size_t kInstanceSlot = (sizeof(CInstance) + 63) & ~size_t{63};
constexpr size_t kInstanceBlock = size_t{2} << 20; // one huge page where the system gives them

struct InstancePool
{
    // Guards the other fields, so instances may be created and deleted on different threads.
    std::mutex lock;
    void* free = nullptr; // freed slots, each holding the next
    // Equal to end when no unused slot is left. Both start as null, so the first allocation takes
    // the same path as a full block.
    char* next = nullptr; // the unused rest of the newest block
    char* end = nullptr;
    std::vector<void*> blocks; // kept for the life of the process
};

// Never destroyed: instances may still be freed while the process ends.
InstancePool& Pool()
{
    // Initialised on first use, and by the language's rule just once even if threads race for it,
    // so static objects elsewhere can create instances during start-up.
    static InstancePool* pool = new InstancePool;
    return *pool;
}

void PoisonSlot(void* p)
{
#if ZK_ASAN
    ASAN_POISON_MEMORY_REGION(p, kInstanceSlot);
#else
    (void)p;
#endif
}

void UnpoisonSlot(void* p)
{
#if ZK_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, kInstanceSlot);
#else
    (void)p;
#endif
}
} // namespace

// Serves the most recently freed slot first, then the next unused slot of the newest block, and
// asks the system for a new block when both run out. The size argument is ignored: a slot fits
// CInstance itself, so a larger derived class must not be allocated through it.
void* CInstance::operator new(std::size_t)
{
    InstancePool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.free != nullptr)
    {
        void* p = pool.free;
        // Has to precede the next line, which reads the link stored in the slot's first bytes.
        UnpoisonSlot(p);
        pool.free = *static_cast<void**>(p);
        return p;
    }
    if (pool.next == pool.end)
    {
        void* block = std::aligned_alloc(kInstanceBlock, kInstanceBlock);
        if (block == nullptr) OutOfMemoryHandler();
        // A hint, so its result is ignored: if it is refused, the block works with ordinary pages.
        // The alignment to the block size is what lets a single 2 MiB page cover it.
        madvise(block, kInstanceBlock, MADV_HUGEPAGE);
        pool.blocks.push_back(block);
        pool.next = static_cast<char*>(block);
        // Rounds down to whole slots, so that next lands exactly on end and the equality test
        // above holds. With slots of 576 bytes, 2097152 bytes hold 3640 slots and the last 512
        // bytes stay unused.
        pool.end = pool.next + kInstanceBlock / kInstanceSlot * kInstanceSlot;
        for (char* slot = pool.next; slot != pool.end; slot += kInstanceSlot)
            PoisonSlot(slot);
    }
    void* p = pool.next;
    pool.next += kInstanceSlot;
    UnpoisonSlot(p);
    return p;
}

// Puts the slot at the head of the free list and keeps the memory in the pool. The link is written
// into the slot before it is poisoned, since a write afterwards would be reported.
void CInstance::operator delete(void* p)
{
    if (p == nullptr) return;
    InstancePool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    *static_cast<void**>(p) = pool.free;
    pool.free = p;
    // A freed slot is unreadable until it is given out again.
    PoisonSlot(p);
}

// The passes over every instance read only the first two cache lines of its slot.
static_assert(offsetof(CInstance, i_xprevious) == 64 && offsetof(CInstance, i_destroyrun) == 128,
              "the fields read by every pass fill the instance's first two cache lines");

// The initialisers matter even where the body assigns again, because SetObject reads several of
// these fields, such as i_listedobject, i_skeleton and i_imageindex. The constructor does not
// enter the id in the table; that takes a call of Instance_AddToHash.
CInstance::CInstance(float x, float y, int id, int objectIndex, bool addToObjectLists)
    : i_next(nullptr), i_prev(nullptr), i_object(nullptr), i_createcounter(g_EventPassCounter), i_x(0), i_y(0),
      i_spriteindex(-1), i_imageindex(0), i_imagespeed(1), i_pathindex(-1), i_objindex(0), i_bboxdirty(true),
      i_visible(false), i_marked(false), i_deactivated(false), i_xprevious(0), i_yprevious(0), i_pathposition(0),
      i_pathpositionprevious(0), i_friction(0), i_gravity(0), i_hspeed(0), i_vspeed(0), i_imagescalex(1),
      i_imagescaley(1), i_imageangle(0), i_imagealpha(1), i_imageblend(0xFFFFFF), i_depth(0), i_sortdepth(0),
      i_timelinerunning(false), i_persistent(false), i_solid(false), i_created(false), i_destroyrun(false),
      i_carriedover(false), i_precise(false), i_timelineloop(false), i_outside(false), i_id(0),
      i_physicsbody(nullptr), i_skeleton(nullptr), i_maskindex(-1), i_xstart(0), i_ystart(0), i_direction(0),
      i_speed(0), i_gravitydir(270), i_bbox{0, 0, 0, 0}, i_variables(nullptr), i_pathspeed(0), i_pathscale(1),
      i_pathorientation(0), i_pathend(0), i_pathxstart(0), i_pathystart(0), i_timelineindex(-1),
      i_timelinepositionprevious(0), i_timelineposition(0), i_timelinespeed(1), i_creationcode(nullptr),
      i_prevobject(nullptr), i_list(nullptr), i_listedobject(nullptr), i_listedgeneration(0), i_listednode(nullptr), i_familynodes{},
      i_familynodecount(0), i_hashentries(0)
{
    // -1 is also what GetAlarm returns for an index out of range.
    for (int& t : i_timer)
        t = -1;
    // Runs before the position, the id and the variable list are set. An object that receives the
    // instance through AddInstance here therefore sees id 0, position 0, 0 and a null i_variables.
    SetObject(objectIndex, addToObjectLists);
    i_x = x;
    i_y = y;
    i_xstart = x;
    i_ystart = y;
    i_xprevious = x;
    i_yprevious = y;
    i_id = id;
    i_imageindex = 0;
    i_imagespeed = 1;
    i_imagescalex = 1;
    i_imagescaley = 1;
    i_imageangle = 0;
    i_imagealpha = 1;
    i_imageblend = 0xFFFFFF;
    i_direction = 0;
    i_speed = 0;
    i_friction = 0;
    i_gravitydir = 270;
    i_gravity = 0;
    i_hspeed = 0;
    i_vspeed = 0;
    i_variables = new CVariableList();
}

CInstance::~CInstance()
{
    // Lets an instance be deleted without a call of Free beforehand: if it still holds resources
    // or a place in an object's lists, they are given up here.
    if (!IsFreed() || i_listedobject != nullptr || i_physicsbody != nullptr || i_skeleton != nullptr) Free();
    // A record must not stay reachable from a list or the id table.
    if (i_list != nullptr) i_list->Unlink(this);
    if (i_hashentries > 0) g_idTable.RemoveAll(this);
}

// Gives up what the record owns but leaves the record in its instance list and in the id table;
// the destructor takes it out of those. Pointers are set to null as they are released, so a later
// call does not release them twice. Instance_Save may not follow, as it needs i_variables.
void CInstance::Free()
{
    // Uses i_listedobject rather than i_object, because after ChangeObject the two differ until
    // the change is applied, and the lists of the old object still hold the instance.
    if (i_listedobject != nullptr) i_listedobject->RemoveInstance(this);
    i_object = nullptr;
    i_prevobject = nullptr;
    // The physics object tears its body down in its own world.
    delete i_physicsbody;
    i_physicsbody = nullptr;
    delete i_variables;
    i_variables = nullptr;
    delete i_skeleton;
    i_skeleton = nullptr;
    // A freed instance must not be reached through a pending change later.
    Instance_LeavePendingLists(this);
}

// ===========================================================================
// Object and sprite

void CInstance::SetObject(int objectIndex, bool addToLists)
{
    // The lists are left and joined at once here, whereas ChangeObject puts that off. For an
    // unknown object the index is stored, but sprite, depth, mask and flags keep their earlier
    // values.
    if (i_listedobject != nullptr) i_listedobject->RemoveInstance(this);
    // Only the stored index turns from -1 into 0; the lookup that follows still uses the value
    // passed in.
    i_objindex = objectIndex == -1 ? 0 : objectIndex;
    i_object = Object_Find(objectIndex);
    if (i_object == nullptr) return;
    if (addToLists) i_object->AddInstance(this);
    i_maskindex = i_object->m_maskIndex;
    i_depth = (float)i_object->m_depth;
    i_solid = i_object->IsSolid();
    i_visible = i_object->IsVisible();
    i_persistent = i_object->IsPersistent();
    // Comes after the object is set and may reset i_imageindex, so a caller with its own image
    // index must store it afterwards, as Instance_Load does.
    SetSprite(i_object->m_spriteIndex);
    i_bboxdirty = true;
}

void CInstance::SetSprite(int spriteIndex)
{
    i_spriteindex = spriteIndex;
    int frames = 0;
    if (Sprite_Exists(spriteIndex))
    {
        frames = Sprite_Get(spriteIndex)->m_numb;
        // GetSkeleton creates a skeleton only while the pointer is null, so the one made for the
        // previous sprite has to go first.
        delete i_skeleton;
        i_skeleton = nullptr;
        GetSkeleton();
    }
    double truncated = std::trunc((double)i_imageindex);
    // Keeps the current frame when the new sprite has it: with 4 frames, 3.7 truncates to 3 and
    // stays, while 4.0 goes back to 0. The negated comparison also resets NaN. A sprite that does
    // not exist counts as 0 frames.
    if (!(truncated < (double)frames)) i_imageindex = 0;
    i_bboxdirty = true;
}

// Creates the skeleton on first request, for sprites of kind 2 that carry skeleton data, and
// returns null for others. The instance owns the result and deletes it in Free, SetSprite or
// CopyFrom.
CSkeletonInstance* CInstance::GetSkeleton()
{
    if (i_skeleton == nullptr && Sprite_Exists(i_spriteindex))
    {
        CSprite* s = Sprite_Get(i_spriteindex);
        if (s->m_kind == 2 && s->m_pSkeleton != nullptr) i_skeleton = Skeleton_CreateInstance(s->m_pSkeleton);
    }
    return i_skeleton;
}

int CInstance::GetImageNumber()
{
    if (!Sprite_Exists(i_spriteindex)) return 0;
    CSprite* s = Sprite_Get(i_spriteindex);
    if (s->m_kind == 2)
    {
        // For kind 2 the frame count comes from the skeleton, not from m_numb. Asking for it may
        // create the skeleton, so this getter can change the instance.
        CSkeletonInstance* skeleton = GetSkeleton();
        return skeleton != nullptr ? skeleton->GetFrameCount() : 0;
    }
    return s->m_numb;
}

int CInstance::GetAlarm(int index) const
{
    return (index >= 0 && index < 12) ? i_timer[index] : -1;
}

void CInstance::SetAlarm(int index, int value)
{
    // An index outside 0 to 11 is ignored without a report.
    if (index >= 0 && index < 12) i_timer[index] = value;
}

// ===========================================================================
// Changing the object

void CInstance::ChangeObject(int objectIndex)
{
    // From here until ApplyObjectChange the instance already has the new object's properties but
    // is still listed under the old one. Walks over an object's instances therefore miss it under
    // its new object; the pending list lets the variable layer find it.
    PtrArray_AddUnique(&g_InstanceChangeObject, this);
    // Kept from the first of several changes: going from A to B to C before the change is applied
    // leaves A here, and A is the object whose lists still hold the instance.
    if (i_prevobject == nullptr) i_prevobject = i_object;
    i_objindex = objectIndex;
    i_object = Object_Find(objectIndex);
    // With an unknown object the instance stays on the pending list, so applying the change still
    // removes it from its former object.
    if (i_object == nullptr) return;
    i_maskindex = i_object->m_maskIndex;
    i_depth = (float)i_object->m_depth;
    i_solid = i_object->IsSolid();
    i_visible = i_object->IsVisible();
    i_persistent = i_object->IsPersistent();
    SetSprite(i_object->m_spriteIndex);
    // The new depth does not move the instance in the active list yet, as an event may be walking
    // that list; i_sortdepth keeps the old key until the re-sort.
    PtrArray_AddUnique(&g_InstanceChangeDepth, this);
    // The physics object tears its body down in its own world.
    delete i_physicsbody;
    i_physicsbody = nullptr;
    // The body's shape comes from the object, so a new one is built from the new object's data.
    // Does nothing when no room is running or the room has no physics world.
    CreatePhysicsBody(Run_Room);
    i_bboxdirty = true;
}

void CInstance::ApplyObjectChange()
{
    if (i_prevobject != nullptr) i_prevobject->RemoveInstance(this);
    i_prevobject = nullptr;
    // A deactivated instance is out of every object's lists; it joins its
    // object's lists when it is activated again.
    if (i_object != nullptr && !i_deactivated) i_object->AddInstance(this);
    // Unlink answers false unless the instance is in the active list, so one that lives elsewhere
    // is not dragged into it. Reinserting places it by its new depth and behind members of equal
    // depth.
    if (!i_deactivated && Run_Room != nullptr && Run_Room->m_Active.Unlink(this))
        Run_Room->m_Active.InsertByDepth(this);
}

// ===========================================================================
// Copying

void CInstance::CopyFrom(CInstance* source, bool addToObjectLists)
{
    // The lists of the present object must be left before i_object is overwritten below.
    if (i_listedobject != nullptr) i_listedobject->RemoveInstance(this);
    i_carriedover = false;
    // Both records now carry the same id. The id table is not touched, so lookups do not find the
    // copy through this assignment; its list position, sort key and physics body are not taken
    // over either.
    i_id = source->i_id;
    i_spriteindex = source->i_spriteindex;
    i_imageindex = source->i_imageindex;
    i_imagespeed = source->i_imagespeed;
    i_imagescalex = source->i_imagescalex;
    i_imagescaley = source->i_imagescaley;
    i_imageangle = source->i_imageangle;
    i_imagealpha = source->i_imagealpha;
    i_imageblend = source->i_imageblend;
    i_maskindex = source->i_maskindex;
    i_depth = source->i_depth;
    i_precise = source->i_precise;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravitydir = source->i_gravitydir;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;
    i_bboxdirty = source->i_bboxdirty;
    std::memcpy(i_bbox, source->i_bbox, sizeof(i_bbox));
    i_visible = source->i_visible;
    i_solid = source->i_solid;
    i_persistent = source->i_persistent;
    i_objindex = source->i_objindex;
    i_object = source->i_object;
    if (addToObjectLists && i_object != nullptr) i_object->AddInstance(this);
    std::memcpy(i_timer, source->i_timer, sizeof(i_timer));
    // A record that went through Free has no variable list, so one is made before the copy.
    if (i_variables == nullptr) i_variables = new CVariableList();
    if (source->i_variables != nullptr) i_variables->CopyFrom(source->i_variables);
    i_marked = source->i_marked;
    i_deactivated = source->i_deactivated;
    i_pathindex = source->i_pathindex;
    i_pathposition = source->i_pathposition;
    i_pathpositionprevious = source->i_pathpositionprevious;
    i_pathspeed = source->i_pathspeed;
    i_pathscale = source->i_pathscale;
    i_pathorientation = source->i_pathorientation;
    i_pathend = source->i_pathend;
    i_timelineindex = source->i_timelineindex;
    i_timelinepositionprevious = source->i_timelinepositionprevious;
    i_timelineposition = source->i_timelineposition;
    i_timelinespeed = source->i_timelinespeed;
    i_timelinerunning = source->i_timelinerunning;
    i_timelineloop = source->i_timelineloop;
    i_creationcode = source->i_creationcode;
    i_outside = source->i_outside;
    if (source->i_skeleton != nullptr)
    {
        // Each record deletes its own skeleton, so the pointer itself must not be shared;
        // Skeleton_CopyInstance supplies a separate one.
        delete i_skeleton;
        i_skeleton = Skeleton_CopyInstance(source->i_skeleton);
    }
}

// ===========================================================================
// Physics body

void CInstance::CreatePhysicsBody(CRoom* room)
{
    // Needs a physics object, an existing sprite and a room with a physics world, otherwise no
    // body is made. An existing body is not removed here: ChangeObject and RecreatePhysicsBody
    // delete it and clear the pointer before they call.
    if (i_object == nullptr || !i_object->m_physicsObject || !Sprite_Exists(i_spriteindex) ||
        room == nullptr || room->m_pPhysicsWorld == nullptr)
        return;
    CPhysicsWorld* world = room->m_pPhysicsWorld;
    PhysicsShapeSpec spec;
    const double scale = world->m_pixelToMetre;
    const int count = i_object->m_physicsShapePointCount;
    const float* points = i_object->m_pPhysicsShapePoints;
    const char* name = i_object->m_pName ? i_object->m_pName : "";
    char message[1024];
    switch (i_object->m_physicsShape)
    {
        case 0:
        {
            // The circle is stored as points, and its radius is the x of the second one,
            // points[2]. With 16 there, 0.1 metre per pixel and an image scale of 2 on both axes,
            // the radius is 16 * 0.1 * 2 = 3.2. Missing points are reported and leave the radius
            // at 0.
            double radius = 0.0;
            if (count < 2 || points == nullptr)
            {
                std::snprintf(message, sizeof(message), "Corrupt shape data for %s\n", name);
                Error_ShowRuntime(message, false);
            }
            else
                radius = (double)points[2] * scale;
            // Compares signed scales: -2 and -2 match and give a factor of 2, but -1 and 1 differ
            // by 2 and are reported. After that report the body is still made, with the unscaled
            // radius.
            if (std::fabs((double)i_imagescalex - (double)i_imagescaley) < 0.0001)
                radius *= std::fabs((double)i_imagescalex);
            else
            {
                std::snprintf(
                    message, sizeof(message),
                    "Image scale for physics object using circle collision should not vary across axes: %s\n",
                    name);
                Error_ShowRuntime(message, false);
            }
            spec.kind = PhysicsShapeSpec::Circle;
            spec.radius = (float)radius;
            break;
        }
        case 1:
        case 2:
        {
            spec.kind = PhysicsShapeSpec::Polygon;
            // Mirroring on one axis turns the order of the corners around, so the points are then
            // read backwards to restore it. Scales -1 and 1 give a negative product and reverse;
            // -1 and -1 amount to a half turn and keep the order.
            bool reverse = (double)i_imagescalex * (double)i_imagescaley < 0.0;
            for (int k = 0; k < count && points != nullptr; ++k)
            {
                int i = reverse ? count - 1 - k : k;
                // Points lie as x, y pairs in pixels. Each coordinate is converted to metres and
                // scaled on its own axis.
                spec.points.push_back(
                    PhysicsVec2{(float)((double)points[2 * i] * scale * (double)i_imagescalex),
                                (float)((double)points[2 * i + 1] * scale * (double)i_imagescaley)});
            }
            break;
        }
        default:
            break;
    }
    spec.linearDamping = i_object->m_physicsLinearDamping;
    spec.angularDamping = i_object->m_physicsAngularDamping;
    spec.sensor = i_object->m_physicsSensor;
    spec.group = i_object->m_physicsGroup;
    spec.density = i_object->m_physicsDensity;
    spec.restitution = i_object->m_physicsRestitution;
    spec.friction = i_object->m_physicsFriction;
    spec.awake = i_object->m_physicsAwake;
    spec.kinematic = i_object->m_physicsKinematic;
    world->CreateObjectBody(this, spec);
}

// A null room leaves the present body as it is. With a room, the old body goes even if the object
// turns out not to use physics.
void CInstance::RecreatePhysicsBody(CRoom* room)
{
    if (room == nullptr) return;
    delete i_physicsbody;
    i_physicsbody = nullptr;
    if (i_object != nullptr && i_object->m_physicsObject) CreatePhysicsBody(room);
}

// ===========================================================================
// Bounding box

void CInstance::Compute_BoundingBox()
{
    // A mask sprite, when set, replaces the drawn sprite. The box is stored in whole pixels with
    // all four edges inclusive, so a sprite 32 pixels wide spans 84 to 115.
    int mask = i_maskindex >= 0 ? i_maskindex : i_spriteindex;
    CSprite* s = Sprite_Get(mask);
    if (s == nullptr)
    {
        // Without a sprite the box shrinks to the single pixel at the instance's position,
        // truncated rather than rounded.
        i_bbox[BBOX_LEFT] = i_bbox[BBOX_RIGHT] = TruncToInt(i_x);
        i_bbox[BBOX_TOP] = i_bbox[BBOX_BOTTOM] = TruncToInt(i_y);
        i_precise = false;
        i_bboxdirty = false;
        return;
    }
    const double x = i_x, y = i_y, xs = i_imagescalex, ys = i_imagescaley;
    const int sl = s->m_bboxLeft, st = s->m_bboxTop, sr = s->m_bboxRight, sb = s->m_bboxBottom;
    const int ox = s->m_xorigin, oy = s->m_yorigin;
    if (i_imageangle == 0.0f)
    {
        int w = sr - sl + 1, h = sb - st + 1;
        double L = RoundEven((double)(sl - ox) * xs + x);
        // The width is added to the edge that is already rounded, so with whole scales a
        // fractional position does not change the size of the box. For a sprite from 0 to 31 with
        // origin 16 at x 100, L is 84 and R is 116.
        double R = RoundEven((double)w * xs + L);
        // A negative scale makes the edges trade places: at scale -1 the same sprite gives L = 116
        // and R = 84. Swapping before the 1 is subtracted yields 84 to 115 again.
        if (L > R) std::swap(L, R);
        double T = RoundEven((double)(st - oy) * ys + y);
        double B = RoundEven((double)h * ys + T);
        if (T > B) std::swap(T, B);
        i_bbox[BBOX_LEFT] = TruncToInt(L);
        i_bbox[BBOX_RIGHT] = TruncToInt(R) - 1;
        i_bbox[BBOX_TOP] = TruncToInt(T);
        i_bbox[BBOX_BOTTOM] = TruncToInt(B) - 1;
    }
    else
    {
        int l = sl, r = sr, t = st, b = sb;
        if (l >= r) std::swap(l, r);
        if (t >= b) std::swap(t, b);
        const double pi = (double)3.14159265358979323846f;
        // Offsets of the two vertical edges from the origin, with the far edge one past the last
        // pixel; the next line does the same for the horizontal edges. The corners are
        // combinations of these four numbers.
        float xa = (float)((double)(l - ox) * xs), xb = (float)((double)(r - ox + 1) * xs);
        float ya = (float)((double)(t - oy) * ys), yb = (float)((double)(b - oy + 1) * ys);
        float rad = (float)((double)i_imageangle * pi / 180.0);
        float c = (float)std::cos((double)rad), sn = (float)std::sin((double)rad);
        // Rounds each product to float before it is summed in double. Changing the precision of
        // these steps can shift an edge by a pixel when the sum lies near a half.
        auto p = [](float a, float b2) { return (double)(float)((double)a * (double)b2); };
        // A corner lies at x + c * xOffset + sn * yOffset and y + c * yOffset - sn * xOffset. The
        // two terms vary independently, so the smallest sum is the sum of the smallest terms, and
        // no corner need be built. A 32 by 16 sprite with origin 0, 0 at 100, 100 turned by 90
        // degrees covers x 100 to 115 and y 68 to 99.
        i_bbox[BBOX_LEFT] =
            TruncToInt(RoundEven(x + std::min(p(c, xa), p(c, xb)) + std::min(p(sn, ya), p(sn, yb))));
        i_bbox[BBOX_RIGHT] =
            TruncToInt(RoundEven(x + std::max(p(c, xa), p(c, xb)) + std::max(p(sn, ya), p(sn, yb)))) - 1;
        i_bbox[BBOX_TOP] =
            TruncToInt(RoundEven(y + std::min(p(c, ya), p(c, yb)) - std::max(p(sn, xa), p(sn, xb))));
        i_bbox[BBOX_BOTTOM] =
            TruncToInt(RoundEven(y + std::max(p(c, ya), p(c, yb)) - std::min(p(sn, xa), p(sn, xb)))) - 1;
    }
    i_precise = s->m_precise != 0;
    // Code that alters position, scale, angle, sprite or mask has to set the flag again, since
    // Instance_Save computes the box only while it is set.
    i_bboxdirty = false;
}

// ===========================================================================
// Ids and the id table

CInstance* Instance_Find(int id)
{
    return g_idTable.Find(id);
}

void Instance_AddToHash(CInstance* instance)
{
    if (instance != nullptr) g_idTable.Add(instance->i_id, instance);
}

// Looks under the current i_id, so it must be called before the id is changed; otherwise no entry
// matches and the old one stays.
void Instance_RemoveFromHash(CInstance* instance)
{
    if (instance != nullptr) g_idTable.Remove(instance->i_id, instance);
}

int Instance_HashCount()
{
    return g_idTable.Count();
}

void CInstance::SetId(int id, bool rehash)
{
    if (rehash)
    {
        // The entry lies in the bucket of the old id, so it is removed before i_id changes.
        // Without rehash an existing entry stays under the old id, and RemoveAll finds it by
        // searching the whole table.
        g_idTable.Remove(i_id, this);
        i_id = id;
        g_idTable.Add(i_id, this);
    }
    else
        i_id = id;
}

// Reaches the instances that are in the id table; one that was never entered is left alone. The
// destructor takes each out of its instance list. The node storage is released last, because
// draining is what moves the nodes to the free list.
void Instance_DeleteAll()
{
    g_idTable.DrainAll(
        [](CInstance* instance)
        {
            instance->Free();
            delete instance;
        });
    g_idTable.FreeStorage();
}

// ===========================================================================
// Instance lists

InstanceList::~InstanceList()
{
    // Members are detached, not deleted. Clearing i_list matters because their destructors would
    // otherwise call Unlink on a list that no longer exists.
    CInstance* next;
    for (CInstance* i = m_pFirst; i != nullptr && i->i_list == this; i = next)
    {
        next = i->i_next;
        i->i_next = nullptr;
        i->i_prev = nullptr;
        i->i_list = nullptr;
    }
}

void InstanceList::InsertByDepth(CInstance* instance)
{
    // An instance is in at most one list, as its links are stored in the record, so inserting also
    // moves it out of any other list.
    if (instance->i_list != nullptr) instance->i_list->Unlink(instance);
    // The walk stops at the first member deeper than the instance; when no
    // member can be, it would run to the end (and with a NaN depth it always
    // does, as nothing compares greater than NaN).
    const float depth = instance->i_depth;
    CInstance* before = m_pFirst;
    // m_MaxSortDepth is an upper bound for the sort keys in the list, which lets an instance at or
    // beyond it go to the end without a walk.
    if (std::isnan(depth) || depth >= m_MaxSortDepth) before = nullptr;
    // Keys ascend along the list, and equal ones are passed over, so a newcomer goes behind its
    // equals: 10 inserted into 0, 10, 10, 20 lands just before 20.
    while (before != nullptr && !(before->i_sortdepth > depth))
        before = before->i_next;
    instance->i_next = before;
    instance->i_prev = before != nullptr ? before->i_prev : m_pLast;
    if (instance->i_prev != nullptr)
        instance->i_prev->i_next = instance;
    else
        m_pFirst = instance;
    if (before != nullptr)
        before->i_prev = instance;
    else
        m_pLast = instance;
    // The order rests on this copy and not on i_depth, so i_depth can change while the instance is
    // linked without upsetting the list.
    instance->i_sortdepth = depth;
    NoteSortDepth(depth);
    instance->i_list = this;
    ++m_Count;
}

void InstanceList::InsertAllByDepth(CInstance** instances, int count)
{
    // Depths must also be free of NaN for the sort below, whose comparison has to be a strict weak
    // ordering.
    for (int i = 0; i < count; ++i)
        if (std::isnan(instances[i]->i_depth))
        {
            // A NaN depth is never greater nor smaller than another: keep the
            // one-by-one walk for such batches.
            for (int k = 0; k < count; ++k)
                InsertByDepth(instances[k]);
            return;
        }
    // Inserting one by one puts each before the first member deeper than it;
    // for depths in ascending order those places only move forward, so one
    // walk serves the whole batch. A stable sort keeps equal depths in batch
    // order, each after the members already there.
    std::stable_sort(instances, instances + count,
                     [](const CInstance* a, const CInstance* b) { return a->i_depth < b->i_depth; });
    // This position is carried from one instance to the next, so it must never be an instance that
    // is about to move: members of this list have to be unlinked beforehand, as
    // Instance_ApplyDepthChanges does. Inserting 15, 5, 10 into 0, 10, 20 sorts the batch to 5,
    // 10, 15 and gives 0, 5, 10, 10, 15, 20 in one pass. The caller's array is left sorted.
    CInstance* before = m_pFirst;
    for (int i = 0; i < count; ++i)
    {
        CInstance* instance = instances[i];
        if (instance->i_list != nullptr) instance->i_list->Unlink(instance);
        while (before != nullptr && !(before->i_sortdepth > instance->i_depth))
            before = before->i_next;
        instance->i_next = before;
        instance->i_prev = before != nullptr ? before->i_prev : m_pLast;
        if (instance->i_prev != nullptr)
            instance->i_prev->i_next = instance;
        else
            m_pFirst = instance;
        if (before != nullptr)
            before->i_prev = instance;
        else
            m_pLast = instance;
        instance->i_sortdepth = instance->i_depth;
        NoteSortDepth(instance->i_sortdepth);
        instance->i_list = this;
        ++m_Count;
    }
}

// Ignores depth and leaves i_sortdepth as it was, so the caller answers for the order if
// InsertByDepth is to be used on the same list.
void InstanceList::Append(CInstance* instance)
{
    if (instance->i_list != nullptr) instance->i_list->Unlink(instance);
    instance->i_next = nullptr;
    instance->i_prev = m_pLast;
    if (m_pLast != nullptr)
        m_pLast->i_next = instance;
    else
        m_pFirst = instance;
    m_pLast = instance;
    NoteSortDepth(instance->i_sortdepth);
    instance->i_list = this;
    ++m_Count;
}

bool InstanceList::Unlink(CInstance* instance)
{
    // Membership is checked first, so callers may use this both as a test and as a removal, as
    // ApplyObjectChange does.
    if (instance == nullptr || instance->i_list != this) return false;
    if (instance->i_prev != nullptr)
        instance->i_prev->i_next = instance->i_next;
    else
        m_pFirst = instance->i_next;
    if (instance->i_next != nullptr)
        instance->i_next->i_prev = instance->i_prev;
    else
        m_pLast = instance->i_prev;
    instance->i_next = nullptr;
    instance->i_prev = nullptr;
    instance->i_list = nullptr;
    --m_Count;
    // The bound is reset only when the list is empty. Removing the deepest member may leave it too
    // high, which costs a needless walk in InsertByDepth but does not misplace anything.
    if (m_pFirst == nullptr) m_MaxSortDepth = -INFINITY;
    return true;
}

// DELETE frees and deletes the instance, RELEASE leaves the freeing to the destructor, and another
// mode just unlinks. The instance must not be used after the first two.
void InstanceList::Remove(CInstance* instance, int mode)
{
    Unlink(instance);
    if (mode == DELETE)
    {
        instance->Free();
        delete instance;
    }
    else if (mode == RELEASE)
        delete instance;
}

void InstanceList::Clear(int mode)
{
    // Makes progress because Remove unlinks the head in each mode, which puts the next member
    // first.
    while (m_pFirst != nullptr)
        Remove(m_pFirst, mode);
}

// ===========================================================================
// Pending changes

void Instance_LeavePendingLists(CInstance* instance)
{
    if (g_InstanceChangeObject.count > 0) PtrArray_Remove(&g_InstanceChangeObject, instance);
    if (g_InstanceChangeDepth.count > 0) PtrArray_Remove(&g_InstanceChangeDepth, instance);
    if (g_InstanceChangeActivation.count > 0) PtrArray_Remove(&g_InstanceChangeActivation, instance);
}

void Instance_ApplyObjectChanges()
{
    // Applying may not add to the list, but walk by index in case it does.
    for (int i = 0; i < g_InstanceChangeObject.count; ++i)
        static_cast<CInstance*>(g_InstanceChangeObject.items[i])->ApplyObjectChange();
    PtrArray_Clear(&g_InstanceChangeObject);
}

void Instance_ApplyDepthChanges()
{
    // Taken once to size the scratch array; the loop below adds at most this many instances.
    const int listed = g_InstanceChangeDepth.count;
    if (listed == 0) return;
    if (Run_Room == nullptr)
    {
        PtrArray_Clear(&g_InstanceChangeDepth);
        return;
    }
    InstanceList& active = Run_Room->m_Active;
    CInstance** batch = Scratch(listed);
    int count = 0;
    // Unlinks the whole batch before any insertion, as InsertAllByDepth requires. Instances of
    // equal depth keep the order in which they were listed. Deactivated ones are dropped, and
    // InsertByDepth will read their i_depth if they are put in a list later.
    for (int i = 0; i < listed; ++i)
    {
        CInstance* instance = static_cast<CInstance*>(g_InstanceChangeDepth.items[i]);
        // Only instances of the running room's active list are re-sorted there.
        if (!instance->i_deactivated && active.Unlink(instance)) batch[count++] = instance;
    }
    active.InsertAllByDepth(batch, count);
    PtrArray_Clear(&g_InstanceChangeDepth);
}

// ===========================================================================
// Saved-game record

namespace
{
// Type codes passed to the buffer's Write and Read. The fixed part of the record is built from
// these three.
enum
{
    BUF_U32 = 5,
    BUF_S32 = 6,
    BUF_F32 = 8,
};

// Values travel as doubles, which hold each 32-bit integer and each float exactly, so nothing is
// lost on the way to the buffer.
inline void PutReal(IBuffer* b, int type, double d)
{
    SValue v;
    Value_SetReal(&v, d);
    b->Write(type, &v);
}
inline void PutS32(IBuffer* b, int v)
{
    PutReal(b, BUF_S32, v);
}
inline void PutU32(IBuffer* b, uint32_t v)
{
    PutReal(b, BUF_U32, v);
}
inline void PutF32(IBuffer* b, float v)
{
    PutReal(b, BUF_F32, v);
}
// Flags take a full four-byte integer, which the size check in Instance_Load counts on.
inline void PutBool(IBuffer* b, bool v)
{
    PutS32(b, v ? 1 : 0);
}

inline double GetReal(IBuffer* b, int type)
{
    SValue* v = &b->m_Scratch;
    Value_Free(v);
    // Preset to 0, so a read that stores nothing gives 0.0, as does a value of a kind other than
    // real. The scratch value belongs to the buffer and is reset again before returning.
    Value_SetReal(v, 0.0);
    b->Read(type, v);
    double d = Value_Kind(v) == VALUE_REAL ? v->val : 0.0;
    Value_Free(v);
    Value_SetReal(v, 0.0);
    return d;
}
inline int GetS32(IBuffer* b)
{
    return TruncToInt(GetReal(b, BUF_S32));
}
inline uint32_t GetU32(IBuffer* b)
{
    // Read through its own range check because TruncToInt would turn values from 2147483648
    // upwards into 0. NaN and values out of range become 0.
    double d = GetReal(b, BUF_U32);
    return (d >= 0.0 && d < 4294967296.0) ? (uint32_t)d : 0u;
}
inline float GetF32(IBuffer* b)
{
    return (float)GetReal(b, BUF_F32);
}
inline bool GetBool(IBuffer* b)
{
    return GetReal(b, BUF_S32) != 0.0;
}
} // namespace

// The order of the calls is the format: there are no tags, and Instance_Load reads by position. A
// field added or moved here needs the same change there, and the count of 63 must follow. The
// instance must still have its variable list, so it may not have been freed.
void Instance_Save(CInstance* instance, IBuffer* b)
{
    // The box is stored but the dirty flag is not, so the stored edges have to be up to date.
    if (instance->i_bboxdirty) instance->Compute_BoundingBox();
    PutS32(b, instance->i_id);
    PutBool(b, instance->i_deactivated);
    PutS32(b, instance->i_objindex);
    PutS32(b, instance->i_spriteindex);
    PutF32(b, instance->i_imageindex);
    PutF32(b, instance->i_imagespeed);
    PutF32(b, instance->i_imagescalex);
    PutF32(b, instance->i_imagescaley);
    PutF32(b, instance->i_imageangle);
    PutF32(b, instance->i_imagealpha);
    PutU32(b, (uint32_t)instance->i_imageblend);
    PutS32(b, instance->i_maskindex);
    PutF32(b, instance->i_depth);
    PutBool(b, instance->i_precise);
    const float motion[13] = {instance->i_x,          instance->i_y,         instance->i_xstart,
                              instance->i_ystart,     instance->i_xprevious, instance->i_yprevious,
                              instance->i_direction,  instance->i_speed,     instance->i_friction,
                              instance->i_gravitydir, instance->i_gravity,   instance->i_hspeed,
                              instance->i_vspeed};
    for (float f : motion)
        PutF32(b, f);
    PutS32(b, instance->i_bbox[CInstance::BBOX_LEFT]);
    PutS32(b, instance->i_bbox[CInstance::BBOX_RIGHT]);
    PutS32(b, instance->i_bbox[CInstance::BBOX_TOP]);
    PutS32(b, instance->i_bbox[CInstance::BBOX_BOTTOM]);
    PutBool(b, instance->i_visible);
    PutBool(b, instance->i_solid);
    PutBool(b, instance->i_persistent);
    for (int t : instance->i_timer)
        PutS32(b, t);
    PutBool(b, instance->i_marked);
    PutS32(b, instance->i_pathindex);
    PutF32(b, instance->i_pathposition);
    PutF32(b, instance->i_pathpositionprevious);
    PutF32(b, instance->i_pathspeed);
    PutF32(b, instance->i_pathscale);
    PutF32(b, instance->i_pathorientation);
    PutS32(b, instance->i_pathend);
    PutF32(b, instance->i_pathxstart);
    PutF32(b, instance->i_pathystart);
    PutS32(b, instance->i_timelineindex);
    PutF32(b, instance->i_timelinepositionprevious);
    PutF32(b, instance->i_timelineposition);
    PutF32(b, instance->i_timelinespeed);
    PutBool(b, instance->i_timelinerunning);
    PutBool(b, instance->i_timelineloop);
    PutBool(b, instance->i_outside);
    instance->i_variables->Save(b);
}

bool Instance_Load(CInstance* instance, IBuffer* b, bool addToObjectLists)
{
    // The fixed part is 63 four-byte fields; the variable list checks itself.
    bool whole = b->Remaining() >= 63 * 4;
    // Set without touching the id table, so the caller has to enter the instance once its id is
    // known.
    instance->i_id = GetS32(b);
    instance->i_deactivated = GetBool(b);
    int objectIndex = GetS32(b);
    // Goes before the remaining fields because it fills sprite, mask, depth and flags with the
    // object's defaults, which the saved values then replace. A deactivated instance is kept out
    // of the object's lists, as in ApplyObjectChange.
    instance->SetObject(objectIndex, addToObjectLists && !instance->i_deactivated);
    // Assigned directly rather than through SetSprite, so the saved values are taken as they
    // stand.
    instance->i_spriteindex = GetS32(b);
    instance->i_imageindex = GetF32(b);
    instance->i_imagespeed = GetF32(b);
    instance->i_imagescalex = GetF32(b);
    instance->i_imagescaley = GetF32(b);
    instance->i_imageangle = GetF32(b);
    instance->i_imagealpha = GetF32(b);
    instance->i_imageblend = (int)GetU32(b);
    instance->i_maskindex = GetS32(b);
    instance->i_depth = GetF32(b);
    instance->i_precise = GetBool(b);
    // Must list the fields in the same order as the array in Instance_Save.
    float* motion[13] = {&instance->i_x,          &instance->i_y,         &instance->i_xstart,
                         &instance->i_ystart,     &instance->i_xprevious, &instance->i_yprevious,
                         &instance->i_direction,  &instance->i_speed,     &instance->i_friction,
                         &instance->i_gravitydir, &instance->i_gravity,   &instance->i_hspeed,
                         &instance->i_vspeed};
    for (float* f : motion)
        *f = GetF32(b);
    instance->i_bbox[CInstance::BBOX_LEFT] = GetS32(b);
    instance->i_bbox[CInstance::BBOX_RIGHT] = GetS32(b);
    instance->i_bbox[CInstance::BBOX_TOP] = GetS32(b);
    instance->i_bbox[CInstance::BBOX_BOTTOM] = GetS32(b);
    instance->i_visible = GetBool(b);
    instance->i_solid = GetBool(b);
    instance->i_persistent = GetBool(b);
    for (int& t : instance->i_timer)
        t = GetS32(b);
    instance->i_marked = GetBool(b);
    instance->i_pathindex = GetS32(b);
    instance->i_pathposition = GetF32(b);
    instance->i_pathpositionprevious = GetF32(b);
    instance->i_pathspeed = GetF32(b);
    instance->i_pathscale = GetF32(b);
    instance->i_pathorientation = GetF32(b);
    instance->i_pathend = GetS32(b);
    instance->i_pathxstart = GetF32(b);
    instance->i_pathystart = GetF32(b);
    instance->i_timelineindex = GetS32(b);
    instance->i_timelinepositionprevious = GetF32(b);
    instance->i_timelineposition = GetF32(b);
    instance->i_timelinespeed = GetF32(b);
    instance->i_timelinerunning = GetBool(b);
    instance->i_timelineloop = GetBool(b);
    instance->i_outside = GetBool(b);
    if (instance->i_variables == nullptr) instance->i_variables = new CVariableList();
    // The variables are loaded even when the fixed part was too short. A false result therefore
    // comes with an instance whose fields have already been overwritten.
    return instance->i_variables->Load(b) && whole;
}

// Prints the fields as they are, without bringing a dirty bounding box up to date. It also works
// on a freed instance, which has no variable list to print.
void CInstance::Dump(tagIConsole* console) const
{
    console->Output("i_id                   = %d\n", i_id);
    console->Output("i_spriteindex          = %d(%s)\n", i_spriteindex,
                    g_SpriteNameOf != nullptr ? g_SpriteNameOf(i_spriteindex) : "<undefined>");
    console->Output("i_imageindex           = %f\n", (double)i_imageindex);
    console->Output("i_imagespeed           = %f\n", (double)i_imagespeed);
    console->Output("i_imagescalex          = %f\n", (double)i_imagescalex);
    console->Output("i_imagescaley          = %f\n", (double)i_imagescaley);
    console->Output("i_imageangle           = %f\n", (double)i_imageangle);
    console->Output("i_imagealpha           = %f\n", (double)i_imagealpha);
    console->Output("i_imageblend           = %d\n", i_imageblend);
    console->Output("i_maskindex            = %d\n", i_maskindex);
    console->Output("i_depth                = %f\n", (double)i_depth);
    console->Output("i_precise              = %d\n", (int)i_precise);
    console->Output("i_x                    = %f\n", (double)i_x);
    console->Output("i_y                    = %f\n", (double)i_y);
    console->Output("i_xstart               = %f\n", (double)i_xstart);
    console->Output("i_ystart               = %f\n", (double)i_ystart);
    console->Output("i_xprevious            = %f\n", (double)i_xprevious);
    console->Output("i_yprevious            = %f\n", (double)i_yprevious);
    console->Output("i_direction            = %f\n", (double)i_direction);
    console->Output("i_speed                = %f\n", (double)i_speed);
    console->Output("i_friction             = %f\n", (double)i_friction);
    console->Output("i_gravitydir           = %f\n", (double)i_gravitydir);
    console->Output("i_gravity              = %f\n", (double)i_gravity);
    console->Output("i_hspeed               = %f\n", (double)i_hspeed);
    console->Output("i_vspeed               = %f\n", (double)i_vspeed);
    console->Output("i_bbox.left            = %d\n", i_bbox[BBOX_LEFT]);
    console->Output("i_bbox.right           = %d\n", i_bbox[BBOX_RIGHT]);
    console->Output("i_bbox.top             = %d\n", i_bbox[BBOX_TOP]);
    console->Output("i_bbox.bottom          = %d\n", i_bbox[BBOX_BOTTOM]);
    console->Output("i_visible              = %d\n", (int)i_visible);
    console->Output("i_solid                = %d\n", (int)i_solid);
    console->Output("i_persistent           = %d\n", (int)i_persistent);
    console->Output("i_objindex             = %d\n", i_objindex);
    for (int i = 0; i < 12; ++i)
        console->Output("i_timer[%d]           = %d\n", i, i_timer[i]);
    console->Output("i_marked               = %d\n", (int)i_marked);
    console->Output("i_deactivated          = %d\n", (int)i_deactivated);
    console->Output("i_pathindex            = %d\n", i_pathindex);
    console->Output("i_pathposition         = %f\n", (double)i_pathposition);
    console->Output("i_pathpositionprevious = %f\n", (double)i_pathpositionprevious);
    console->Output("i_pathspeed            = %f\n", (double)i_pathspeed);
    console->Output("i_pathscale            = %f\n", (double)i_pathscale);
    console->Output("i_pathorientation      = %f\n", (double)i_pathorientation);
    console->Output("i_pathend              = %d\n", i_pathend);
    console->Output("i_pathxstart           = %f\n", (double)i_pathxstart);
    console->Output("i_pathystart           = %f\n", (double)i_pathystart);
    console->Output("i_timelineindex        = %d\n", i_timelineindex);
    console->Output("i_timelineposition     = %f\n", (double)i_timelineposition);
    console->Output("i_timelinespeed        = %f\n", (double)i_timelinespeed);
    console->Output("i_timelinerunning\t     = %d\n", (int)i_timelinerunning);
    console->Output("i_timelineloop         = %d\n", (int)i_timelineloop);
    if (i_variables != nullptr) i_variables->Dump(console);
}
