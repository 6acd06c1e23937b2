#include "Object/Object_Event.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Load.h"
#include "Platform/Platform_GameFile.h"
#include "Room/Room_Class.h"
#include "Platform/Platform_Memory.h"
#include "Code/Code_Code.h"
#include "Code/Code_Value.h"
#include "Room/Room_RunState.h"
#include "Script/Script_Main.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"

#include <cstdio>
#include <cstring>

bool ActionRelativeFlag = false;

int Event_Object = 0;
int Event_Type = 0;
int Event_Number = 0;
int Event_Action = 0;
int Event_Depth = 0;

char** Library_InitCode = nullptr;
int Library_InitCodeCount = 0;

bool (*TimeLine_GetMoment)(int timeline, int moment, TimeLineMoment* out) = nullptr;

namespace
{
// The source text of events whose game carries compiled code.
const char kEmptyText[] = "";

char g_keyName[64];
char g_nameBuffer[512];

// True while a room or game change is pending: events are then not performed.
inline bool RequestPending()
{
    return g_RunState.requestCode != -1;
}
} // namespace

// ===========================================================================
// CEvent

// Each event makes its own code object, and nothing else holds it: it goes
// with the event.
CEvent::~CEvent()
{
    delete m_pCode;
}

bool CEvent::Load(const GameFileView& file, uint64_t listOffset)
{
    const bool codePresent = g_GameFile.codePresent;
    // A repeated sub-number loads into the same event: the later action wins.
    delete m_pCode;
    m_pCode = nullptr;
    m_pSource = nullptr;
    uint32_t count;
    if (!file.U32(listOffset, &count)) return false;
    if (count == 0)
    {
        // No action: with compiled code the handler exists and does nothing.
        if (codePresent)
        {
            m_pSource = kEmptyText;
            m_pCode = new CCode(-1, false);
        }
        return true;
    }
    uint32_t action;
    if (!file.U32(listOffset + 4, &action) || !file.Has(action, 64)) return false;
    int32_t codeIndex = (int32_t)file.U32At((uint64_t)action + 32);
    uint32_t sourceOffset = file.U32At((uint64_t)action + 60);
    if (codePresent)
    {
        m_pSource = kEmptyText;
        m_pCode = new CCode(codeIndex, false);
        return true;
    }
    const char* text = nullptr;
    if (sourceOffset != 0)
    {
        text = file.String(sourceOffset);
        if (text == nullptr) return false;
    }
    m_pSource = text;
    m_pCode = new CCode(text, false);
    return true;
}

bool CEvent::Compile()
{
    if (g_GameFile.codePresent || m_pCode == nullptr) return true;
    char name[1024];
    const char* objectName = Object_GetName(Event_Object);
    std::snprintf(name, sizeof(name), "Object.%s.%s.%d", objectName ? objectName : "(null)",
                  Event_GetName(Event_Type, Event_Number), Event_Action);
    if (m_pCode->Compile(name)) return true;
    const char* error = Code_ErrorText ? Code_ErrorText : "";
    size_t size = std::strlen(error) + 64;
    char* text = static_cast<char*>(ZK_ALLOC(size));
    std::snprintf(text, size, "COMPILATION ERROR in code action\n%s", error);
    Error_ShowRuntime(text, true);
    ZK_FREE(text);
    return false;
}

void CEvent::Execute(CInstance* self, CInstance* other)
{
    bool relative = ActionRelativeFlag;
    ActionRelativeFlag = false;
    // A handler's value goes nowhere: the run releases it itself.
    Code_ExecuteOrReport(self, other, m_pCode, nullptr);
    ActionRelativeFlag = relative;
}

// ===========================================================================
// Performing events

namespace
{
// Runs a handler already found for (type, sub): the depth bound, the event
// context the error report and the event functions read, then the code.
inline void RunHandler(CEvent* e, int owner, CInstance* self, CInstance* other, int type, int sub)
{
    if (++Event_Depth > EVENT_MAX_DEPTH)
    {
        Error_ShowRuntime(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
            true);
        --Event_Depth;
        return;
    }
    int savedObject = Event_Object, savedType = Event_Type, savedNumber = Event_Number;
    Event_Object = owner;
    Event_Type = type;
    Event_Number = sub;
    e->Execute(self, other);
    --Event_Depth;
    Event_Object = savedObject;
    Event_Type = savedType;
    Event_Number = savedNumber;
}
} // namespace

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int sub)
{
    CObject* o = Object_Find(objectIndex);
    if (o == nullptr) return;
    int owner;
    CEvent* e = Object_FindEvent(o, type, sub, &owner);
    if (e == nullptr) return;
    RunHandler(e, owner, self, other, type, sub);
}

void PerformEvent_Object(CInstance* self, CInstance* other, int objectIndex, int type, int sub)
{
    if (self == nullptr) return;
    if (!RequestPending() || (self->i_persistent && type == EVENT_CREATE))
        PerformEvent(self, other, objectIndex, type, sub);
}

void PerformEvent_Instance(CInstance* instance, CInstance* other, int type, int sub)
{
    if (instance == nullptr) return;
    if (!RequestPending() || (instance->i_persistent && type == EVENT_CREATE))
        PerformEvent(instance, other, instance->i_objindex, type, sub);
}

void PerformEvent_Create(CInstance* instance)
{
    if (instance == nullptr) return;
    PerformEvent_Instance(instance, instance, EVENT_CREATE, 0);
    instance->i_created = true;
}

void PerformEvent_Handler(CEvent* event, int owner, CInstance* instance, CInstance* other, int type, int sub)
{
    if (event == nullptr || instance == nullptr) return;
    if (!RequestPending() || (instance->i_persistent && type == EVENT_CREATE))
        RunHandler(event, owner, instance, other, type, sub);
}

// ===========================================================================
// Passes

EventPass::EventPass(int type, int sub) : m_type(type), m_sub(sub), m_generation(Object_EventGeneration - 1)
{
}

EventPass::~EventPass()
{
    if (m_open) VM_CloseSeries(&m_series);
}

void EventPass::Select(int objectIndex)
{
    if (m_open) VM_CloseSeries(&m_series);
    m_object = objectIndex;
    m_generation = Object_EventGeneration;
    CObject* o = Object_Find(objectIndex);
    m_owner = 0;
    m_event = o != nullptr ? Object_FindEvent(o, m_type, m_sub, &m_owner) : nullptr;
    m_open = m_event != nullptr && Code_OpenSeries(m_event->m_pCode, &m_series);
}

void EventPass::Perform(CInstance* instance, CInstance* other)
{
    if (RequestPending() && !(instance->i_persistent && m_type == EVENT_CREATE)) return;
    if (instance->i_objindex != m_object || Object_EventGeneration != m_generation) [[unlikely]]
        Select(instance->i_objindex);
    if (m_event == nullptr) return;
    if (!m_open || Event_Depth >= EVENT_MAX_DEPTH) [[unlikely]]
    {
        RunHandler(m_event, m_owner, instance, other, m_type, m_sub);
        return;
    }
    RunSeries(instance, other, nullptr);
}

bool EventPass_Walks = true;

// Whether Perform would run the instance through the open series: a walk can
// start there.
bool EventPass::Walkable(CInstance* instance)
{
    if (!EventPass_Walks || RequestPending()) return false;
    if (instance->i_objindex != m_object || Object_EventGeneration != m_generation) [[unlikely]]
        Select(instance->i_objindex);
    return m_open && Event_Depth < EVENT_MAX_DEPTH;
}

// Whether the walk goes on to the instance: Perform would run it through the
// same series, and the runs before it left the depth as they found it. The
// context is then set for its run as Perform sets it.
bool EventPass::WalkOn(CInstance* instance, int depth) const
{
    if (instance == nullptr || RequestPending() || instance->i_objindex != m_object ||
        Object_EventGeneration != m_generation || Event_Depth != depth) [[unlikely]]
        return false;
    Event_Object = m_owner;
    Event_Type = m_type;
    Event_Number = m_sub;
    ActionRelativeFlag = false;
    return true;
}

// RunHandler and CEvent::Execute around a run of the open series, or around
// a walk of it from self (with a walker): the context is saved before the
// first run and put back after the last.
void EventPass::RunSeries(CInstance* self, CInstance* other, VMSeriesWalk* walker)
{
    ++Event_Depth;
    const int savedObject = Event_Object, savedType = Event_Type, savedNumber = Event_Number;
    const bool relative = ActionRelativeFlag;
    Event_Object = m_owner;
    Event_Type = m_type;
    Event_Number = m_sub;
    ActionRelativeFlag = false;
    VM_WalkSeries(&m_series, self, other, walker);
    ActionRelativeFlag = relative;
    --Event_Depth;
    Event_Object = savedObject;
    Event_Type = savedType;
    Event_Number = savedNumber;
}

namespace
{
// The running room's active list first to last, successor first, skipping
// destroyed and deactivated instances.
struct ActiveCursor
{
    CInstance* next;

    CInstance* Next()
    {
        while (CInstance* inst = next)
        {
            next = inst->i_next;
            if (!inst->i_marked && !inst->i_deactivated) return inst;
        }
        return nullptr;
    }
};
} // namespace

void PerformEvent_All(int type, int sub)
{
    if (RequestPending() || Run_Room == nullptr) return;
    EventPass pass(type, sub);
    ActiveCursor cursor{Run_Room->m_Active.m_pFirst};
    pass.PerformEach(cursor);
}

void PerformEvent_TimeLine(CInstance* self, CInstance* other, int timeline, int moment)
{
    if (RequestPending() || TimeLine_GetMoment == nullptr) return;
    TimeLineMoment m{};
    if (!TimeLine_GetMoment(timeline, moment, &m) || m.entry == 0) return;
    int savedObject = Event_Object, savedType = Event_Type, savedNumber = Event_Number;
    Event_Object = timeline;
    Event_Type = EVENT_TIMELINE;
    Event_Number = m.step;
    if (m.entry & 1)
    {
        SValue result;
        Value_SetReal(&result, 0.0);
        Script_Execute((int)(m.entry >> 1), self, other, 0, &result, nullptr);
        Value_Free(&result);
    }
    else
        reinterpret_cast<CEvent*>(m.entry)->Execute(self, other);
    Event_Object = savedObject;
    Event_Type = savedType;
    Event_Number = savedNumber;
}

// ===========================================================================
// Names and titles

const char* Event_GetKeyName(int code)
{
    switch (code)
    {
        case 0:
            return "<no key>";
        case 1:
            return "<any key>";
        case 8:
            return "<Backspace>";
        case 9:
            return "<Tab>";
        case 13:
            return "<Enter>";
        case 16:
            return "<Shift>";
        case 17:
            return "<Ctrl>";
        case 18:
            return "<Alt>";
        case 27:
            return "<Escape>";
        case 32:
            return "<Space>";
        case 33:
            return "<Page Up>";
        case 34:
            return "<Page Down>";
        case 35:
            return "<End>";
        case 36:
            return "<Home>";
        case 37:
            return "<Left>";
        case 38:
            return "<Up>";
        case 39:
            return "<Right>";
        case 40:
            return "<Down>";
        case 45:
            return "<Insert>";
        case 46:
            return "<Delete>";
        case 106:
            return "Keypad *";
        case 107:
            return "Keypad +";
        case 109:
            return "Keypad -";
        case 110:
            return "Keypad .";
        case 111:
            return "Keypad /";
        default:
            break;
    }
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        std::snprintf(g_keyName, sizeof(g_keyName), "%c-key", (char)code);
    else if (code >= 96 && code <= 105)
        std::snprintf(g_keyName, sizeof(g_keyName), "Keypad-%d", code - 96);
    else if (code >= 112 && code <= 123)
        std::snprintf(g_keyName, sizeof(g_keyName), "F%d", code - 111);
    else
        return "<unknown>";
    return g_keyName;
}

const char* Event_GetMouseName(int sub)
{
    static const char* const kButtons[] = {"Left Button",     "Right Button",  "Middle Button",
                                           "No Button",       "Left Pressed",  "Right Pressed",
                                           "Middle Pressed",  "Left Released", "Right Released",
                                           "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kJoy1[] = {"Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up",
                                        "Joystick 1 Down"};
    static const char* const kJoy1Buttons[] = {
        "Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3", "Joystick 1 Button 4",
        "Joystick 1 Button 5", "Joystick 1 Button 6", "Joystick 1 Button 7", "Joystick 1 Button 8"};
    static const char* const kJoy2[] = {"Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up",
                                        "Joystick 2 Down"};
    static const char* const kJoy2Buttons[] = {
        "Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4",
        "Joystick 2 Button 5", "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8"};
    static const char* const kGlobal[] = {
        "Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
        "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
        "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    if (sub >= 0 && sub <= 11) return kButtons[sub];
    if (sub >= 16 && sub <= 19) return kJoy1[sub - 16];
    if (sub >= 21 && sub <= 28) return kJoy1Buttons[sub - 21];
    if (sub >= 31 && sub <= 34) return kJoy2[sub - 31];
    if (sub >= 36 && sub <= 43) return kJoy2Buttons[sub - 36];
    if (sub >= 50 && sub <= 58) return kGlobal[sub - 50];
    if (sub == 60) return "Mouse Wheel Up";
    if (sub == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

const char* Event_GetOtherName(int sub)
{
    static const char* const kFirst[] = {
        "Outside Room", "Intersect Boundary", "Game Start",    "Game End",    "Room Start",
        "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health"};
    static const char* const kUser[] = {
        "User Defined 0",  "User Defined 1",  "User Defined 2",  "User Defined 3",
        "User Defined 4",  "User Defined 5",  "User Defined 6",  "User Defined 7",
        "User Defined 8",  "User Defined 9",  "User Defined 10", "User Defined 11",
        "User Defined 12", "User Defined 13", "User Defined 14", "User Defined 15"};
    static const char* const kOutsideView[] = {"Outside View 0", "Outside View 1", "Outside View 2",
                                               "Outside View 3", "Outside View 4", "Outside View 5",
                                               "Outside View 6", "Outside View 7"};
    static const char* const kBoundaryView[] = {"Boundary View 0", "Boundary View 1", "Boundary View 2",
                                                "Boundary View 3", "Boundary View 4", "Boundary View 5",
                                                "Boundary View 6", "Boundary View 7"};
    if (sub >= 0 && sub <= 9) return kFirst[sub];
    if (sub >= 10 && sub <= 25) return kUser[sub - 10];
    if (sub == 30) return "Close Button";
    if (sub >= 40 && sub <= 47) return kOutsideView[sub - 40];
    if (sub >= 50 && sub <= 57) return kBoundaryView[sub - 50];
    if (sub == 58) return "Animation Update";
    return "<unknown>";
}

const char* Event_GetAsyncName(int sub)
{
    switch (sub)
    {
        case 60:
            return "Image Loaded";
        case 61:
            return "Sound Loaded";
        case 62:
            return "HTTP";
        case 63:
            return "Dialog";
        case 66:
            return "IAP";
        case 67:
            return "Cloud";
        case 68:
            return "Networking";
        case 69:
            return "Steam";
        case 70:
            return "Social";
        case 71:
            return "Push";
        case 72:
            return "Save-Load";
        default:
            return "<unknown>";
    }
}

const char* Event_GetStepPrefix(int sub)
{
    if (sub == 1) return "Begin";
    if (sub == 2) return "End";
    return "";
}

namespace
{
const char* NameOrNull(const char* text)
{
    return text != nullptr ? text : "(null)";
}
} // namespace

const char* Event_GetName(int type, int sub)
{
    char* b = g_nameBuffer;
    const size_t n = sizeof(g_nameBuffer);
    switch (type)
    {
        case EVENT_CREATE:
            std::snprintf(b, n, "Create");
            break;
        case EVENT_DESTROY:
            std::snprintf(b, n, "Destroy");
            break;
        case EVENT_ALARM:
            std::snprintf(b, n, "Alarm %d", sub);
            break;
        case EVENT_STEP:
            std::snprintf(b, n, "%sStep", Event_GetStepPrefix(sub));
            break;
        case EVENT_COLLISION:
            std::snprintf(b, n, "%s", NameOrNull(Object_GetName(sub)));
            break;
        case EVENT_KEYBOARD:
            std::snprintf(b, n, "%s", Event_GetKeyName(sub));
            break;
        case EVENT_MOUSE:
            std::snprintf(b, n, "%s", Event_GetMouseName(sub));
            break;
        case EVENT_OTHER:
            std::snprintf(b, n, "%s", sub > 59 ? Event_GetAsyncName(sub) : Event_GetOtherName(sub));
            break;
        case EVENT_DRAW:
            std::snprintf(b, n, "Draw");
            break;
        case EVENT_KEYPRESS:
            std::snprintf(b, n, "press %s", Event_GetKeyName(sub));
            break;
        case EVENT_KEYRELEASE:
            std::snprintf(b, n, "release %s", Event_GetKeyName(sub));
            break;
        default:
            std::snprintf(b, n, "<Unknown Event>");
            break;
    }
    return b;
}

const char* Event_GetTitle(int type, int sub)
{
    char* b = g_nameBuffer;
    const size_t n = sizeof(g_nameBuffer);
    switch (type)
    {
        case EVENT_CREATE:
            std::snprintf(b, n, "Create Event");
            break;
        case EVENT_DESTROY:
            std::snprintf(b, n, "Destroy Event");
            break;
        case EVENT_ALARM:
            std::snprintf(b, n, "Alarm Event for alarm %d", sub);
            break;
        case EVENT_STEP:
            std::snprintf(b, n, " Step Event%d", sub);
            break;
        case EVENT_COLLISION:
            std::snprintf(b, n, " Step Event%s", NameOrNull(Object_GetName(sub)));
            break;
        case EVENT_KEYBOARD:
            std::snprintf(b, n, "Keyboard Event for %s Key", Event_GetKeyName(sub));
            break;
        case EVENT_MOUSE:
            std::snprintf(b, n, "Mouse Event for %s", Event_GetMouseName(sub));
            break;
        case EVENT_OTHER:
            if (sub >= 60)
                std::snprintf(b, n, "Async Event: %s", Event_GetAsyncName(sub));
            else
                std::snprintf(b, n, "Other Event: %s", Event_GetOtherName(sub));
            break;
        case EVENT_DRAW:
            std::snprintf(b, n, "Draw Event");
            break;
        case EVENT_KEYPRESS:
            std::snprintf(b, n, "Key Press Event for %s Key", Event_GetKeyName(sub));
            break;
        case EVENT_KEYRELEASE:
            std::snprintf(b, n, "Key Release Event for %s Key", Event_GetKeyName(sub));
            break;
        default:
            std::snprintf(b, n, "<Unknown Event>");
            break;
    }
    return b;
}

// ===========================================================================
// Library initialisation code

bool Library_RunInitCode()
{
    if (Library_InitCode == nullptr) return false;
    for (int i = 0; i < Library_InitCodeCount; ++i)
    {
        const char* text = Library_InitCode[i];
        if (text == nullptr || text[0] == 0) continue;
        CCode* code = new CCode(text, false);
        char name[32];
        std::snprintf(name, sizeof(name), "Library.%d", i);
        if (code->Compile(name))
        {
            CInstance* temp = new CInstance(0.0f, 0.0f, 0, 0, false);
            SValue result;
            Value_SetReal(&result, 0.0);
            Code_ExecuteOrReport(temp, temp, code, &result);
            Value_Free(&result);
            temp->Free();
            delete temp;
        }
        else
        {
            const char* error = Code_ErrorText ? Code_ErrorText : "";
            size_t size = std::strlen(error) + 64;
            char* message = static_cast<char*>(ZK_ALLOC(size));
            std::snprintf(message, size, "COMPILATION ERROR in library initialization code\n%s", error);
            Error_Show(message, true);
            ZK_FREE(message);
        }
        delete code;
    }
    return true;
}

void Library_FreeInitCode()
{
    if (Library_InitCode == nullptr) return;
    for (int i = 0; i < Library_InitCodeCount; ++i)
    {
        ZK_FREE(Library_InitCode[i]);
        Library_InitCode[i] = nullptr;
    }
}
