// The action library: movement, instance, sprite, sound, room, timing, game,
// question, code, score, drawing, CD, cursor and web-page actions.
#include "Function/Function_Action.h"
#include "Code/Code_Args.h"
#include "Function/Function_Instance.h"
#include "Function/Function_Services.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Services.h"
#include "IO/IO_Input.h"
#include "Motion/Motion_Potential.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Time.h"
#include "Room/Room_Class.h"
#include "Room/Room_Command.h"
#include "Room/Room_RunState.h"
#include "Room/Room_Table.h"
#include "Run/Run_Command.h"
#include "Run/Run_Save.h"
#include "Run/Run_Window.h"
#include "Run/Run_Startup.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_CD.h"
#include "Sound/Sound_Legacy.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The drawing and replace actions below test a hook for null before calling it, so an unset hook
// turns the action into a no-op.
ActionDrawHooks g_ActionDraw;

namespace
{
// ---- argument reading ----

// Object indices are truncated toward zero.
int Truncated(int argc, const SValue* args, int i)
{
    // 2.9 gives 2 and -1.9 gives -1. NaN and values outside the 32-bit range fail the test and
    // give -1, which keeps the cast defined.
    const double t = std::trunc(Arg_Real(argc, args, i));
    return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t) : -1;
}

// The flag is set by action_set_relative and read by the actions that follow. Nothing in these
// actions clears it after use, so it holds until it is set again.
bool Relative()
{
    return ActionRelativeFlag;
}
// An x or y argument, with self's position added when relative.
float X(CInstance* self, int argc, const SValue* args, int i)
{
    // Without a self there is no position to add, and the argument is taken as absolute even when
    // the flag is set.
    float v = Arg_Float(argc, args, i);
    return Relative() && self != nullptr ? v + self->i_x : v;
}
float Y(CInstance* self, int argc, const SValue* args, int i)
{
    float v = Arg_Float(argc, args, i);
    return Relative() && self != nullptr ? v + self->i_y : v;
}
// An argument that sets a property, with the property's value added when relative.
double Rel(double current, int argc, const SValue* args, int i)
{
    // The caller passes the property's present value, so it must be read before the property is
    // written.
    double v = Arg_Real(argc, args, i);
    return Relative() ? v + current : v;
}

void Answer(SValue* result, bool yes)
{
    Value_SetReal(result, yes ? 1.0 : 0.0);
}

// Operation 1: smaller, 2: larger, anything else: equal.
bool CompareOp(double value, double with, int operation)
{
    if (operation == 1) return value < with;
    if (operation == 2) return value > with;
    return value == with;
}

int RoomWidth()
{
    // Without a current room both sizes are 0, so callers need no null test of their own.
    return Run_Room != nullptr ? Run_Room->m_width : 0;
}
int RoomHeight()
{
    return Run_Room != nullptr ? Run_Room->m_height : 0;
}

// ===========================================================================
// Movement

void F_SetRelative(ZK_ARGS)
{
    ActionRelativeFlag = Arg_Flag(argc, args, 0);
}

void F_Move(ZK_ARGS)
{
    if (self == nullptr) return;
    // The grid is nine characters, one for each direction cell, where '1' marks a cell that may be
    // picked. Another length is reported and changes nothing.
    const char* grid = Arg_Text(argc, args, 0);
    if (grid == nullptr || std::strlen(grid) != 9)
    {
        Error_ShowRuntime("Wrong argument to action_move().", false);
        return;
    }
    // A grid without a '1' leaves speed and direction alone. This test also guarantees that the
    // random loop below can end.
    if (std::memchr(grid, '1', 9) == nullptr) return;
    self->SetSpeed(Rel(self->i_speed, argc, args, 1));
    int index;
    // Draws cells until it hits a marked one, which gives the marked cells equal chances.
    do
        index = static_cast<int>(Random_Int(9));
    while (grid[index] != '1');
    // Degrees by cell index: a grid with its '1' at index 5 gives direction 0, one at index 7
    // gives 90.
    static const float kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    // The middle cell means stop, so the speed set above is replaced by 0.
    if (index == 4)
    {
        self->SetDirection(0);
        self->SetSpeed(0);
        return;
    }
    self->SetDirection(kDirection[index]);
}

void F_SetMotion(ZK_ARGS)
{
    if (self == nullptr) return;
    // Relative here means adding a second motion to the present one, not adding the numbers to
    // direction and speed separately.
    if (Relative())
    {
        self->AddMotion(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
        return;
    }
    self->SetDirection(Arg_Float(argc, args, 0));
    self->SetSpeed(Arg_Float(argc, args, 1));
}

void F_MovePoint(ZK_ARGS)
{
    if (self == nullptr) return;
    // The target point follows the relative flag; the speed does not.
    Command_MoveTowardsPoint(self, X(self, argc, args, 0), Y(self, argc, args, 1), Arg_Float(argc, args, 2));
}

void F_SetHSpeed(ZK_ARGS)
{
    if (self != nullptr) self->SetHSpeed(static_cast<float>(Rel(self->i_hspeed, argc, args, 0)));
}
void F_SetVSpeed(ZK_ARGS)
{
    if (self != nullptr) self->SetVSpeed(static_cast<float>(Rel(self->i_vspeed, argc, args, 0)));
}
void F_SetGravity(ZK_ARGS)
{
    if (self == nullptr) return;
    // The first argument is the direction and the second the strength, and the relative flag
    // applies to both.
    self->i_gravitydir = static_cast<float>(Rel(self->i_gravitydir, argc, args, 0));
    self->i_gravity = static_cast<float>(Rel(self->i_gravity, argc, args, 1));
}
void F_ReverseXDir(ZK_ARGS)
{
    if (self != nullptr) self->SetHSpeed(-self->i_hspeed);
}
void F_ReverseYDir(ZK_ARGS)
{
    if (self != nullptr) self->SetVSpeed(-self->i_vspeed);
}
void F_SetFriction(ZK_ARGS)
{
    if (self != nullptr) self->i_friction = static_cast<float>(Rel(self->i_friction, argc, args, 0));
}
void F_MoveTo(ZK_ARGS)
{
    if (self != nullptr) self->SetPosition(X(self, argc, args, 0), Y(self, argc, args, 1));
}
void F_MoveStart(ZK_ARGS)
{
    if (self != nullptr) self->SetPosition(self->i_xstart, self->i_ystart);
}

// A candidate from lo up to (not including) hi; an empty range gives lo, a
// range wider than 32 bits is cut to the widest one.
double RandomBetween(int lo, int hi)
{
    // Taken in 64 bits because hi - lo can exceed 32 bits. A reversed range is measured by its
    // size and still counted up from lo: 10 and 4 give a span of 6 starting at 10.
    int64_t span = static_cast<int64_t>(hi) - lo;
    if (span < 0) span = -span;
    if (span > INT32_MAX) span = INT32_MAX;
    return static_cast<double>(static_cast<int64_t>(lo) + Random_Int(static_cast<int32_t>(span)));
}

void F_MoveRandom(ZK_ARGS)
{
    if (self == nullptr) return;
    double xlo = 0, xhi = RoomWidth(), ylo = 0, yhi = RoomHeight();
    // With a sprite or mask the range is narrowed so the bounding box stays in the room. At x 100
    // with a box from 84 to 115 in a room 640 wide, xlo is 16 and xhi is 625; the largest
    // candidate, 624, puts the right edge at 639.
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex))
    {
        // The box is computed lazily, so a stale one must be refreshed before its edges are read.
        if (self->i_bboxdirty) self->Compute_BoundingBox();
        xlo = self->i_x - self->i_bbox[CInstance::BBOX_LEFT];
        xhi = RoomWidth() + self->i_x - self->i_bbox[CInstance::BBOX_RIGHT];
        ylo = self->i_y - self->i_bbox[CInstance::BBOX_TOP];
        yhi = RoomHeight() + self->i_y - self->i_bbox[CInstance::BBOX_BOTTOM];
    }
    const int x1 = Real_RoundInt32(xlo), x2 = Real_RoundInt32(xhi);
    const int y1 = Real_RoundInt32(ylo), y2 = Real_RoundInt32(yhi);
    const int hsnap = Arg_Rounded(argc, args, 0), vsnap = Arg_Rounded(argc, args, 1);
    // The number of tries is bounded because a crowded room may have no free place. If none of
    // them succeeds, the instance stays where it is and no message is shown.
    for (int attempt = 0; attempt < 99; ++attempt)
    {
        double x = RandomBetween(x1, x2);
        double y = RandomBetween(y1, y2);
        // Snaps down to a multiple of the grid, so 47 with a snap of 16 gives 32. A snap of 0 or
        // less is skipped, which also avoids dividing by zero.
        if (hsnap > 0) x = hsnap * std::floor(x / hsnap);
        if (vsnap > 0) y = vsnap * std::floor(y / vsnap);
        if (Command_PlaceFree(self, x, y))
        {
            self->SetPosition(x, y);
            return;
        }
    }
}

void F_Snap(ZK_ARGS)
{
    if (self != nullptr) Command_MoveSnap(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}

void F_Wrap(ZK_ARGS)
{
    if (self == nullptr) return;
    // 0 wraps horizontally, 1 vertically and 2 both ways. Other values do nothing.
    const int which = Arg_Rounded(argc, args, 0);
    // The margin is the scaled sprite size, or 0 without a sprite, so that the instance re-enters
    // from beyond the opposite edge.
    float hmargin = 0, vmargin = 0;
    if (CSprite* sprite = Sprite_Exists(self->i_spriteindex) ? Sprite_Get(self->i_spriteindex) : nullptr)
    {
        hmargin = sprite->m_width * self->i_imagescalex;
        vmargin = sprite->m_height * self->i_imagescaley;
    }
    if (which == 0 || which == 2)
    {
        const float width = static_cast<float>(RoomWidth());
        // An instance wraps only when it moves outwards. With a width of 640 and a margin of 32,
        // one moving right at x 644 goes to -28. It is now left of the room, but its positive
        // speed keeps the left-edge test from sending it back.
        if (self->i_hspeed < 0 && self->i_x < 0) self->SetPosition(width + self->i_x + hmargin, self->i_y);
        if (self->i_hspeed > 0 && self->i_x >= width)
            self->SetPosition(self->i_x - width - hmargin, self->i_y);
    }
    if (which == 1 || which == 2)
    {
        // This works on the position left by the horizontal part, so an instance leaving through a
        // corner wraps on both axes in one call.
        const float height = static_cast<float>(RoomHeight());
        if (self->i_vspeed < 0 && self->i_y < 0) self->SetPosition(self->i_x, height + self->i_y + vmargin);
        if (self->i_vspeed > 0 && self->i_y >= height)
            self->SetPosition(self->i_x, self->i_y - height - vmargin);
    }
}

void F_MoveContact(ZK_ARGS)
{
    if (self != nullptr)
        Command_MoveContact(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                            Arg_Flag(argc, args, 2));
}
void F_Bounce(ZK_ARGS)
{
    if (self != nullptr) Command_MoveBounce(self, Arg_Flag(argc, args, 0), Arg_Real(argc, args, 1) == 1.0);
}
void F_Path(ZK_ARGS)
{
    // The argument order differs from StartPath: the third argument goes last, and the fourth is
    // passed inverted in front of it.
    if (self != nullptr)
        self->StartPath(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), 1.0, 0.0,
                        !Arg_Flag(argc, args, 3), Arg_Rounded(argc, args, 2));
}
void F_PathEnd(ZK_ARGS)
{
    // Ending a path is done by starting path -1 with speed 0.
    if (self != nullptr) self->StartPath(-1, 0.0, 1.0, 0.0, true, 0);
}
void F_PathPosition(ZK_ARGS)
{
    if (self != nullptr) self->SetPathPosition(static_cast<float>(Rel(self->i_pathposition, argc, args, 0)));
}
void F_PathSpeed(ZK_ARGS)
{
    if (self != nullptr) self->SetPathSpeed(static_cast<float>(Rel(self->i_pathspeed, argc, args, 0)));
}
void F_LinearStep(ZK_ARGS)
{
    if (self != nullptr)
        Motion_LinearStep(self, X(self, argc, args, 0), Y(self, argc, args, 1), Arg_Float(argc, args, 2),
                          OBJECT_ALL, Arg_Flag(argc, args, 3));
}
void F_PotentialStep(ZK_ARGS)
{
    if (self != nullptr)
        Motion_PotentialStep(self, X(self, argc, args, 0), Y(self, argc, args, 1), Arg_Float(argc, args, 2),
                             OBJECT_ALL, Arg_Flag(argc, args, 3));
}

// The empty actions.
void F_Nothing(ZK_ARGS) {}

// ===========================================================================
// Instances

// Creates an instance of the object at (x, y) with the create event, after
// setting its speed and direction when `motion` is given.
void CreateInstance(int object, float x, float y, const float* motion)
{
    // A missing object is reported to the user, while a missing room just ends the call without a
    // message.
    if (!Object_Exists(object))
    {
        char text[256];
        std::snprintf(text, sizeof text, "Creating instance for non-existing object: %d", object);
        Error_ShowRuntime(text, false);
        return;
    }
    if (Run_Room == nullptr) return;
    CInstance* made = Run_Room->AddInstance(x, y, object);
    // Speed and direction are set before the create event runs, so the event sees them and can
    // still change them.
    if (motion != nullptr)
    {
        made->SetSpeed(motion[0]);
        made->SetDirection(motion[1]);
    }
    PerformEvent_Create(made);
}

void F_CreateObject(ZK_ARGS)
{
    CreateInstance(Truncated(argc, args, 0), X(self, argc, args, 1), Y(self, argc, args, 2), nullptr);
}
void F_CreateObjectMotion(ZK_ARGS)
{
    // Speed and direction are taken as given; only the position follows the relative flag.
    const float motion[2] = {Arg_Float(argc, args, 3), Arg_Float(argc, args, 4)};
    CreateInstance(Truncated(argc, args, 0), X(self, argc, args, 1), Y(self, argc, args, 2), motion);
}
void F_CreateObjectRandom(ZK_ARGS)
{
    int objects[4];
    bool any = false;
    for (int i = 0; i < 4; ++i)
    {
        objects[i] = Truncated(argc, args, i);
        any = any || Object_Exists(objects[i]);
    }
    // Without one existing object the loop below would not end.
    if (!any) return;
    int pick;
    // Slots without an existing object are drawn again. An object named in two slots has twice the
    // chance: with 5, 5, 7 and one missing object, 5 comes up in two of three cases.
    do
        pick = objects[Random_Int(4)];
    while (!Object_Exists(pick));
    CreateInstance(pick, X(self, argc, args, 4), Y(self, argc, args, 5), nullptr);
}
void F_ChangeObject(ZK_ARGS)
{
    // The second argument is narrowed to float before the test, so a double a hair below 0.5, such
    // as 0.499999999, still counts as true.
    if (self != nullptr)
        Command_ChangeInstance(self, Truncated(argc, args, 0),
                               static_cast<float>(Arg_Real(argc, args, 1)) >= 0.5f);
}
void F_KillObject(ZK_ARGS)
{
    if (self != nullptr) Command_DestroyInstance(self);
}
void F_KillPosition(ZK_ARGS)
{
    // Works without a self too, in which case the point is absolute.
    Command_PositionDestroy(X(self, argc, args, 0), Y(self, argc, args, 1));
}

// ===========================================================================
// Sprites

void F_SetSprite(ZK_ARGS)
{
    if (self == nullptr) return;
    Command_SetSprite(self, Arg_Rounded(argc, args, 0));
    const double scale = Arg_Real(argc, args, 1);
    // A scale of 0 or less leaves both present scales untouched.
    if (scale > 0)
    {
        self->SetImageXScale(static_cast<float>(scale));
        self->SetImageYScale(static_cast<float>(scale));
    }
}
void F_SpriteSet(ZK_ARGS)
{
    if (self == nullptr) return;
    Command_SetSprite(self, Arg_Rounded(argc, args, 0));
    const float subimage = Arg_Float(argc, args, 1);
    // A negative subimage keeps the current one, so the sprite can change without restarting its
    // animation. The speed is set either way.
    if (subimage >= 0) self->i_imageindex = subimage;
    self->i_imagespeed = Arg_Float(argc, args, 2);
}
void F_SpriteTransform(ZK_ARGS)
{
    if (self == nullptr) return;
    self->SetImageXScale(Arg_Float(argc, args, 0));
    self->SetImageYScale(Arg_Float(argc, args, 1));
    self->SetImageAngle(Arg_Float(argc, args, 2));
    // 1 mirrors horizontally, 2 vertically and 3 both. The flip negates the scale just set, so an
    // x scale of 2 with mirror 1 ends as -2.
    const double mirror = Arg_Real(argc, args, 3);
    if (mirror == 1 || mirror == 3) self->SetImageXScale(-self->i_imagescalex);
    if (mirror == 2 || mirror == 3) self->SetImageYScale(-self->i_imagescaley);
}
void F_SpriteColour(ZK_ARGS)
{
    if (self == nullptr) return;
    self->i_imageblend = Arg_Rounded(argc, args, 0);
    self->i_imagealpha = Arg_Float(argc, args, 1);
}

// ===========================================================================
// Sounds

void F_Sound(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    const bool loop = Arg_Flag(argc, args, 1);
    // The newer engine receives the index directly, without the existence check and message of the
    // older path.
    if (g_NewAudioEngine)
    {
        Audio_PlaySimple(index, 1, loop ? 1 : 0);
        return;
    }
    CSound* sound = Sound_Get(index);
    if (sound == nullptr)
    {
        Error_ShowRuntime("Trying to play non-existing sound.", false);
        return;
    }
    // Tested after the lookup, so a missing sound is still reported when audio is disabled.
    if (g_AudioDisabled) return;
    Sound_Play(sound->m_fileName, sound->GetSlot(), loop);
}
void F_EndSound(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (g_NewAudioEngine)
    {
        Audio_StopSound(index);
        return;
    }
    CSound* sound = Sound_Get(index);
    if (sound == nullptr)
    {
        Error_ShowRuntime("Trying to stop non-existing sound.", false);
        return;
    }
    // As in F_Sound, a missing sound is reported before the disabled state is considered.
    if (g_AudioDisabled) return;
    Sound_Stop(sound->m_fileName, sound->GetSlot());
}
void F_IfSound(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (g_NewAudioEngine)
    {
        Answer(result, Audio_IsPlaying(index));
        return;
    }
    CSound* sound = Sound_Get(index);
    // Asking about a missing sound is not an error here; the answer is simply false.
    Answer(result,
           sound != nullptr && !g_AudioDisabled && Sound_IsPlaying(sound->m_fileName, sound->GetSlot()));
}

// ===========================================================================
// Rooms

void F_PreviousRoom(ZK_ARGS)
{
    Command_PreviousRoom();
}
void F_NextRoom(ZK_ARGS)
{
    Command_NextRoom();
}
void F_CurrentRoom(ZK_ARGS)
{
    Command_RestartRoom();
}
void F_AnotherRoom(ZK_ARGS)
{
    // The transition is the one already stored in the run state, not one taken from the arguments.
    Command_GotoRoom(Arg_Rounded(argc, args, 0), g_RunState.transitionKind);
}
void F_IfPreviousRoom(ZK_ARGS)
{
    // True unless the current room is the first in the room order. Nothing is looked up beyond
    // that, so the action can be used before action_previous_room.
    Answer(result, g_RunState.roomIndex != Room_First());
}
void F_IfNextRoom(ZK_ARGS)
{
    Answer(result, g_RunState.roomIndex != Room_Last());
}

// ===========================================================================
// Timing

void F_SetAlarm(ZK_ARGS)
{
    if (self == nullptr) return;
    const int alarm = Arg_Rounded(argc, args, 1);
    int steps = Arg_Rounded(argc, args, 0);
    // Relative time is added only to an alarm that is set. An alarm at 30 with 10 steps goes to
    // 40, but one at -1 starts at 10 rather than 9.
    if (Relative())
    {
        const int current = self->GetAlarm(alarm);
        if (current >= 0) steps += current;
    }
    self->SetAlarm(alarm, steps);
}

void F_Sleep(ZK_ARGS)
{
    // On request, the room is drawn and the frame finished before the wait, so the screen shows
    // the present state while the game sleeps. A new frame is started at once, so that later
    // drawing has one open.
    if (Arg_Flag(argc, args, 1))
    {
        DrawRoom();
        GR_D3D_Finish_Frame(true);
        GR_D3D_Start_Frame();
    }
    // The argument is in milliseconds: 1.5 becomes 1500 microseconds.
    const double micros = std::nearbyint(Arg_Real(argc, args, 0) * 1000.0);
    if (micros <= 0 || VM_StopAtWait()) return;
    // The limit keeps the cast defined, since converting a double beyond the 64-bit range is not.
    Time_SleepMicros(micros < 9e18 ? static_cast<int64_t>(micros) : INT64_MAX);
    VM_StopAtWait();
}

void F_SetTimeline(ZK_ARGS)
{
    if (self == nullptr) return;
    // Choosing a timeline also starts it. Its speed and loop setting keep their earlier values;
    // action_timeline_set is the action that sets looping as well.
    self->i_timelineindex = Arg_Rounded(argc, args, 0);
    self->i_timelineposition = static_cast<float>(Arg_Rounded(argc, args, 1));
    self->i_timelinerunning = true;
}
void F_SetTimelinePosition(ZK_ARGS)
{
    if (self == nullptr) return;
    // The argument is rounded before it is added, but the position keeps its fraction: 2.5 plus 3
    // gives 5.5.
    int position = Arg_Rounded(argc, args, 0);
    self->i_timelineposition =
        Relative() ? self->i_timelineposition + static_cast<float>(position) : static_cast<float>(position);
}
void F_SetTimelineSpeed(ZK_ARGS)
{
    if (self != nullptr)
        self->i_timelinespeed = static_cast<float>(Rel(self->i_timelinespeed, argc, args, 0));
}
void F_TimelineSet(ZK_ARGS)
{
    if (self == nullptr) return;
    self->i_timelineindex = Arg_Rounded(argc, args, 0);
    self->i_timelineposition = static_cast<float>(Arg_Rounded(argc, args, 1));
    // The third argument is inverted: 0 starts the timeline and other values leave it stopped.
    // Looping needs the fourth argument to round to exactly 1.
    self->i_timelinerunning = Arg_Rounded(argc, args, 2) == 0;
    self->i_timelineloop = Arg_Rounded(argc, args, 3) == 1;
}
void F_TimelineStart(ZK_ARGS)
{
    if (self != nullptr) self->i_timelinerunning = true;
}
void F_TimelinePause(ZK_ARGS)
{
    if (self != nullptr) self->i_timelinerunning = false;
}
void F_TimelineStop(ZK_ARGS)
{
    if (self == nullptr) return;
    // Stopping rewinds to 0, whereas pausing keeps the position for action_timeline_start to
    // continue from.
    self->i_timelineposition = 0;
    self->i_timelinerunning = false;
}

// ===========================================================================
// Information and game

// The message is shown from a copy: the script's (or the game file's) own
// string is never rewritten.
void F_Message(ZK_ARGS)
{
    // Set before the early return below, so an empty message also answers 1.
    Value_SetReal(result, 1.0);
    const SValue& value = Arg_At(argc, args, 0);
    char* shown;
    if (Value_Kind(&value) == VALUE_STRING)
    {
        if (value.str == nullptr || value.str[0] == '\0') return;
        shown = ZK_STRDUP(value.str);
        Text_HashToNewline(shown);
    }
    else
    {
        char number[64];
        // Numbers are shown in exponent form: 5 appears as 5.000000e+00.
        std::snprintf(number, sizeof number, "%e", Arg_Real(argc, args, 0));
        shown = ZK_STRDUP(number);
    }
    ShowMessageBox(shown);
    ZK_FREE(shown);
    IO_Clear();
}
void F_ShowInfo(ZK_ARGS)
{
    IO_Clear();
}
void F_ShowVideo(ZK_ARGS)
{
    if (!Runner_ShowVideo()) Error_ShowRuntime("Video file not found (or name too long).", false);
    IO_Clear();
}
void F_EndGame(ZK_ARGS)
{
    Command_EndGame();
}
void F_RestartGame(ZK_ARGS)
{
    Command_RestartGame();
}
void F_SaveGame(ZK_ARGS)
{
    if (const char* name = Arg_Text(argc, args, 0)) Run_SaveGame(name);
}
void F_LoadGame(ZK_ARGS)
{
    if (const char* name = Arg_Text(argc, args, 0)) Run_LoadGame(name);
}

// ===========================================================================
// Resources

// The file argument of a replace action, or null after the message.
const char* ExistingFile(int argc, const SValue* args, int i)
{
    // The message is given here, so a caller that receives null has only to leave.
    const char* file = Arg_Text(argc, args, i);
    if (file == nullptr || !File_Exists(file))
    {
        Error_ShowRuntime("File does not exist.", false);
        return nullptr;
    }
    return file;
}
void MissingResource()
{
    Error_ShowRuntime("Trying to replace non-existing resource.", false);
}

void F_ReplaceSprite(ZK_ARGS)
{
    const int sprite = Arg_Rounded(argc, args, 0);
    // Returns the helper's void result, which reports the error and leaves in one statement. The
    // resource is checked before the file, so if both are missing only the resource is reported.
    if (!Sprite_Exists(sprite)) return MissingResource();
    const char* file = ExistingFile(argc, args, 1);
    if (file != nullptr && g_ActionDraw.spriteReplace != nullptr)
        g_ActionDraw.spriteReplace(sprite, file, Arg_Rounded(argc, args, 2));
}
void F_ReplaceSound(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sound_IsValid(index)) return MissingResource();
    const char* file = ExistingFile(argc, args, 1);
    if (file == nullptr) return;
    // No null test is needed after Sound_IsValid has accepted the index. The new file takes over
    // the kind and preload setting of the sound it replaces.
    CSound* sound = Sound_Get(index);
    Sound_Replace(index, file, sound->m_kind, sound->m_preload);
}
void F_ReplaceBackground(ZK_ARGS)
{
    const int background = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(background)) return MissingResource();
    const char* file = ExistingFile(argc, args, 1);
    if (file != nullptr && g_ActionDraw.backgroundReplace != nullptr)
        g_ActionDraw.backgroundReplace(background, file);
}

// ===========================================================================
// Questions and code

void F_If(ZK_ARGS)
{
    // The value itself becomes the answer, with its own kind; it is not reduced to 1 or 0.
    Value_Copy(result, &Arg_At(argc, args, 0));
}
// True when self placed at (x, y) meets nothing: no solid instance when the
// third argument rounds to 0, no instance at all otherwise.
bool PlaceClear(CInstance* self, int argc, SValue* args)
{
    const float x = X(self, argc, args, 0), y = Y(self, argc, args, 1);
    return Arg_Rounded(argc, args, 2) == 0 ? Command_PlaceFree(self, x, y) : Command_PlaceEmpty(self, x, y);
}
void F_IfEmpty(ZK_ARGS)
{
    // Without a self no answer is written, and result keeps what the caller put there.
    if (self != nullptr) Answer(result, PlaceClear(self, argc, args));
}
void F_IfCollision(ZK_ARGS)
{
    // The exact opposite of action_if_empty, because both use PlaceClear.
    if (self != nullptr) Answer(result, !PlaceClear(self, argc, args));
}
void F_IfObject(ZK_ARGS)
{
    if (self == nullptr) return;
    // The object is rounded here, not truncated as in the actions that create instances.
    Answer(result, Command_PlaceMeeting(self, Arg_Rounded(argc, args, 0), X(self, argc, args, 1),
                                        Y(self, argc, args, 2)));
}
void F_IfNumber(ZK_ARGS)
{
    const int count = Command_InstanceNumber(Arg_Rounded(argc, args, 0));
    Answer(result, CompareOp(count, Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2)));
}
void F_IfDice(ZK_ARGS)
{
    const double sides = Arg_Real(argc, args, 0);
    if (sides <= 1)
    {
        Answer(result, true);
        return;
    }
    // The chance is worked out in thousandths so that fractional sides count. Six sides give n =
    // 6000, of which the draws up to 1000 succeed, about one in six; 2.5 sides give n = 2500. An n
    // of INT32_MIN answers true without a draw.
    const int n = Real_RoundInt32(sides * 1000.0);
    Answer(result, n == INT32_MIN || Random_Int(n) <= 1000);
}
void F_IfMouse(ZK_ARGS)
{
    const int button = Arg_Rounded(argc, args, 0);
    // For buttons 1 to 3, a button released in this step counts as well as one held down. Other
    // values ask the reverse question and succeed when IO_GetMouseButton gives 0.
    if (button >= 1 && button <= 3)
        Answer(result, IO_Button_Down(button, 0) || IO_Button_Released(button, 0));
    else
        Answer(result, IO_GetMouseButton(0) == 0);
}
// True when the coordinate lies within 0.001 of a multiple of the snap (a
// snap of 0 or less always passes).
bool OnGrid(double value, double snap)
{
    // Written as a negation so that a NaN snap passes too, instead of reaching the division.
    if (!(snap > 0)) return true;
    // The nearest multiple is compared with a tolerance, because positions gather rounding errors.
    // With a snap of 32, 95.9995 is 0.0005 from 96 and passes, while 40 is 8 away from 32 and
    // fails.
    return std::fabs(value - std::nearbyint(value / snap) * snap) < 0.001;
}
void F_IfAligned(ZK_ARGS)
{
    if (self == nullptr) return;
    Answer(result, OnGrid(self->i_x, Arg_Real(argc, args, 0)) && OnGrid(self->i_y, Arg_Real(argc, args, 1)));
}

// Compares two values of the same kind; values of different kinds report
// "Cannot compare arguments." and answer false.
bool Value_Compare(const SValue& a, const SValue& b, int operation)
{
    // The number kinds (real, 32- and 64-bit integers) are one kind here.
    auto kindOf = [](const SValue& v)
    {
        const uint32_t k = Value_Kind(&v);
        return k == VALUE_INT32 || k == VALUE_INT64 ? static_cast<uint32_t>(VALUE_REAL) : k;
    };
    const uint32_t kind = kindOf(a);
    double d;
    // A number is not converted to match a string: comparing 5 with "5" shows the message and
    // answers false for each operation, including equality.
    if (kind != kindOf(b))
    {
        Error_ShowRuntime("Cannot compare arguments.", false);
        return false;
    }
    if (kind == VALUE_STRING)
    {
        // A null string compares as an empty one. The sign of strcmp is reduced to -1, 0 or 1, so
        // strings and numbers share the switch below.
        int c = std::strcmp(a.str != nullptr ? a.str : "", b.str != nullptr ? b.str : "");
        d = c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    else
        d = VarReal(&a) - VarReal(&b);
    switch (operation)
    {
        case 1:
            return d < 0;
        case 2:
            return d > 0;
        case 3:
            return d <= 0;
        case 4:
            return d >= 0;
        // Operation 0 and unknown codes test for equality.
        default:
            return d == 0;
    }
}
void F_IfVariable(ZK_ARGS)
{
    Answer(result, Value_Compare(Arg_At(argc, args, 0), Arg_At(argc, args, 1), Arg_Rounded(argc, args, 2)));
}

void F_ExecuteScript(ZK_ARGS)
{
    // The script gets its own copies. They start as real zeros so that Value_Copy writes into
    // initialised values.
    SValue values[5];
    for (SValue& v : values)
        Value_SetReal(&v, 0.0);
    // Argument 0 is the script, so the script's five values come from arguments 1 to 5.
    for (int i = 0; i < 5; ++i)
        Value_Copy(&values[i], &Arg_At(argc, args, i + 1));
    // A failed run has recorded its message (an unknown script has not).
    if (!Script_Execute(Arg_Rounded(argc, args, 0), self, other, 5, result, values) && Code_ErrorFlag)
        Error_ShowRuntime(Code_ErrorText != nullptr ? Code_ErrorText : "", false);
    // The copies belong to this function and are released whether or not the script succeeded.
    for (SValue& v : values)
        Value_Free(&v);
}

// ===========================================================================
// Score, lives and health

// Draws the caption (none: empty) followed by the number.
void DrawCaptioned(float x, float y, const char* caption, int number)
{
    char text[1024];
    // Text beyond 1023 characters is cut. The number comes last, so a very long caption pushes it
    // out.
    std::snprintf(text, sizeof text, "%s%d", caption != nullptr ? caption : "", number);
    if (g_ActionDraw.text != nullptr) g_ActionDraw.text(x, y, text, -1, -1);
}

void F_SetScore(ZK_ARGS)
{
    const int value = Arg_Rounded(argc, args, 0);
    // The sum is made unsigned because signed overflow is undefined in C++. 2147483647 plus 1
    // wraps to the lowest negative score.
    g_RunState.score = Relative() ? static_cast<int>(static_cast<uint32_t>(g_RunState.score) + value) : value;
}
void F_IfScore(ZK_ARGS)
{
    Answer(result, CompareOp(g_RunState.score, Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)));
}
void F_DrawScore(ZK_ARGS)
{
    DrawCaptioned(X(self, argc, args, 0), Y(self, argc, args, 1), Arg_Text(argc, args, 2), g_RunState.score);
}
void F_HighscoreShow(ZK_ARGS)
{
    int id = -1;
    // The drawing function is found by name in the function table, and a missing entry means
    // nothing is drawn.
    if (!Function_Find("draw_highscore", &id)) return;
    const char* name;
    TRoutine routine = nullptr;
    int count;
    Function_GetInfo(id, &name, &routine, &count);
    if (routine == nullptr) return;
    SValue box[4];
    // A box of 200 by 200 around the middle of the room: in a 640 by 480 room it runs from (220,
    // 140) to (420, 340). The action's own arguments are not used for it.
    const int cx = RoomWidth() / 2, cy = RoomHeight() / 2;
    Value_SetReal(&box[0], cx - 100);
    Value_SetReal(&box[1], cy - 100);
    Value_SetReal(&box[2], cx + 100);
    Value_SetReal(&box[3], cy + 100);
    routine(result, self, other, 4, box);
}

void F_SetLife(ZK_ARGS)
{
    const int old = g_RunState.lives;
    const int value = Arg_Rounded(argc, args, 0);
    g_RunState.lives = Relative() ? static_cast<int>(static_cast<uint32_t>(old) + value) : value;
    // The event fires on the step from above 0 to 0 or below, not while lives stay there: 1 to 0
    // fires, 0 to -1 does not. The new value is stored first, so the event code sees it and may
    // raise it again.
    if (old > 0 && g_RunState.lives <= 0) PerformEvent_All(EVENT_OTHER, 6);
}
void F_IfLife(ZK_ARGS)
{
    Answer(result, CompareOp(g_RunState.lives, Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)));
}
void F_DrawLife(ZK_ARGS)
{
    DrawCaptioned(X(self, argc, args, 0), Y(self, argc, args, 1), Arg_Text(argc, args, 2), g_RunState.lives);
}
void F_DrawLifeImages(ZK_ARGS)
{
    const float x = X(self, argc, args, 0), y = Y(self, argc, args, 1);
    const int index = Arg_Rounded(argc, args, 2);
    if (!Sprite_Exists(index) || g_ActionDraw.sprite == nullptr) return;
    const CSprite* sprite = Sprite_Get(index);
    // Images stand one unscaled sprite width apart: 3 lives with a width of 16 are drawn at x, x +
    // 16 and x + 32. With 0 or fewer lives the loop draws nothing.
    for (int i = 0; i < g_RunState.lives; ++i)
        g_ActionDraw.sprite(index, 0, x + static_cast<float>(i) * sprite->m_width, y, 1, 1, 0, 0xFFFFFF, 1);
}
void F_SetHealth(ZK_ARGS)
{
    const double old = g_RunState.health;
    g_RunState.health = Rel(old, argc, args, 0);
    // The same crossing rule as for lives, on a value that keeps its fraction: 0.5 to 0 fires, and
    // a further drop does not.
    if (old > 0 && g_RunState.health <= 0) PerformEvent_All(EVENT_OTHER, 9);
}
void F_IfHealth(ZK_ARGS)
{
    Answer(result, CompareOp(g_RunState.health, Arg_Real(argc, args, 0), Arg_Rounded(argc, args, 1)));
}

uint32_t BackColour(int code)
{
    static const uint32_t kColours[17] = {0,      0,      0x808080, 0xC0C0C0, 0xFFFFFF, 0x80,
                                          0x8000, 0x8080, 0x800000, 0x800080, 0x808000, 0xFF,
                                          0xFF00, 0xFFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    // The range test keeps the index inside the 17 entries; codes outside it give 0.
    return code >= 0 && code <= 16 ? kColours[code] : 0;
}
void F_DrawHealth(ZK_ARGS)
{
    const int backCode = Arg_Rounded(argc, args, 4);
    const int barCode = Arg_Rounded(argc, args, 5);
    // Bar codes 0 and 1 choose a three-colour scale. Codes 2 to 17 choose one colour for the whole
    // bar, shifted by one against the back colours: 2 reads entry 1 and 17 reads entry 16. Other
    // codes leave the three at 0.
    uint32_t low = 0, mid = 0, high = 0;
    if (barCode == 0)
        low = 0xFF, mid = 0xFFFF, high = 0xFF00;
    else if (barCode == 1)
        low = 0, mid = 0x808080, high = 0xFFFFFF;
    else if (barCode >= 2 && barCode <= 17)
        low = mid = high = BackColour(barCode - 1);
    if (g_ActionDraw.healthbar == nullptr) return;
    // The fifth argument serves twice, as the back colour's code and, when it is at least 0.5, as
    // a true flag for the hook.
    g_ActionDraw.healthbar(X(self, argc, args, 0), Y(self, argc, args, 1), X(self, argc, args, 2),
                           Y(self, argc, args, 3), static_cast<float>(g_RunState.health),
                           BackColour(backCode), low, mid, high, 0, Arg_Real(argc, args, 4) >= 0.5, true);
}

// A new copy of a text argument, null when it holds none.
char* CaptionCopy(int argc, const SValue* args, int i)
{
    // The caller owns the copy and must release it with ZK_FREE.
    const char* text = Arg_Text(argc, args, i);
    return text != nullptr ? ZK_STRDUP(text) : nullptr;
}
void F_SetCaption(ZK_ARGS)
{
    // The arguments come in pairs of a show flag and a caption, for score, lives and health in
    // that order. A flag counts only when it rounds to exactly 1.
    g_RunState.captionsSet = true;
    g_RunState.showScore = Arg_Rounded(argc, args, 0) == 1;
    g_RunState.showLives = Arg_Rounded(argc, args, 2) == 1;
    g_RunState.showHealth = Arg_Rounded(argc, args, 4) == 1;
    char** captions[3] = {&g_RunState.captionScore, &g_RunState.captionLives, &g_RunState.captionHealth};
    for (int k = 0; k < 3; ++k)
    {
        // Captions sit at arguments 1, 3 and 5. The copy is made before the old caption is
        // released, so an argument that points at that same string is still readable. A missing
        // text stores null, which DrawCaptioned-style printing must treat as empty.
        char* copy = CaptionCopy(argc, args, 2 * k + 1);
        ZK_FREE(*captions[k]);
        *captions[k] = copy;
    }
}

// ===========================================================================
// Drawing

void F_DrawSprite(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to draw a non-existing sprite.", false);
        return;
    }
    double subimage = Arg_Real(argc, args, 3);
    // A negative subimage means the one self is showing, or 0 without a self. Fractions are
    // floored, so 2.7 draws image 2.
    if (subimage < 0) subimage = self != nullptr ? self->i_imageindex : 0;
    if (g_ActionDraw.sprite != nullptr)
        g_ActionDraw.sprite(index, Real_TruncInt32(std::floor(subimage)), X(self, argc, args, 1),
                            Y(self, argc, args, 2), 1, 1, 0, 0xFFFFFF, 1);
}
void F_DrawBackground(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(index))
    {
        Error_ShowRuntime("Trying to draw a non-existing background.", false);
        return;
    }
    // The room size goes along with the flag from the fourth argument, so the hook has the area to
    // cover.
    if (g_ActionDraw.background != nullptr)
        g_ActionDraw.background(index, X(self, argc, args, 1), Y(self, argc, args, 2),
                                Arg_Flag(argc, args, 3), RoomWidth(), RoomHeight(), 0xFFFFFF, 1);
}
void F_DrawVariable(ZK_ARGS)
{
    int capacity = 64;
    char* base = static_cast<char*>(ZK_ALLOC(capacity));
    char* cursor = base;
    // Appending may replace the buffer with a larger one, which is why base, cursor and capacity
    // are passed by address. Afterwards base, not an earlier copy of the pointer, is what must be
    // drawn and released.
    Value_AppendText(&cursor, &base, &capacity, &Arg_At(argc, args, 0));
    if (g_ActionDraw.text != nullptr)
        g_ActionDraw.text(X(self, argc, args, 1), Y(self, argc, args, 2), base, -1, -1);
    ZK_FREE(base);
}
// A copy of the text argument to draw (numbers in their text form).
char* DrawnText(int argc, const SValue* args, int i)
{
    int capacity = 64;
    char* base = static_cast<char*>(ZK_ALLOC(capacity));
    char* cursor = base;
    // Like in F_DrawVariable, base may have moved here. The returned buffer belongs to the caller,
    // who releases it with ZK_FREE.
    Value_AppendText(&cursor, &base, &capacity, &Arg_At(argc, args, i));
    return base;
}
void F_DrawText(ZK_ARGS)
{
    // Tested before the text is built, so without a hook nothing is allocated.
    if (g_ActionDraw.text == nullptr) return;
    char* text = DrawnText(argc, args, 0);
    g_ActionDraw.text(X(self, argc, args, 1), Y(self, argc, args, 2), text, -1, -1);
    ZK_FREE(text);
}
void F_DrawTextTransformed(ZK_ARGS)
{
    if (g_ActionDraw.textTransformed == nullptr) return;
    char* text = DrawnText(argc, args, 0);
    g_ActionDraw.textTransformed(X(self, argc, args, 1), Y(self, argc, args, 2), text,
                                 Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                                 Arg_Float(argc, args, 5));
    ZK_FREE(text);
}

// The corners (x1, y1, x2, y2), each relative when the flag is set.
struct Corners
{
    float x1, y1, x2, y2;
};
Corners ReadCorners(CInstance* self, int argc, const SValue* args)
{
    // Both corners are offset from self, the second one not from the first. A relative shape
    // therefore moves with the instance and keeps its size.
    return {X(self, argc, args, 0), Y(self, argc, args, 1), X(self, argc, args, 2), Y(self, argc, args, 3)};
}

void F_DrawRectangle(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    if (g_ActionDraw.rectangle != nullptr)
        g_ActionDraw.rectangle(c.x1, c.y1, c.x2, c.y2, Arg_Flag(argc, args, 4));
}
void F_DrawGradientHor(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    const uint32_t c1 = Arg_Colour(argc, args, 4), c2 = Arg_Colour(argc, args, 5);
    // The colours go round the corners, so c1, c2, c2, c1 puts c1 on both ends of the left side
    // and c2 on the right, giving a horizontal change.
    if (g_ActionDraw.rectangleColour != nullptr)
        g_ActionDraw.rectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c2, c2, c1, false);
}
void F_DrawGradientVert(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    const uint32_t c1 = Arg_Colour(argc, args, 4), c2 = Arg_Colour(argc, args, 5);
    // With the same corner order, c1, c1, c2, c2 gives the top side c1 and the bottom side c2.
    if (g_ActionDraw.rectangleColour != nullptr)
        g_ActionDraw.rectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c1, c2, c2, false);
}
void F_DrawEllipse(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    if (g_ActionDraw.ellipse != nullptr)
        g_ActionDraw.ellipse(c.x1, c.y1, c.x2, c.y2, Arg_Flag(argc, args, 4));
}
void F_DrawEllipseGradient(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    if (g_ActionDraw.ellipseColour != nullptr)
        g_ActionDraw.ellipseColour(c.x1, c.y1, c.x2, c.y2, Arg_Colour(argc, args, 4),
                                   Arg_Colour(argc, args, 5), false);
}
void F_DrawLine(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    if (g_ActionDraw.line != nullptr) g_ActionDraw.line(c.x1, c.y1, c.x2, c.y2);
}
void F_DrawArrow(ZK_ARGS)
{
    Corners c = ReadCorners(self, argc, args);
    if (g_ActionDraw.arrow != nullptr) g_ActionDraw.arrow(c.x1, c.y1, c.x2, c.y2, Arg_Float(argc, args, 4));
}
void F_Colour(ZK_ARGS)
{
    if (g_ActionDraw.setColour != nullptr) g_ActionDraw.setColour(Arg_Colour(argc, args, 0));
}
void F_Font(ZK_ARGS)
{
    if (g_ActionDraw.setFont != nullptr) g_ActionDraw.setFont(Arg_Rounded(argc, args, 0));
    if (g_ActionDraw.setHAlign != nullptr) g_ActionDraw.setHAlign(Arg_Rounded(argc, args, 1));
}
void F_Fullscreen(ZK_ARGS)
{
    // 1 asks for a window and 2 for full screen. Other values switch to the opposite of the
    // present state.
    const int mode = Arg_Rounded(argc, args, 0);
    if (mode == 1)
        Window_SetFullscreen(false);
    else if (mode == 2)
        Window_SetFullscreen(true);
    else
        Window_SetFullscreen(!Window_GetFullscreen());
}
void F_Snapshot(ZK_ARGS)
{
    const char* name = Arg_Text(argc, args, 0);
    // A missing name is treated like an empty one: both are reported and no screenshot is saved.
    if (name == nullptr || name[0] == '\0')
    {
        Error_ShowRuntime("Trying to save screen to empty image file name.", false);
        return;
    }
    Command_SaveScreenshot(name);
}
void F_Effect(ZK_ARGS)
{
    const float x = X(self, argc, args, 1), y = Y(self, argc, args, 2);
    // The sixth argument is inverted and passed first. Only the position follows the relative
    // flag.
    Effect_Create(!Arg_Flag(argc, args, 5), Arg_Rounded(argc, args, 0), x, y, Arg_Rounded(argc, args, 3),
                  Arg_Rounded(argc, args, 4));
}

// ===========================================================================
// CD, cursor and web page

void F_CDPlay(ZK_ARGS)
{
    CD_Play(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
void F_CDStop(ZK_ARGS)
{
    CD_Stop();
}
void F_CDPause(ZK_ARGS)
{
    CD_Pause();
}
void F_CDResume(ZK_ARGS)
{
    CD_Resume();
}
void F_CDPresent(ZK_ARGS)
{
    Answer(result, CD_Present() != 0);
}
void F_CDPlaying(ZK_ARGS)
{
    Answer(result, CD_Playing() != 0);
}
void F_SetCursor(ZK_ARGS)
{
    g_RunState.cursorSprite = Arg_Rounded(argc, args, 0);
    const bool show = Arg_Flag(argc, args, 1);
    // The choice is stored in the options as well as applied to the window, where 0 shows the
    // cursor and -1 hides it. The cursor sprite is set separately and does not depend on it.
    g_GameOptions.showCursor = show;
    Window_SetCursor(show ? 0 : -1);
}
void F_Webpage(ZK_ARGS)
{
    const char* address = Arg_Text(argc, args, 0);
    char* directory = File_GetCurrentDirectory();
    // A null address skips the launch and ends in the same message as a failed one.
    const bool opened = address != nullptr && OS_ShellExecute(address, "", directory);
    // The directory string is released here, after the launch has used it.
    ZK_FREE(directory);
    if (!opened) Error_ShowRuntime("Failed to open the webpage.", false);
}

} // namespace

// Registers the actions under the names scripts call them by, with their argument counts. A new
// action needs its handler above and a line here. Both spellings of colour names lead to the same
// handler, so they cannot drift apart.
void InitActionFunctions()
{
    g_ActionParticles.Reset();
    // Movement.
    Function_Add("action_set_relative", F_SetRelative, 1);
    Function_Add("action_move", F_Move, 2);
    Function_Add("action_set_motion", F_SetMotion, 2);
    Function_Add("action_move_point", F_MovePoint, 3);
    Function_Add("action_set_hspeed", F_SetHSpeed, 1);
    Function_Add("action_set_vspeed", F_SetVSpeed, 1);
    Function_Add("action_set_gravity", F_SetGravity, 2);
    Function_Add("action_reverse_xdir", F_ReverseXDir, 0);
    Function_Add("action_reverse_ydir", F_ReverseYDir, 0);
    Function_Add("action_set_friction", F_SetFriction, 1);
    Function_Add("action_move_to", F_MoveTo, 2);
    Function_Add("action_move_start", F_MoveStart, 0);
    Function_Add("action_move_random", F_MoveRandom, 2);
    Function_Add("action_snap", F_Snap, 2);
    Function_Add("action_wrap", F_Wrap, 1);
    Function_Add("action_move_contact", F_MoveContact, 3);
    Function_Add("action_bounce", F_Bounce, 2);
    Function_Add("action_path", F_Path, 4);
    Function_Add("action_path_end", F_PathEnd, 0);
    Function_Add("action_path_position", F_PathPosition, 1);
    Function_Add("action_path_speed", F_PathSpeed, 1);
    Function_Add("action_linear_step", F_LinearStep, 4);
    Function_Add("action_potential_step", F_PotentialStep, 4);
    // Actions without an effect are still registered, so that a call to one finds a function and
    // does nothing.
    Function_Add("action_path_old", F_Nothing, 3);
    // Instances.
    Function_Add("action_create_object", F_CreateObject, 3);
    Function_Add("action_create_object_motion", F_CreateObjectMotion, 5);
    Function_Add("action_create_object_random", F_CreateObjectRandom, 6);
    Function_Add("action_change_object", F_ChangeObject, 2);
    Function_Add("action_kill_object", F_KillObject, 0);
    Function_Add("action_kill_position", F_KillPosition, 2);
    // Sprites.
    Function_Add("action_set_sprite", F_SetSprite, 2);
    Function_Add("action_sprite_set", F_SpriteSet, 3);
    Function_Add("action_sprite_transform", F_SpriteTransform, 4);
    Function_Add("action_sprite_color", F_SpriteColour, 2);
    Function_Add("action_sprite_colour", F_SpriteColour, 2);
    // Sounds.
    Function_Add("action_sound", F_Sound, 2);
    Function_Add("action_end_sound", F_EndSound, 1);
    Function_Add("action_if_sound", F_IfSound, 1);
    // Rooms.
    Function_Add("action_previous_room", F_PreviousRoom, 1);
    Function_Add("action_next_room", F_NextRoom, 1);
    Function_Add("action_current_room", F_CurrentRoom, 1);
    Function_Add("action_another_room", F_AnotherRoom, 2);
    Function_Add("action_if_previous_room", F_IfPreviousRoom, 0);
    Function_Add("action_if_next_room", F_IfNextRoom, 0);
    // Timing.
    Function_Add("action_set_alarm", F_SetAlarm, 2);
    Function_Add("action_sleep", F_Sleep, 2);
    Function_Add("action_set_timeline", F_SetTimeline, 2);
    Function_Add("action_set_timeline_position", F_SetTimelinePosition, 1);
    Function_Add("action_set_timeline_speed", F_SetTimelineSpeed, 1);
    Function_Add("action_timeline_set", F_TimelineSet, 4);
    Function_Add("action_timeline_start", F_TimelineStart, 0);
    Function_Add("action_timeline_pause", F_TimelinePause, 0);
    Function_Add("action_timeline_stop", F_TimelineStop, 0);
    // Information and game.
    Function_Add("action_message", F_Message, 1);
    Function_Add("action_show_info", F_ShowInfo, 0);
    Function_Add("action_show_video", F_ShowVideo, 3);
    Function_Add("action_end_game", F_EndGame, 0);
    Function_Add("action_restart_game", F_RestartGame, 0);
    Function_Add("action_save_game", F_SaveGame, 1);
    Function_Add("action_load_game", F_LoadGame, 1);
    // Resources.
    Function_Add("action_replace_sprite", F_ReplaceSprite, 3);
    Function_Add("action_replace_sound", F_ReplaceSound, 2);
    Function_Add("action_replace_background", F_ReplaceBackground, 2);
    // Questions and code.
    Function_Add("action_if", F_If, 1);
    Function_Add("action_if_empty", F_IfEmpty, 3);
    Function_Add("action_if_collision", F_IfCollision, 3);
    Function_Add("action_if_object", F_IfObject, 3);
    Function_Add("action_if_number", F_IfNumber, 3);
    Function_Add("action_if_dice", F_IfDice, 1);
    Function_Add("action_if_question", F_ActionIfQuestion, 1);
    Function_Add("action_if_mouse", F_IfMouse, 1);
    Function_Add("action_if_aligned", F_IfAligned, 2);
    Function_Add("action_if_variable", F_IfVariable, 3);
    Function_Add("action_execute_script", F_ExecuteScript, 6);
    Function_Add("action_inherited", F_ActionInherited, 0);
    // Score, lives and health.
    Function_Add("action_set_score", F_SetScore, 1);
    Function_Add("action_if_score", F_IfScore, 2);
    Function_Add("action_draw_score", F_DrawScore, 3);
    // Declared with 11 arguments although the handler reads none of them; the count describes the
    // call, not what the handler uses.
    Function_Add("action_highscore_show", F_HighscoreShow, 11);
    Function_Add("action_highscore_clear", F_HighscoreClear, 0);
    Function_Add("action_highscore", F_Nothing, 0);
    Function_Add("action_set_life", F_SetLife, 1);
    Function_Add("action_if_life", F_IfLife, 2);
    Function_Add("action_draw_life", F_DrawLife, 3);
    Function_Add("action_draw_life_images", F_DrawLifeImages, 3);
    Function_Add("action_set_health", F_SetHealth, 1);
    Function_Add("action_if_health", F_IfHealth, 2);
    Function_Add("action_draw_health", F_DrawHealth, 6);
    Function_Add("action_set_caption", F_SetCaption, 6);
    // Drawing.
    Function_Add("action_draw_sprite", F_DrawSprite, 4);
    Function_Add("action_draw_background", F_DrawBackground, 4);
    Function_Add("action_draw_variable", F_DrawVariable, 3);
    Function_Add("action_draw_text", F_DrawText, 3);
    Function_Add("action_draw_text_transformed", F_DrawTextTransformed, 6);
    Function_Add("action_draw_rectangle", F_DrawRectangle, 5);
    Function_Add("action_draw_gradient_hor", F_DrawGradientHor, 6);
    Function_Add("action_draw_gradient_vert", F_DrawGradientVert, 6);
    Function_Add("action_draw_ellipse", F_DrawEllipse, 5);
    Function_Add("action_draw_ellipse_gradient", F_DrawEllipseGradient, 6);
    Function_Add("action_draw_line", F_DrawLine, 4);
    Function_Add("action_draw_arrow", F_DrawArrow, 5);
    Function_Add("action_color", F_Colour, 1);
    Function_Add("action_colour", F_Colour, 1);
    Function_Add("action_font", F_Font, 2);
    Function_Add("action_fullscreen", F_Fullscreen, 1);
    Function_Add("action_snapshot", F_Snapshot, 1);
    Function_Add("action_effect", F_Effect, 6);
    Function_Add("action_draw_font", F_Nothing, 1);
    Function_Add("action_draw_font_old", F_Nothing, 6);
    Function_Add("action_fill_color", F_Nothing, 1);
    Function_Add("action_fill_colour", F_Nothing, 1);
    Function_Add("action_line_color", F_Nothing, 1);
    Function_Add("action_line_colour", F_Nothing, 1);
    // CD, cursor and web page.
    Function_Add("action_cd_play", F_CDPlay, 2);
    Function_Add("action_cd_stop", F_CDStop, 0);
    Function_Add("action_cd_pause", F_CDPause, 0);
    Function_Add("action_cd_resume", F_CDResume, 0);
    Function_Add("action_cd_present", F_CDPresent, 0);
    Function_Add("action_cd_playing", F_CDPlaying, 0);
    Function_Add("action_set_cursor", F_SetCursor, 2);
    Function_Add("action_webpage", F_Webpage, 1);
    // The particle actions register themselves separately, after the shared particle state was
    // reset at the top.
    InitActionParticleFunctions();
}
