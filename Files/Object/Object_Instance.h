// Instances: the living copies of objects in the running room, the id table
// that finds them, the depth-ordered instance lists of rooms and the pending
// lists that defer list changes to a safe point of the step.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Object/Object_PtrArray.h"
#include "Platform/Platform_List.h"

class CObject;
class CCode;
class CRoom;
class CVariableList;
class CPhysicsObject;
class CSkeletonInstance;
class IBuffer;
class InstanceList;
struct tagIConsole;

class CInstance
{
  public:
    CInstance(float x, float y, int id, int objectIndex, bool addToObjectLists);
    // Frees what the instance still owns (Free runs when it has not yet).
    ~CInstance();
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;
    // Instances live side by side in large blocks of their own, each at the
    // start of a cache line: the passes over all instances every frame then
    // read neighbouring memory instead of following pointers across the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    // The fields every frame's passes over the instances read come first, in
    // the instance's first two cache lines (the instance is aligned to them):
    // the list links, the flags the passes test, position and image, motion.
    CInstance* i_next;
    CInstance* i_prev;
    CObject* i_object;
    int64_t i_createcounter;
    float i_x, i_y;
    int i_spriteindex;
    float i_imageindex;
    float i_imagespeed;
    int i_pathindex;
    int i_objindex;
    bool i_bboxdirty;
    bool i_visible;
    bool i_marked;
    bool i_deactivated;
    // Second line.
    float i_xprevious, i_yprevious;
    float i_pathposition;
    float i_pathpositionprevious;
    float i_friction;
    float i_gravity;
    float i_hspeed, i_vspeed;
    float i_imagescalex;
    float i_imagescaley;
    float i_imageangle;
    float i_imagealpha;
    int i_imageblend;
    float i_depth;
    float i_sortdepth;
    bool i_timelinerunning;
    bool i_persistent;
    bool i_solid;
    bool i_created;
    // The rest.
    bool i_destroyrun;
    bool i_carriedover;
    bool i_precise;
    bool i_timelineloop;
    bool i_outside;
    int i_id;
    CPhysicsObject* i_physicsbody;
    CSkeletonInstance* i_skeleton;
    int i_maskindex;
    float i_xstart, i_ystart;
    float i_direction;
    float i_speed;
    float i_gravitydir;
    int32_t i_bbox[4]; // left, top, right, bottom
    int i_timer[12];
    CVariableList* i_variables;
    float i_pathspeed;
    float i_pathscale;
    float i_pathorientation;
    int i_pathend;
    float i_pathxstart, i_pathystart;
    int i_timelineindex;
    float i_timelinepositionprevious;
    float i_timelineposition;
    float i_timelinespeed;
    CCode* i_creationcode; // not owned
    CObject* i_prevobject;
    InstanceList* i_list; // the list the instance is linked into, null when none

    // Bookkeeping that keeps lists safe: the object whose instance lists hold
    // this instance, the parent-relation generation at that time, and how
    // many id-table entries refer to it.
    CObject* i_listedobject;
    uint32_t i_listedgeneration;
    // The nodes that hold the instance, so leaving the lists needs no search:
    // the node in the listed object's own list (valid while i_listedobject is
    // set) and the nodes in the family lists of that object and its nearest
    // ancestors, nearest first (valid while i_listedgeneration is current;
    // a count of -1 means the chain was too long to keep them all).
    enum { FAMILY_NODES = 4 };
    SLinkedListNode<CInstance>* i_listednode;
    SLinkedListNode<CInstance>* i_familynodes[FAMILY_NODES];
    int i_familynodecount;
    int i_hashentries;

    enum
    {
        BBOX_LEFT = 0,
        BBOX_TOP = 1,
        BBOX_RIGHT = 2,
        BBOX_BOTTOM = 3,
    };

    void Free();
    bool IsFreed() const { return i_variables == nullptr; }

    void SetObject(int objectIndex, bool addToLists);
    void SetSprite(int spriteIndex);
    CSkeletonInstance* GetSkeleton();
    int GetImageNumber();
    int GetAlarm(int index) const;
    void SetAlarm(int index, int value);

    void ChangeObject(int objectIndex);
    void ApplyObjectChange();
    void CopyFrom(CInstance* source, bool addToObjectLists);

    void CreatePhysicsBody(CRoom* room);
    void RecreatePhysicsBody(CRoom* room);

    void SetId(int id, bool rehash);
    void Compute_BoundingBox();

    // Motion and paths (Object_Motion.cpp). The setters store only a value
    // that differs from the stored one (compared as double; NaN always
    // differs); all of them mark the box dirty where it may move.
    void SetPosition(double x, double y);
    void SetImageXScale(double scale);
    void SetImageYScale(double scale);
    void SetImageAngle(double angle);
    void SetMaskIndex(int index);
    void SetSpeed(double speed);
    void SetHSpeed(double hspeed);
    void SetVSpeed(double vspeed);
    void SetDirection(double direction);
    void SetPathPosition(double position);
    void SetPathPositionPrevious(double position);
    void SetPathSpeed(double speed);
    // Speed and direction give horizontal and vertical speed, and back.
    void ComputeHVSpeed();
    void ComputeDirectionSpeed();
    // motion_add: adds a motion of the given direction and speed.
    void AddMotion(double direction, double speed);
    // Once per step for instances without a physics body.
    void ApplyFrictionAndGravity();
    void StartPath(int pathIndex, double speed, double scale, double orientation, bool relative,
                   int endAction);
    // One step along the path; true when an end was reached while the path
    // speed is not 0 (the end-of-path event is then due).
    bool AdvancePath();

    // Collision tests (Object_Collision.cpp); each brings the box up to date.
    bool CollisionPoint(double px, double py, bool precise);
    bool CollisionRectangle(double x1, double y1, double x2, double y2, bool precise);
    bool CollisionEllipse(double x1, double y1, double x2, double y2, bool precise);
    bool CollisionLine(double x1, double y1, double x2, double y2, bool precise);
    bool CollisionSkeleton(CInstance* other, bool precise);

    // Diagnostics: every built-in field, one labelled line each, then the
    // instance's own variables.
    void Dump(tagIConsole* console) const;
};

// True when the two instances touch. Marked instances and an instance with
// itself never do.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise = true);
// Brings the bounding box up to date: the skeleton's own box when the
// instance's skeleton gives one, else the sprite's (when dirty).
void Collision_UpdateBox(CInstance* instance);

// Raised by one at the start of every event pass; new instances record it.
extern int64_t g_EventPassCounter;

// Instance-id table.
CInstance* Instance_Find(int id);
void Instance_AddToHash(CInstance* instance);
void Instance_RemoveFromHash(CInstance* instance);
void Instance_DeleteAll();
int Instance_HashCount();

// A room's list of instances, linked through i_next and i_prev. Active lists
// are kept in ascending order of i_sortdepth.
class InstanceList
{
  public:
    InstanceList() = default;
    // Members stay alive; they only forget this list.
    ~InstanceList();

    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int m_Count = 0;
    // No member's i_sortdepth is greater than this (NaN depths aside): an
    // instance at least this deep goes last without walking the list. Raised
    // by every insertion, reset when the list empties.
    float m_MaxSortDepth = -INFINITY;

    enum
    {
        KEEP = 0,   // unlink only
        DELETE = 1, // free and delete
        RELEASE = 2 // release the record's memory without freeing what it owns
    };

    void InsertByDepth(CInstance* instance);
    void Append(CInstance* instance);
    // Unlinks the instance when it is in this list; false otherwise.
    bool Unlink(CInstance* instance);
    void Remove(CInstance* instance, int mode);
    void Clear(int mode);
    bool Contains(const CInstance* instance) const { return instance != nullptr && instance->i_list == this; }

    // Re-inserts the given instances (already unlinked) by depth, each in turn,
    // exactly as one InsertByDepth per instance in array order would.
    void InsertAllByDepth(CInstance** instances, int count);

  private:
    void NoteSortDepth(float depth)
    {
        if (depth > m_MaxSortDepth) m_MaxSortDepth = depth;
    }
};

// Pending changes, applied between event passes.
extern PtrArray g_InstanceChangeObject;     // pending object changes
extern PtrArray g_InstanceChangeDepth;      // pending depth changes
extern PtrArray g_InstanceChangeActivation; // pending activation changes

// Applies and empties the pending object changes, then the pending depth
// changes, against the running room's active list.
void Instance_ApplyObjectChanges();
void Instance_ApplyDepthChanges();
// Takes an instance out of all three pending lists.
void Instance_LeavePendingLists(CInstance* instance);

// Saved-game record.
void Instance_Save(CInstance* instance, IBuffer* buffer);
// False when the buffer ends before the record does or its variables are damaged.
bool Instance_Load(CInstance* instance, IBuffer* buffer, bool addToObjectLists);
