// The built-in global variables. None depends on the instance that reads it:
// getters and setters ignore their instance argument. Registration order is
// the id, from 84 on after the instance group; InitOSVariables adds the last
// six.
//
// Variables of the running room fail while there is no room.
#include "Run/Run_Variables.h"
#include "Code/VM_Translate.h"
#include "IO/IO_Input.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Services.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Time.h"
#include "Graphics/Graphics_Services.h"
#include "Networking/Net_Services.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Time.h"
#include "Platform/Platform_UTF8.h"
#include "Room/Room_Class.h"
#include "Room/Room_Command.h"
#include "Room/Room_Table.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Mainloop.h"
#include "Run/Run_State.h"
#include "Run/Run_Startup.h"
#include "Sprite/Sprite_Services.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Convert.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace
{
// Numeric getters end here, so integers, flags and colours are all handed to the game as reals. It
// returns true so that a getter can pass the result on in a single return statement.
bool Real(SValue* result, double value)
{
    Value_SetReal(result, value);
    return true;
}

// A copy of the text; null reads as a string without text.
bool Text(SValue* result, const char* text)
{
    Value_SetString(result, text);
    return true;
}

// Replaces an owned memory-manager text with a copy of another (null for none).
void ReplaceText(char** slot, const char* text)
{
    // The old text goes before the new one is copied, so text must not point into *slot or the
    // copy would read freed memory. The setters pass text taken from the assigned value, and the
    // matching getters give out copies, so a caption assigned to itself arrives in separate
    // storage.
    ZK_FREE(*slot);
    *slot = text != nullptr ? ZK_STRDUP(text) : nullptr;
}

// The expression is evaluated again at each read, so nothing is cached between two accesses. The
// instance and index parameters have no names, which keeps the expression from using them; a
// variable that needs its index is written out by hand.
#define ZK_GET(name, expr)                                                                                   \
    bool name(CInstance*, int32_t, SValue* result)                                                           \
    {                                                                                                        \
        return Real(result, (expr));                                                                         \
    }
// The statement reads the assigned value through the name value. The setter reports success
// whatever the statement did, so one that must refuse a value cannot use this macro. Braces don't
// protect commas from the preprocessor: a comma outside parentheses in a block would split the
// macro argument.
#define ZK_SET(name, statement)                                                                              \
    bool name(CInstance*, int32_t, SValue* value)                                                            \
    {                                                                                                        \
        statement;                                                                                           \
        return true;                                                                                         \
    }

// ---- the running script's arguments ----

constexpr int kArgumentSlots = 16;

// The flag is turned into exactly 1 or 0, the form the other yes-or-no variables here use as well.
ZK_GET(GetArgumentRelative, ActionRelativeFlag ? 1.0 : 0.0)
ZK_GET(GetArgumentCount, VM_Arguments()->count)

// Reading an argument the script was not given is a fatal error; the read
// still goes on, giving the slot's value (undefined outside the 16 slots).
bool GetArgument(CInstance*, int32_t index, SValue* result)
{
    // The limit is the number of arguments passed, not the number of slots. With 2 arguments,
    // index 3 is reported here, and the code below still reads slot 3 because 3 is under 16.
    if (index < 0 || index >= VM_Arguments()->count)
        Error_ShowRuntime("illegal access of argument, argument is not provided to script", true);
    // The result is released before the bounds test, so an index outside 0..15 leaves the freed
    // state behind and not whatever the result held earlier.
    Value_Free(result);
    if (index >= 0 && index < kArgumentSlots) Value_Copy(result, VM_Arguments()->Read(index));
    return true;
}

// The index chooses the argument slot here, while in SetArgumentK it chooses an element inside one
// slot. ARRAY_INDEX_NONE makes the store replace the slot as a whole. There is no test against the
// argument count, so a script called with 2 arguments can write argument[5] without the error that
// reading it gives.
bool SetArgument(CInstance*, int32_t index, SValue* value)
{
    Value_SetIndexed(VM_Arguments()->Slot(VarIndex(index, kArgumentSlots)), value, ARRAY_INDEX_NONE);
    return true;
}

// argument0 .. argument15: the slot itself, read or written at the element
// index; an element out of range reads real 0 and still succeeds.
template <int K> bool GetArgumentK(CInstance*, int32_t index, SValue* result)
{
    // An unset slot reads as the shared real 0, which a read never writes.
    Value_GetIndexed(result, const_cast<SValue*>(VM_Arguments()->Read(K)), index);
    // Success is returned without looking at Value_GetIndexed, which is why an element out of
    // range does not stop the script.
    return true;
}
// K is fixed at compile time and names the slot, which leaves the index free for array elements:
// argument2[5] reaches the function for K = 2 with index 5.
template <int K> bool SetArgumentK(CInstance*, int32_t index, SValue* value)
{
    // The write has to go through Slot and not Read. Read can hand out the shared real 0 for an
    // unset slot, and storing into that would change what the other unset slots read.
    Value_SetIndexed(VM_Arguments()->Slot(K), value, index);
    return true;
}

// ---- game and run state ----

ZK_GET(GetDebugMode, (g_GameFile.debugDisabled & 1) == 0 ? 1.0 : 0.0)
ZK_GET(GetRoom, g_RunState.roomIndex)
ZK_SET(SetRoom, Command_GotoRoom(VarI(value), g_RunState.transitionKind))
ZK_GET(GetRoomFirst, Room_First())
ZK_GET(GetRoomLast, Room_Last())
ZK_GET(GetTransitionKind, g_RunState.transitionKind)
// The variable reads 0 again after the message; the kind asked for is kept
// for the next room change, which plays it.
ZK_SET(SetTransitionKind, {
    g_RunState.transitionKind = VarI(value);
    g_RunState.requestedTransition = g_RunState.transitionKind;
    DebugConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at "
                         "Variable_BuiltIn SV_TransitionKind() .\n");
    g_RunState.transitionKind = 0;
})
ZK_GET(GetTransitionSteps, GR_Transition_GetSteps())
ZK_SET(SetTransitionSteps, GR_Transition_SetSteps(VarI(value)))
ZK_GET(GetScore, g_RunState.score)
ZK_SET(SetScore, g_RunState.score = VarI(value))
ZK_GET(GetLives, g_RunState.lives)
ZK_GET(GetHealth, g_RunState.health)
ZK_GET(GetGameId, g_GameFile.gameId)

enum
{
    // These are event identifiers, not a sequence. The type 7 is paired with 6 or 9 in the
    // PerformEvent_All calls below, so the values are spelled out and must not be renumbered.
    kEventOther = 7,
    kNoMoreLives = 6,
    kNoMoreHealth = 9,
};

// Losing the last life (or the last health) performs the matching event once,
// at the change from above 0 to 0 or less.
bool SetLives(CInstance*, int32_t, SValue* value)
{
    // The earlier value is kept because the test below needs both sides of the change.
    int old = g_RunState.lives;
    // The new value is stored before the event runs, so event code that reads lives sees the count
    // that triggered it. It is not clamped: assigning -2 stores -2.
    g_RunState.lives = VarI(value);
    // Going from 3 to 0 or from 1 to -2 performs the event; going from 0 to -1 does not, as the
    // old value was no longer above 0. Raising lives above 0 arms it again. Nothing is stored
    // after the call, so event code that sets lives back to 3 keeps its 3.
    if (old > 0 && g_RunState.lives <= 0) PerformEvent_All(kEventOther, kNoMoreLives);
    return true;
}

// Same pattern as SetLives, but health stays a real throughout. A drop from 10 to 0.4 performs no
// event because 0.4 is still above 0; a further drop to 0 does.
bool SetHealth(CInstance*, int32_t, SValue* value)
{
    double old = g_RunState.health;
    g_RunState.health = VarReal(value);
    // The store has to come before this call, so that event code which restores health is not
    // overwritten when control returns here.
    if (old > 0.0 && g_RunState.health <= 0.0) PerformEvent_All(kEventOther, kNoMoreHealth);
    return true;
}

bool GetGameGuid(CInstance*, int32_t, SValue* result)
{
    return Text(result, "");
}

bool GetWorkingDirectory(CInstance*, int32_t, SValue* result)
{
    return Text(result, BuiltinVar_WorkingDirectory());
}

bool GetTempDirectory(CInstance*, int32_t, SValue* result)
{
    // The buffer is passed on directly, not through Text, and is neither freed nor used here
    // afterwards.
    Value_SetStringOwned(result, File_GetTempDirectory());
    return true;
}

// The executable's folder without a final separator.
bool GetProgramDirectory(CInstance*, int32_t, SValue* result)
{
    char* dir = File_ExtractDirectory(GetExecutablePath());
    // The length is taken once and tested before the subscript below, because an empty folder text
    // would make n - 1 wrap around and read outside the buffer.
    size_t n = std::strlen(dir);
    // Both kinds of separator are accepted, and one at most is cut. "/opt/game/" has length 10, so
    // byte 9 becomes the terminator and "/opt/game" remains; a lone "/" turns into an empty text.
    if (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[n - 1] = '\0';
    // The text was shortened in place and is handed over without another copy, so dir must not be
    // freed or changed after this call.
    Value_SetStringOwned(result, dir);
    return true;
}

// With no room running this reads 0 and still succeeds, unlike the room variables below, which
// fail. The number covers the active list alone.
ZK_GET(GetInstanceCount, Run_Room != nullptr ? Run_Room->m_Active.m_Count : 0)

// The id of the instance at a position of the running room's active list; -4
// (noone) for a position outside it.
bool GetInstanceId(CInstance*, int32_t index, SValue* result)
{
    // Preset to noone, so a missing room, a bad index and a list that ends early all give the same
    // answer without a branch of their own.
    double id = -4.0;
    if (Run_Room != nullptr && index >= 0 && index < Run_Room->m_Active.m_Count)
    {
        CInstance* inst = Run_Room->m_Active.m_pFirst;
        // The active list is linked, so position 2 is reached by following i_next twice from the
        // first instance. A game loop over all positions therefore costs time in the square of the
        // count. The null test ends the walk if the list is shorter than m_Count says.
        for (int32_t i = 0; i < index && inst != nullptr; ++i)
            inst = inst->i_next;
        if (inst != nullptr) id = inst->i_id;
    }
    return Real(result, id);
}

// ---- the running room ----

#define ZK_ROOM_GET(name, expr)                                                                              \
    bool name(CInstance*, int32_t, SValue* result)                                                           \
    {                                                                                                        \
        CRoom* room = Run_Room;                                                                              \
        if (room == nullptr) return false;                                                                   \
        return Real(result, (expr));                                                                         \
    }
// The statement may use room and value. Without a room the function returns before the statement
// runs, so the value is not even converted.
#define ZK_ROOM_SET(name, statement)                                                                         \
    bool name(CInstance*, int32_t, SValue* value)                                                            \
    {                                                                                                        \
        CRoom* room = Run_Room;                                                                              \
        if (room == nullptr) return false;                                                                   \
        statement;                                                                                           \
        return true;                                                                                         \
    }

// The setters in this group write straight into the running room object. The background colour is
// cast to uint32_t on reading so that a set top bit does not turn it negative: 0xFF000000 reads as
// 4278190080.
ZK_ROOM_GET(GetRoomWidth, room->m_width)
ZK_ROOM_GET(GetRoomHeight, room->m_height)
ZK_ROOM_GET(GetRoomSpeed, room->m_speed)
ZK_ROOM_GET(GetRoomPersistent, room->m_persistent ? 1.0 : 0.0)
ZK_ROOM_SET(SetRoomPersistent, room->m_persistent = VarB1(value))
ZK_ROOM_GET(GetBackgroundColour, (uint32_t)room->m_colour)
ZK_ROOM_SET(SetBackgroundColour, room->m_colour = VarBits(VarReal(value)))
ZK_ROOM_GET(GetBackgroundShowColour, room->m_showColour ? 1.0 : 0.0)
ZK_ROOM_SET(SetBackgroundShowColour, room->m_showColour = VarB1(value))
ZK_ROOM_GET(GetViewEnabled, room->m_enableViews ? 1.0 : 0.0)
ZK_ROOM_SET(SetViewEnabled, room->m_enableViews = VarB1(value))

bool GetRoomCaption(CInstance*, int32_t, SValue* result)
{
    // The caption functions are written out because ZK_ROOM_GET can return reals only. The test
    // comes first since m_pCaption is read through the room pointer.
    if (Run_Room == nullptr) return false;
    return Text(result, Run_Room->m_pCaption);
}

bool SetRoomCaption(CInstance*, int32_t, SValue* value)
{
    if (Run_Room == nullptr) return false;
    Run_Room->SetCaption(VarText(value));
    return true;
}

// A speed that rounds below 1 is refused: reported, not stored, and the
// assignment fails.
bool SetRoomSpeed(CInstance*, int32_t, SValue* value)
{
    // The room is tested before the value, so without a room the assignment fails with no message,
    // even for a bad speed.
    if (Run_Room == nullptr) return false;
    int speed = VarI(value);
    // The test is made on the converted integer and not on the real that was assigned: 0.3 becomes
    // 0 and is refused although it is greater than 0.
    if (speed < 1)
    {
        // The last argument is false here, while GetArgument passes true for its fatal error.
        Error_ShowRuntime("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    // Reached only with a speed of 1 or more, so this setter cannot store a zero or negative speed
    // in the room.
    Run_Room->m_speed = speed;
    return true;
}

// ---- background layers and views: arrays over index 0..7 ----

#define ZK_LAYER_GET(name, expr)                                                                             \
    bool name(CInstance*, int32_t index, SValue* result)                                                     \
    {                                                                                                        \
        if (Run_Room == nullptr) return false;                                                               \
        const RoomBackground& b = Run_Room->m_Backgrounds[VarIndex(index, kRoomBackgrounds)];                \
        return Real(result, (expr));                                                                         \
    }
// The statement writes through b, a reference into the running room: background_x[2] = 50 arrives
// with index 2 and changes that layer in place. The index passes through VarIndex with the array
// size before it is used as a subscript, and new accessors should do the same.
#define ZK_LAYER_SET(name, statement)                                                                        \
    bool name(CInstance*, int32_t index, SValue* value)                                                      \
    {                                                                                                        \
        if (Run_Room == nullptr) return false;                                                               \
        RoomBackground& b = Run_Room->m_Backgrounds[VarIndex(index, kRoomBackgrounds)];                      \
        statement;                                                                                           \
        return true;                                                                                         \
    }
// The reference is const, so a getter expression that tried to change the view would not compile.
#define ZK_VIEW_GET(name, expr)                                                                              \
    bool name(CInstance*, int32_t index, SValue* result)                                                     \
    {                                                                                                        \
        if (Run_Room == nullptr) return false;                                                               \
        const RoomView& v = Run_Room->m_Views[VarIndex(index, kRoomViews)];                                  \
        return Real(result, (expr));                                                                         \
    }
// Works as ZK_LAYER_SET does, with v as the view and kRoomViews as the size. The two sizes are
// separate constants, so each macro must keep the one that belongs to its array.
#define ZK_VIEW_SET(name, statement)                                                                         \
    bool name(CInstance*, int32_t index, SValue* value)                                                      \
    {                                                                                                        \
        if (Run_Room == nullptr) return false;                                                               \
        RoomView& v = Run_Room->m_Views[VarIndex(index, kRoomViews)];                                        \
        statement;                                                                                           \
        return true;                                                                                         \
    }

// Width and height are not stored in the layer. They are looked up from the background that
// b.index names, so they change when background_index does and have no setter. The index may name
// a background that does not exist, hence the Background_Exists test before Background_Get; such a
// layer reads 0.
ZK_LAYER_GET(GetBgVisible, b.visible ? 1.0 : 0.0)
ZK_LAYER_SET(SetBgVisible, b.visible = VarB1(value))
ZK_LAYER_GET(GetBgForeground, b.foreground ? 1.0 : 0.0)
ZK_LAYER_SET(SetBgForeground, b.foreground = VarB1(value))
ZK_LAYER_GET(GetBgIndex, b.index)
ZK_LAYER_SET(SetBgIndex, b.index = VarI(value))
ZK_LAYER_GET(GetBgX, b.x)
ZK_LAYER_SET(SetBgX, b.x = VarF(value))
ZK_LAYER_GET(GetBgY, b.y)
ZK_LAYER_SET(SetBgY, b.y = VarF(value))
ZK_LAYER_GET(GetBgWidth, Background_Exists(b.index) ? Background_Get(b.index)->GetWidth() : 0)
ZK_LAYER_GET(GetBgHeight, Background_Exists(b.index) ? Background_Get(b.index)->GetHeight() : 0)
ZK_LAYER_GET(GetBgHTiled, b.htiled ? 1.0 : 0.0)
ZK_LAYER_SET(SetBgHTiled, b.htiled = VarB1(value))
ZK_LAYER_GET(GetBgVTiled, b.vtiled ? 1.0 : 0.0)
ZK_LAYER_SET(SetBgVTiled, b.vtiled = VarB1(value))
ZK_LAYER_GET(GetBgXScale, b.xscale)
ZK_LAYER_SET(SetBgXScale, b.xscale = VarF(value))
ZK_LAYER_GET(GetBgYScale, b.yscale)
ZK_LAYER_SET(SetBgYScale, b.yscale = VarF(value))
ZK_LAYER_GET(GetBgHSpeed, b.hspeed)
ZK_LAYER_SET(SetBgHSpeed, b.hspeed = VarF(value))
ZK_LAYER_GET(GetBgVSpeed, b.vspeed)
ZK_LAYER_SET(SetBgVSpeed, b.vspeed = VarF(value))
ZK_LAYER_GET(GetBgBlend, (int32_t)b.blend)
ZK_LAYER_SET(SetBgBlend, b.blend = VarBits(VarReal(value)))
ZK_LAYER_GET(GetBgAlpha, b.alpha)
ZK_LAYER_SET(SetBgAlpha, b.alpha = VarF(value))

ZK_GET(GetViewCurrent, g_RunState.currentView)
ZK_VIEW_GET(GetViewVisible, v.visible ? 1.0 : 0.0)
ZK_VIEW_SET(SetViewVisible, v.visible = VarB1(value))
ZK_VIEW_GET(GetViewXView, v.viewX)
ZK_VIEW_SET(SetViewXView, v.viewX = VarF(value))
ZK_VIEW_GET(GetViewYView, v.viewY)
ZK_VIEW_SET(SetViewYView, v.viewY = VarF(value))
ZK_VIEW_GET(GetViewWView, v.viewWidth)
ZK_VIEW_SET(SetViewWView, v.viewWidth = VarF(value))
ZK_VIEW_GET(GetViewHView, v.viewHeight)
ZK_VIEW_SET(SetViewHView, v.viewHeight = VarF(value))
ZK_VIEW_GET(GetViewXPort, v.portX)
ZK_VIEW_SET(SetViewXPort, v.portX = VarI(value))
ZK_VIEW_GET(GetViewYPort, v.portY)
ZK_VIEW_SET(SetViewYPort, v.portY = VarI(value))
ZK_VIEW_GET(GetViewWPort, v.portWidth)
ZK_VIEW_SET(SetViewWPort, v.portWidth = VarI(value))
ZK_VIEW_GET(GetViewHPort, v.portHeight)
ZK_VIEW_SET(SetViewHPort, v.portHeight = VarI(value))
ZK_VIEW_GET(GetViewAngle, v.angle)
ZK_VIEW_SET(SetViewAngle, v.angle = VarF(value))
ZK_VIEW_GET(GetViewHBorder, v.hborder)
ZK_VIEW_SET(SetViewHBorder, v.hborder = VarI(value))
ZK_VIEW_GET(GetViewVBorder, v.vborder)
ZK_VIEW_SET(SetViewVBorder, v.vborder = VarI(value))
ZK_VIEW_GET(GetViewHSpeed, v.hspeed)
ZK_VIEW_SET(SetViewHSpeed, v.hspeed = VarI(value))
ZK_VIEW_GET(GetViewVSpeed, v.vspeed)
ZK_VIEW_SET(SetViewVSpeed, v.vspeed = VarI(value))
ZK_VIEW_GET(GetViewObject, v.followObject)
ZK_VIEW_SET(SetViewObject, v.followObject = VarI(value))
ZK_VIEW_GET(GetViewSurfaceId, v.surfaceId)
ZK_VIEW_SET(SetViewSurfaceId, v.surfaceId = VarI(value))

// ---- input ----

ZK_GET(GetMouseX, Views_MouseX(0))
ZK_GET(GetMouseY, Views_MouseY(0))

ZK_GET(GetMouseButton, IO_GetMouseButton(0))
ZK_SET(SetMouseButton, IO_SetMouseButton(VarI(value), 0))
ZK_GET(GetMouseLastButton, IO_GetLastButton(0))
ZK_SET(SetMouseLastButton, IO_SetLastButton(VarI(value), 0))
ZK_GET(GetKeyboardKey, IO_GetCurrentKey())
ZK_SET(SetKeyboardKey, IO_SetCurrentKey(VarI(value)))
ZK_GET(GetKeyboardLastKey, IO_GetLastKey())
ZK_SET(SetKeyboardLastKey, IO_SetLastKey(VarI(value)))

// The last character as UTF-8 text; character 0 reads as an empty text.
bool GetKeyboardLastChar(CInstance*, int32_t, SValue* result)
{
    uint16_t c = IO_GetLastChar();
    // A 16-bit character takes at most 3 bytes in UTF-8, and the fourth byte stays zero as the
    // terminator. 0x20AC, for example, becomes E2 82 AC followed by the zero.
    char text[4] = {};
    if (c != 0)
    {
        // The encoder receives the address of a pointer, so it works on a separate variable; the
        // array itself cannot be moved and still marks the start of the text.
        char* out = text;
        utf8_add_char(&out, c);
    }
    // Returning a local buffer works because Text copies it into the result.
    return Text(result, text);
}

// The first byte of the text becomes the last character; no text, no change.
bool SetKeyboardLastChar(CInstance*, int32_t, SValue* value)
{
    const char* text = VarText(value);
    // The cast matters where char is signed: byte 0xE9 must arrive as 233 and not as a negative
    // number. An empty text stores character 0, its terminator, which GetKeyboardLastChar reads
    // back as an empty text.
    if (text != nullptr) IO_SetLastChar((unsigned char)text[0]);
    return true;
}

bool GetKeyboardString(CInstance*, int32_t, SValue* result)
{
    return Text(result, IO_GetKeyboardString());
}

bool SetKeyboardString(CInstance*, int32_t, SValue* value)
{
    // The text is passed on as it is, with no null test like the one in SetKeyboardLastChar, so
    // the case of a value without text is left to IO_SetKeyboardString.
    IO_SetKeyboardString(VarText(value));
    return true;
}

// ---- run state: cursor, captions ----

ZK_GET(GetCursorSprite, g_RunState.cursorSprite)
ZK_SET(SetCursorSprite, g_RunState.cursorSprite = VarI(value))
ZK_GET(GetShowScore, g_RunState.showScore ? 1.0 : 0.0)
ZK_SET(SetShowScore, {
    g_RunState.showScore = VarB1(value);
    g_RunState.captionsSet = true;
})
ZK_GET(GetShowLives, g_RunState.showLives ? 1.0 : 0.0)
ZK_SET(SetShowLives, g_RunState.showLives = VarB1(value))
ZK_GET(GetShowHealth, g_RunState.showHealth ? 1.0 : 0.0)
ZK_SET(SetShowHealth, g_RunState.showHealth = VarB1(value))

bool GetCaptionScore(CInstance*, int32_t, SValue* result)
{
    return Text(result, g_RunState.captionScore);
}
// ReplaceText frees what the field held, so the three caption fields must contain null or text
// from the memory manager. A string literal put there by other code would end up in ZK_FREE.
ZK_SET(SetCaptionScore, ReplaceText(&g_RunState.captionScore, VarText(value)))
bool GetCaptionLives(CInstance*, int32_t, SValue* result)
{
    return Text(result, g_RunState.captionLives);
}
ZK_SET(SetCaptionLives, ReplaceText(&g_RunState.captionLives, VarText(value)))
bool GetCaptionHealth(CInstance*, int32_t, SValue* result)
{
    return Text(result, g_RunState.captionHealth);
}
ZK_SET(SetCaptionHealth, ReplaceText(&g_RunState.captionHealth, VarText(value)))

ZK_GET(GetFps, g_FrameClock.fps)
ZK_GET(GetFpsReal, DebugOverlay_RealFps)

// ---- clock: read at every access ----

ZK_GET(GetCurrentTime, (double)(Time_NowMicros() / 1000))
ZK_GET(GetCurrentYear, date_now_tm()->tm_year + 1900)
ZK_GET(GetCurrentMonth, date_now_tm()->tm_mon + 1)
ZK_GET(GetCurrentDay, date_now_tm()->tm_mday)
ZK_GET(GetCurrentWeekday, date_now_tm()->tm_wday)
ZK_GET(GetCurrentHour, date_now_tm()->tm_hour)
ZK_GET(GetCurrentMinute, date_now_tm()->tm_min)
ZK_GET(GetCurrentSecond, date_now_tm()->tm_sec)

// ---- event context, errors, surfaces ----

ZK_GET(GetEventType, Event_Type)
ZK_GET(GetEventNumber, Event_Number)
ZK_GET(GetEventObject, Event_Object)
ZK_GET(GetEventAction, Event_Action)
ZK_GET(GetSecureMode, 0.0)
ZK_GET(GetErrorOccurred, Error_Occurred ? 1.0 : 0.0)
ZK_SET(SetErrorOccurred, Error_Occurred = VarReal(value) >= 0.5)

bool GetErrorLast(CInstance*, int32_t, SValue* result)
{
    return Text(result, Error_Last);
}
// Error_Last follows the same ownership rule as the captions. Assigning the text does not touch
// Error_Occurred, and assigning error_occurred leaves the text alone.
ZK_SET(SetErrorLast, ReplaceText(&Error_Last, VarText(value)))

ZK_GET(GetApplicationSurface, (int32_t)g_AppSurface.surfaceId)

#undef ZK_GET
#undef ZK_SET
#undef ZK_ROOM_GET
#undef ZK_ROOM_SET
#undef ZK_LAYER_GET
#undef ZK_LAYER_SET
#undef ZK_VIEW_GET
#undef ZK_VIEW_SET

template <int... K> void AddArguments(std::integer_sequence<int, K...>)
{
    // The table is subscripted with K, so it needs at least kArgumentSlots names in slot order;
    // raising that constant means adding names here. The folds below run from left to right, which
    // registers argument0 first and gives the sixteen variables consecutive ids.
    static const char* const kNames[] = {"argument0",  "argument1",  "argument2",  "argument3",
                                         "argument4",  "argument5",  "argument6",  "argument7",
                                         "argument8",  "argument9",  "argument10", "argument11",
                                         "argument12", "argument13", "argument14", "argument15"};
    (BuiltinVar_Add(kNames[K], GetArgumentK<K>, SetArgumentK<K>), ...);
    // The run loop reads these slots itself (VM_Translate.h).
    ((VM_ArgumentGetters[K] = GetArgumentK<K>), ...);
}
} // namespace

// The position of a line in this list decides the variable's id, so inserting, removing or
// swapping one shifts the ids after it. A null in the last place means the variable has no setter.
// Names are bound to functions here and nowhere else in this group, apart from the arguments and
// the variables InitOSVariables adds.
void BuiltinVar_RegisterGlobal()
{
    BuiltinVar_Add("argument_relative", GetArgumentRelative, nullptr);
    BuiltinVar_Add("argument", GetArgument, SetArgument);
    // With argument_relative at 84 and argument at 85, these take ids 86 to 101, and
    // argument_count follows at 102.
    AddArguments(std::make_integer_sequence<int, kArgumentSlots>{});
    BuiltinVar_Add("argument_count", GetArgumentCount, nullptr);
    // The stored flag is the inverse of the variable and only its lowest bit counts: debugDisabled
    // 1 reads as 0, while 0 and 2 both read as 1.
    BuiltinVar_Add("debug_mode", GetDebugMode, nullptr);
    // SetRoom does not write roomIndex, which is what GetRoom reads. It hands the room number and
    // the current transition kind to Command_GotoRoom.
    BuiltinVar_Add("room", GetRoom, SetRoom);
    BuiltinVar_Add("room_first", GetRoomFirst, nullptr);
    BuiltinVar_Add("room_last", GetRoomLast, nullptr);
    // The setter copies the kind to requestedTransition before it clears transitionKind. Assigning
    // 5 leaves 5 in the first and 0 in the second; clearing earlier would lose the request.
    BuiltinVar_Add("transition_kind", GetTransitionKind, SetTransitionKind);
    BuiltinVar_Add("transition_steps", GetTransitionSteps, SetTransitionSteps);
    BuiltinVar_Add("score", GetScore, SetScore);
    BuiltinVar_Add("lives", GetLives, SetLives);
    BuiltinVar_Add("health", GetHealth, SetHealth);
    BuiltinVar_Add("game_id", GetGameId, nullptr);
    BuiltinVar_Add("game_guid", GetGameGuid, nullptr);
    BuiltinVar_Add("working_directory", GetWorkingDirectory, nullptr);
    BuiltinVar_Add("temp_directory", GetTempDirectory, nullptr);
    BuiltinVar_Add("program_directory", GetProgramDirectory, nullptr);
    BuiltinVar_Add("instance_count", GetInstanceCount, nullptr);
    BuiltinVar_Add("instance_id", GetInstanceId, nullptr);
    BuiltinVar_Add("room_width", GetRoomWidth, nullptr);
    BuiltinVar_Add("room_height", GetRoomHeight, nullptr);
    BuiltinVar_Add("room_caption", GetRoomCaption, SetRoomCaption);
    BuiltinVar_Add("room_speed", GetRoomSpeed, SetRoomSpeed);
    BuiltinVar_Add("room_persistent", GetRoomPersistent, SetRoomPersistent);
    // Both spellings are bound to the same functions, so they share one field each, yet every name
    // takes an id of its own: 124 to 127 for these four lines.
    BuiltinVar_Add("background_color", GetBackgroundColour, SetBackgroundColour);
    BuiltinVar_Add("background_showcolor", GetBackgroundShowColour, SetBackgroundShowColour);
    BuiltinVar_Add("background_colour", GetBackgroundColour, SetBackgroundColour);
    BuiltinVar_Add("background_showcolour", GetBackgroundShowColour, SetBackgroundShowColour);
    BuiltinVar_Add("background_visible", GetBgVisible, SetBgVisible);
    BuiltinVar_Add("background_foreground", GetBgForeground, SetBgForeground);
    BuiltinVar_Add("background_index", GetBgIndex, SetBgIndex);
    BuiltinVar_Add("background_x", GetBgX, SetBgX);
    BuiltinVar_Add("background_y", GetBgY, SetBgY);
    BuiltinVar_Add("background_width", GetBgWidth, nullptr);
    BuiltinVar_Add("background_height", GetBgHeight, nullptr);
    BuiltinVar_Add("background_htiled", GetBgHTiled, SetBgHTiled);
    BuiltinVar_Add("background_vtiled", GetBgVTiled, SetBgVTiled);
    BuiltinVar_Add("background_xscale", GetBgXScale, SetBgXScale);
    BuiltinVar_Add("background_yscale", GetBgYScale, SetBgYScale);
    BuiltinVar_Add("background_hspeed", GetBgHSpeed, SetBgHSpeed);
    BuiltinVar_Add("background_vspeed", GetBgVSpeed, SetBgVSpeed);
    // The blend colour is read through int32_t, unlike the room's background colour, so the bits
    // 0xFF000000 come back as -16777216.
    BuiltinVar_Add("background_blend", GetBgBlend, SetBgBlend);
    BuiltinVar_Add("background_alpha", GetBgAlpha, SetBgAlpha);
    BuiltinVar_Add("view_enabled", GetViewEnabled, SetViewEnabled);
    // Taken from the run state and not from the room's view array, so unlike its neighbours it can
    // be read while there is no room.
    BuiltinVar_Add("view_current", GetViewCurrent, nullptr);
    BuiltinVar_Add("view_visible", GetViewVisible, SetViewVisible);
    BuiltinVar_Add("view_xview", GetViewXView, SetViewXView);
    BuiltinVar_Add("view_yview", GetViewYView, SetViewYView);
    BuiltinVar_Add("view_wview", GetViewWView, SetViewWView);
    BuiltinVar_Add("view_hview", GetViewHView, SetViewHView);
    // The port, border, speed, object and surface setters convert to integers, whereas the view
    // rectangle above and the angle go through VarF.
    BuiltinVar_Add("view_xport", GetViewXPort, SetViewXPort);
    BuiltinVar_Add("view_yport", GetViewYPort, SetViewYPort);
    BuiltinVar_Add("view_wport", GetViewWPort, SetViewWPort);
    BuiltinVar_Add("view_hport", GetViewHPort, SetViewHPort);
    BuiltinVar_Add("view_angle", GetViewAngle, SetViewAngle);
    BuiltinVar_Add("view_hborder", GetViewHBorder, SetViewHBorder);
    BuiltinVar_Add("view_vborder", GetViewVBorder, SetViewVBorder);
    BuiltinVar_Add("view_hspeed", GetViewHSpeed, SetViewHSpeed);
    BuiltinVar_Add("view_vspeed", GetViewVSpeed, SetViewVSpeed);
    BuiltinVar_Add("view_object", GetViewObject, SetViewObject);
    BuiltinVar_Add("view_surface_id", GetViewSurfaceId, SetViewSurfaceId);
    BuiltinVar_Add("mouse_x", GetMouseX, nullptr);
    BuiltinVar_Add("mouse_y", GetMouseY, nullptr);
    BuiltinVar_Add("mouse_button", GetMouseButton, SetMouseButton);
    BuiltinVar_Add("mouse_lastbutton", GetMouseLastButton, SetMouseLastButton);
    BuiltinVar_Add("keyboard_key", GetKeyboardKey, SetKeyboardKey);
    BuiltinVar_Add("keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey);
    BuiltinVar_Add("keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar);
    BuiltinVar_Add("keyboard_string", GetKeyboardString, SetKeyboardString);
    BuiltinVar_Add("cursor_sprite", GetCursorSprite, SetCursorSprite);
    // Assigning show_score also sets captionsSet; the setters for show_lives and show_health
    // change their own flag alone.
    BuiltinVar_Add("show_score", GetShowScore, SetShowScore);
    BuiltinVar_Add("show_lives", GetShowLives, SetShowLives);
    BuiltinVar_Add("show_health", GetShowHealth, SetShowHealth);
    BuiltinVar_Add("caption_score", GetCaptionScore, SetCaptionScore);
    BuiltinVar_Add("caption_lives", GetCaptionLives, SetCaptionLives);
    BuiltinVar_Add("caption_health", GetCaptionHealth, SetCaptionHealth);
    BuiltinVar_Add("fps", GetFps, nullptr);
    BuiltinVar_Add("fps_real", GetFpsReal, nullptr);
    BuiltinVar_Add("current_time", GetCurrentTime, nullptr);
    // The C library counts tm_year from 1900, so 124 reads as 2024, and months from 0, so
    // January's 0 reads as 1. Each getter fetches the time afresh, so a script reading hour and
    // then minute across 10:59 to 11:00 can get 10 and 0.
    BuiltinVar_Add("current_year", GetCurrentYear, nullptr);
    BuiltinVar_Add("current_month", GetCurrentMonth, nullptr);
    BuiltinVar_Add("current_day", GetCurrentDay, nullptr);
    // Passed on without an offset, so Sunday is 0 and Saturday is 6.
    BuiltinVar_Add("current_weekday", GetCurrentWeekday, nullptr);
    BuiltinVar_Add("current_hour", GetCurrentHour, nullptr);
    BuiltinVar_Add("current_minute", GetCurrentMinute, nullptr);
    BuiltinVar_Add("current_second", GetCurrentSecond, nullptr);
    BuiltinVar_Add("event_type", GetEventType, nullptr);
    BuiltinVar_Add("event_number", GetEventNumber, nullptr);
    BuiltinVar_Add("event_object", GetEventObject, nullptr);
    BuiltinVar_Add("event_action", GetEventAction, nullptr);
    BuiltinVar_Add("secure_mode", GetSecureMode, nullptr);
    // A number counts as true from 0.5 up: 0.4 stores false, 0.5 stores true, and the variable
    // then reads as exactly 0 or 1.
    BuiltinVar_Add("error_occurred", GetErrorOccurred, SetErrorOccurred);
    BuiltinVar_Add("error_last", GetErrorLast, SetErrorLast);
    BuiltinVar_Add("application_surface", GetApplicationSurface, nullptr);
    // Called last so that its six variables follow application_surface, which has id 193. They
    // take 194 to 199, so the table needs room for 200 entries.
    InitOSVariables();
}

void BuiltinVar_RegisterAll()
{
    // The count is 0 here (it starts at 0 and Variable_Shutdown resets it); names left
    // behind are freed as their entries are filled again.
    for (int i = g_BuiltinVariableCount; i < VARIABLE_BUILTIN_MAX; ++i)
    {
        // The entries are cleared before anything registers, so one that is not filled again has
        // no getter or setter left from an earlier run. The name is deliberately not cleared, as
        // its memory is released on refilling.
        g_BuiltinVariables[i].getter = nullptr;
        g_BuiltinVariables[i].setter = nullptr;
        g_BuiltinVariables[i].can_set = false;
    }
    // The instance group must come first: it fills ids 0 to 83, and the global group counts on
    // starting at 84.
    BuiltinVar_RegisterInstance();
    BuiltinVar_RegisterGlobal();
}
