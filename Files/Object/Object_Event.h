// Events: handlers of objects and time lines, performing an event on an
// instance through the parent chain, the event context, and the names and
// titles of events.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Code/VM_Exec.h"

class CCode;
class CInstance;
struct GameFileView;

class CEvent
{
  public:
    CEvent() = default;
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    CCode* m_pCode = nullptr;        // owned
    const char* m_pSource = nullptr; // not owned; "" when the game carries compiled code

    // Fills the event from the action list at a file offset (a count, then
    // offsets of action records; only the first action is used). False when
    // the list or its first record lies outside the file.
    bool Load(const GameFileView& file, uint64_t actionListOffset);
    bool Compile();
    void Execute(CInstance* self, CInstance* other);
    void Clear() {}
    // A handler counts as present when it has a source-text reference.
    bool IsPresent() const { return m_pSource != nullptr; }
};

// The event context that scripts read and error reports name.
extern int Event_Object; // event_object
extern int Event_Type;   // event_type
extern int Event_Number; // event_number
extern int Event_Action; // event_action: always 0
// Number of PerformEvent calls in progress; at most 32.
extern int Event_Depth;
inline constexpr int EVENT_MAX_DEPTH = 32;
// Event type that marks a time-line moment in the context.
inline constexpr int EVENT_TIMELINE = 100000;

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int sub);
void PerformEvent_Instance(CInstance* instance, CInstance* other, int type, int sub);
void PerformEvent_Object(CInstance* self, CInstance* other, int objectIndex, int type, int sub);
void PerformEvent_All(int type, int sub);
// The create event of an instance just made (instance_create, instance_copy,
// the create actions). Marks the instance created.
void PerformEvent_Create(CInstance* instance);
// PerformEvent_Instance with the handler already found: the event and owner
// Object_FindEvent gives for the instance's object, type and sub.
void PerformEvent_Handler(CEvent* event, int owner, CInstance* instance, CInstance* other, int type, int sub);

// One event performed on many instances in a row, as PerformEvent_Instance
// performs it on each (a pass over a room or over an object's instances).
// The handler is looked up once for a run of instances of one object, and
// again whenever objects or events changed (a handler may change them); its
// code is readied once for the run, each instance changing only self and
// other.
//
// PerformEach performs it on each instance a cursor gives (self and other
// alike), as Perform would one by one; a stretch of instances of one object
// whose handler's code is readied runs as one walk of the series
// (VM_WalkSeries): the event context is saved once for the stretch and put
// back at its end, and each run starts inside the run loop. The cursor's
// Next() gives the next instance to visit or null, taking its successor
// before the visit.
class EventPass
{
  public:
    EventPass(int type, int sub);
    ~EventPass();
    EventPass(const EventPass&) = delete;
    EventPass& operator=(const EventPass&) = delete;

    void Perform(CInstance* instance, CInstance* other);
    template <typename Cursor> void PerformEach(Cursor& cursor);

  private:
    template <typename Cursor> struct Walker;
    void Select(int objectIndex);
    bool Walkable(CInstance* instance);
    bool WalkOn(CInstance* instance, int depth) const;
    void RunSeries(CInstance* self, CInstance* other, VMSeriesWalk* walker);

    int m_type, m_sub;
    int m_object = 0;
    uint32_t m_generation;
    CEvent* m_event = nullptr;
    int m_owner = 0;
    bool m_open = false; // m_series is open for m_event's code
    VMSeries m_series;
};

// Event passes run a stretch of one object's instances as one walk of its
// handler's series; off, each instance is its own run (Perform), the
// reference the walks must agree with (tests).
extern bool EventPass_Walks;

// The walk's source of runs: the cursor's next instance, or the end of the
// walk at one Perform must see to itself (held then keeps it for the loop).
template <typename Cursor> struct EventPass::Walker : VMSeriesWalk
{
    EventPass* pass;
    Cursor* cursor;
    CInstance* held = nullptr;
    bool stopped = false;
    int depth;

    static CInstance* Next(VMSeriesWalk* walk)
    {
        Walker* w = static_cast<Walker*>(walk);
        CInstance* inst = w->cursor->Next();
        if (w->pass->WalkOn(inst, w->depth)) [[likely]]
            return inst;
        w->held = inst;
        w->stopped = true;
        return nullptr;
    }
};

template <typename Cursor> void EventPass::PerformEach(Cursor& cursor)
{
    CInstance* inst = cursor.Next();
    while (inst != nullptr)
    {
        if (!Walkable(inst))
        {
            Perform(inst, inst);
            inst = cursor.Next();
            continue;
        }
        Walker<Cursor> walker;
        walker.next = &Walker<Cursor>::Next;
        walker.pass = this;
        walker.cursor = &cursor;
        walker.depth = Event_Depth + 1;
        RunSeries(inst, inst, &walker);
        inst = walker.stopped ? walker.held : cursor.Next();
    }
}

// The time-line table plugs in here: the moment entry of (time line, moment)
// and its step.
// An entry is either a CEvent or, when odd, a script index shifted left by one.
struct TimeLineMoment
{
    intptr_t entry; // 0: none
    int step;
};
// Returns false when the time line does not exist or the moment has no entry.
extern bool (*TimeLine_GetMoment)(int timeline, int moment, TimeLineMoment* out);
void PerformEvent_TimeLine(CInstance* self, CInstance* other, int timeline, int moment);

const char* Event_GetKeyName(int code);
const char* Event_GetMouseName(int sub);
const char* Event_GetOtherName(int sub);
const char* Event_GetAsyncName(int sub);
const char* Event_GetStepPrefix(int sub);
const char* Event_GetName(int type, int sub);
const char* Event_GetTitle(int type, int sub);

// The library initialisation code list; nothing fills it.
extern char** Library_InitCode;
extern int Library_InitCodeCount;
bool Library_RunInitCode();
void Library_FreeInitCode();

// Set by the action functions while a relative action runs; event code runs
// with it cleared (argument_relative reads it).
extern bool ActionRelativeFlag;
