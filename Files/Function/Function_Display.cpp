// Display and window functions: display modes and the display mouse, the
// drawing switches, the game window (caption, cursor, position, size,
// fullscreen) and saving the screen.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Pixels.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Swf.h"
#include "Graphics/Graphics_View.h"
#include "IO/IO_Input.h"
#include "Option/Option_Main.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Run/Run_Window.h"

#include <algorithm>
#include <cmath>

namespace
{

void SetFlag(SValue* r, bool on)
{
    Value_SetReal(r, on ? 1.0 : 0.0);
}

// ---- display ----

void F_DisplayGetWidth(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetDisplayWidth());
}
void F_DisplayGetHeight(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetDisplayHeight());
}
void F_DisplayGetColordepth(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetDisplayColourDepth());
}
void F_DisplayGetFrequency(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetDisplayFrequency());
}
void F_DisplayGetOrientation(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0); // a desktop display has no orientation to report
}
// A display-mode change answers 1 or 0 and resets the display either way.
void AfterModeChange(SValue* r, bool ok)
{
    SetFlag(r, ok);
    GR_D3D_Reset();
}
void F_DisplaySetSize(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The mode call is an argument of AfterModeChange, so it has finished before the graphics
    // reset there begins. The other display_set functions rely on the same order.
    AfterModeChange(r, Graphics::SetDisplaySize(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)));
}
void F_DisplaySetColordepth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    AfterModeChange(r, Graphics::SetDisplayColourDepth(Arg_Rounded(argc, args, 0)));
}
void F_DisplaySetFrequency(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    AfterModeChange(r, Graphics::SetDisplayFrequency(Arg_Rounded(argc, args, 0)));
}
void F_DisplaySetAll(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    AfterModeChange(r, Graphics::ChangeDisplayMode(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                                                   Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3)));
}
void F_DisplayTestAll(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Unlike display_set_all with the same four arguments, this just reports the answer and does
    // not reset the graphics.
    SetFlag(r, Graphics::TestDisplayMode(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                                         Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3)));
}
void F_DisplayReset(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The mask keeps the low eight bits of the level: 260 becomes 4 and -1 becomes 255. Both
    // settings are made before the reset is requested, so that the reset finds them in place.
    Graphics::SetMultisample(Arg_Truncated(argc, args, 0) & 0xFF);
    Graphics::SetVSync(Arg_Truncated(argc, args, 1) > 0);
    Window_RequestDisplayReset();
}
void F_DisplayMouseGetX(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetMouseDisplayX());
}
void F_DisplayMouseGetY(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Graphics::GetMouseDisplayY());
}
void F_DisplayMouseSet(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Graphics::SetMouseDisplayPosition(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}

// ---- drawing switches ----

// One real argument, or the message and false.
bool OneReal(int argc, const SValue* args)
{
    // The count is checked before the type, since the type check looks at argument 0. Callers set
    // their result to 0 first and leave their switch untouched when this returns false.
    if (argc != 1)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return false;
    }
    if (!Arg_IsNumber(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument type", false);
        return false;
    }
    return true;
}
void F_DrawEnableDrawevent(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (OneReal(argc, args)) g_RunState.drawingEnabled = Arg_Flag(argc, args, 0);
}
void F_DrawEnableSwfAa(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (OneReal(argc, args)) g_SwfAntiAlias = Arg_Flag(argc, args, 0);
}
void F_DrawSetSwfAaLevel(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!OneReal(argc, args)) return;
    const float level = Arg_Float(argc, args, 0);
    // Holds the level within 0 to 1: -0.2 becomes 0 and 1.5 becomes 1. NaN fails both comparisons,
    // so it needs its own test to end up as 0.
    g_SwfAntiAliasLevel = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : std::isnan(level) ? 0.0f : level;
}
void F_DrawGetSwfAaLevel(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // The result is already 0 at this point, so a call with arguments shows the message and
    // answers 0 whatever the level is.
    if (argc != 0)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return;
    }
    Value_SetReal(r, g_SwfAntiAliasLevel);
}

// ---- window ----

void F_Nothing(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    // Shared by the window functions that have no effect here. They stay registered so that
    // scripts naming them still run; as a getter it answers 0.
    Value_SetReal(r, 0.0);
}
void F_WindowGetVisible(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 1.0); // nothing in the program hides the window
}
void F_WindowSetFullscreen(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Window_SetFullscreen(Arg_Flag(argc, args, 0));
}
void F_WindowGetFullscreen(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetFlag(r, Window_GetFullscreen());
}
// window_set_caption (caption): a string's text; anything else gives the empty title.
void F_WindowSetCaption(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Window_SetCaption(Arg_Text(argc, args, 0));
}
void F_WindowGetCaption(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(r, Window_GetCaption());
}
void F_WindowSetCursor(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const int cursor = Arg_Rounded(argc, args, 0);
    Window_SetCursor(cursor);
    // The value -1 turns the cursor option off and any other value turns it on, so a later call
    // with a real cursor undoes an earlier -1.
    g_GameOptions.showCursor = cursor != -1;
}
void F_WindowGetCursor(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Window_GetCursor());
}
void F_WindowSetPosition(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Window_SetPosition(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
// window_set_size (w, h): a size below 1 is no size a window can take.
void F_WindowSetSize(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const int w = Arg_Rounded(argc, args, 0), h = Arg_Rounded(argc, args, 1);
    // Both sides are tested together, so a call with 640 and 0 changes neither the width nor the
    // height.
    if (w < 1 || h < 1) return;
    Window_SetSize(w, h);
}
void F_WindowCenter(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    Window_Center();
}
// The getter is a template argument because a registered function has a fixed signature with no
// room for extra data. Each window getter named in InitWindowFunctions thus gets its own function
// from this one body.
template <int (*Get)()> void F_WindowGet(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Get());
}
void F_WindowMouseSet(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Window_SetMousePosition(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
void F_WindowViewsMouseGetX(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Views_MouseX(0));
}
void F_WindowViewsMouseGetY(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Views_MouseY(0));
}

// ---- window colour and rectangle, the mouse through the window and views, pixels ----

void F_WindowSetColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The rounded value passes through a signed integer before the cast, so -1 arrives as
    // 0xFFFFFFFF.
    Window_SetColour(static_cast<uint32_t>(Arg_Rounded(argc, args, 0)));
}
void F_WindowGetColour(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    // A double holds each 32-bit unsigned value exactly, so the colour reaches the script without
    // loss and never negative.
    Value_SetReal(r, static_cast<double>(Window_GetColour()));
}
// window_set_rectangle (x, y, w, h): moves, then sizes (a size below 1 is
// none a window can take), and marks the window changed: the next display
// reset gives it the size and leaves it where it was put.
void F_WindowSetRectangle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const int w = Arg_Rounded(argc, args, 2), h = Arg_Rounded(argc, args, 3);
    Window_SetPosition(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
    // A bad size drops the sizing alone: with 10, 20, 0, 480 the window still moves to (10, 20),
    // and the reset below is still requested.
    if (w >= 1 && h >= 1) Window_SetSize(w, h);
    // Set before the reset is requested, so the flag is already in place when the reset is carried
    // out.
    g_DisplayState.keepPosition = true;
    Window_RequestDisplayReset();
}
void F_WindowMouseGetX(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, IO_GetMouseX(0));
}
void F_WindowMouseGetY(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, IO_GetMouseY(0));
}
// Device 0's mouse in the room through drawn port `view`; 0 when that port
// maps nothing.
void ViewMouse(SValue* r, int argc, const SValue* args, bool wantY)
{
    int left, top, right, bottom;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    // These zeros are the answer when the conversion below maps nothing and leaves them untouched,
    // so they must be set before it.
    int x = 0, y = 0;
    // The mouse is measured from the corner of the display rectangle, not of the window, so that
    // bars around the picture do not shift it: with left at 80, a mouse x of 500 is passed on as
    // 420.
    View_WindowToRoom(Arg_Rounded(argc, args, 0), IO_GetMouseX(0) - left, IO_GetMouseY(0) - top, &x, &y);
    Value_SetReal(r, wantY ? y : x);
}
void F_WindowViewMouseGetX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    ViewMouse(r, argc, args, false);
}
void F_WindowViewMouseGetY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    ViewMouse(r, argc, args, true);
}
// True while reads come from the application surface and no other surface
// is the target: the room's picture there is what a read should find.
bool ReadsRoomPicture()
{
    const AppSurfaceState& a = g_AppSurface;
    // The surface must still exist, not just be marked in use. Without that check, a stale id
    // equal to the current target would pass the comparison below.
    if (!a.inUse || !GR_Surface_Exists((int)a.surfaceId)) return false;
    const int target = GR_Surface_GetTarget(0);
    // A target of -1, with no surface chosen, counts as the application surface too.
    return target == -1 || target == (int)a.surfaceId;
}

// The view a read of room point (x, y) goes through: the view being drawn;
// outside a view's drawing (steps, the GUI layer, pre- and post-drawing) the
// lowest-numbered view drawn onto the application surface in the picture
// there whose room rectangle holds the point; -1 when none does.
int ReadView(float x, float y)
{
    // A view that is being drawn is used even when its rectangle does not hold the point; the
    // search below is for reads made outside any view's drawing.
    if (g_RoomDraw.drawingView >= 0) return g_RoomDraw.drawingView;
    // Going upwards from 0 and returning at the first match is what gives the lowest number
    // priority where views overlap.
    for (int i = 0; i < 8; ++i)
    {
        // Skips ports with no record or not active, those drawn to a surface of their own (an id
        // other than -1), and those with no width or height, which show no point of the room.
        const DrawnPort* p = View_GetPort(i);
        if (p == nullptr || !p->active || p->surfaceId != -1 || p->portW == 0.0f || p->portH == 0.0f)
            continue;
        // Taking the smaller and larger edge lets a view have a negative size: viewX 100 with
        // viewW -40 covers 60 to 100.
        const float left = std::min(p->viewX, p->viewX + p->viewW),
                    right = std::max(p->viewX, p->viewX + p->viewW);
        const float top = std::min(p->viewY, p->viewY + p->viewH),
                    bottom = std::max(p->viewY, p->viewY + p->viewH);
        // Left and top edges belong to the view, right and bottom ones do not. With one view over
        // 0 to 320 and the next over 320 to 640, x = 320 belongs to the second alone.
        if (left <= x && x < right && top <= y && y < bottom) return i;
    }
    return -1;
}

// The colour drawn at room position (x, y): red in the low byte, then green,
// blue and alpha. From the application surface, the pixel that shows the
// point through the view it is read through (or the room stretched over it
// when the room has no views); otherwise the pixel at the point's place in
// that view's port. 0 where no view shows the point.
double PixelAt(int argc, const SValue* args)
{
    // Works in up to three steps: choose the view, try to find the point on the application
    // surface, and otherwise convert it through the port and read the current target.
    const float roomX = Arg_Float(argc, args, 0), roomY = Arg_Float(argc, args, 1);
    int x = 0, y = 0;
    const CRoom* room = Run_Room;
    // The room pointer can be null, and then neither the stretched case nor the view search
    // applies. The later uses of room->m_width and m_height depend on this flag having tested the
    // pointer.
    const bool stretched = room != nullptr && !room->m_enableViews;
    // Stands only when there is no room or its views are off; with views on, ReadView replaces it.
    int view = g_RunState.currentView;
    if (room != nullptr && room->m_enableViews)
    {
        view = ReadView(roomX, roomY);
        if (view < 0) return 0.0;
    }
    // The conversion runs only if the room picture is the one being read. If it fails, control
    // falls through to the port conversion, which starts again from the room position. The sizes
    // are passed as 0 unless the room is to be stretched over the surface.
    if (ReadsRoomPicture() && View_RoomToAppSurface(view, roomX, roomY, stretched ? room->m_width : 0,
                                                    stretched ? room->m_height : 0, &x, &y))
    {
        const int w = g_AppSurface.portWidth, h = g_AppSurface.portHeight;
        // The point may map outside the picture, as when the current view does not hold it; such a
        // read answers 0 and never reaches the pixel call.
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0;
        // Going through an unsigned type keeps a pixel with high alpha positive: 0xFF0000FF
        // becomes 4278190335, not a negative number.
        return static_cast<double>(static_cast<uint32_t>(GR_GetPixelWithin(w, h, x, y)));
    }
    View_RoomToPort(view, roomX, roomY, &x, &y);
    return static_cast<double>(static_cast<uint32_t>(GR_GetPixel(x, y)));
}
void F_DrawGetpixelExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, PixelAt(argc, args));
}
void F_DrawGetpixel(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Drops the alpha byte that draw_getpixel_ext keeps, so 0xFF0000FF comes back as 255. The trip
    // through double loses nothing, as 32 bits fit in it exactly.
    Value_SetReal(r, static_cast<double>(static_cast<uint32_t>(PixelAt(argc, args)) & 0xFFFFFFu));
}

// ---- saving the screen ----

const char* ScreenFileName(int argc, const SValue* args)
{
    // Treats a missing text and an empty one alike. The message is shown here, so a caller that
    // gets null has just to return.
    const char* name = Arg_Text(argc, args, 0);
    if (name == nullptr || name[0] == '\0')
    {
        Error_ShowRuntime("Trying to save screen to empty image file name.", false);
        return nullptr;
    }
    return name;
}

void F_ScreenSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const char* name = ScreenFileName(argc, args);
    if (name == nullptr) return;
    Pixels_SaveScreen(name, 0, 0, DeviceState.clientWidth, DeviceState.clientHeight);
}

// Saves a rectangle of the client area after cutting it to the part that lies inside. A rectangle
// wholly outside saves nothing and shows no message.
void F_ScreenSavePart(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const char* name = ScreenFileName(argc, args);
    if (name == nullptr) return;
    const int W = DeviceState.clientWidth, H = DeviceState.clientHeight;
    // Held in 64 bits so that the sums below cannot overflow, for instance x = 2147483647 with a
    // width of 10.
    int64_t x = Arg_Rounded(argc, args, 1), y = Arg_Rounded(argc, args, 2);
    int64_t w = Arg_Rounded(argc, args, 3), h = Arg_Rounded(argc, args, 4);
    if (x < 0)
    {
        // The part left of the edge comes off the width before x is set to 0, as the amount is
        // lost afterwards: x = -10 with w = 50 leaves x = 0 and w = 40.
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        y = 0;
    }
    // With a client width of 640, x = 600 and w = 100 are cut to w = 40. An x of 700 gives w =
    // -60, which the test below rejects.
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    if (w <= 0 || h <= 0) return;
    // After the cuts each value lies between 0 and the client size, so narrowing back to int loses
    // nothing.
    Pixels_SaveScreen(name, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}
} // namespace

void InitDisplayFunctions()
{
    Function_Add("display_get_width", F_DisplayGetWidth, 0);
    Function_Add("display_get_height", F_DisplayGetHeight, 0);
    Function_Add("display_get_colordepth", F_DisplayGetColordepth, 0);
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0);
    Function_Add("display_get_orientation", F_DisplayGetOrientation, 0);
    Function_Add("display_set_size", F_DisplaySetSize, 2);
    Function_Add("display_set_colordepth", F_DisplaySetColordepth, 1);
    Function_Add("display_set_frequency", F_DisplaySetFrequency, 1);
    Function_Add("display_set_all", F_DisplaySetAll, 4);
    Function_Add("display_test_all", F_DisplayTestAll, 4);
    Function_Add("display_reset", F_DisplayReset, 2);
    Function_Add("display_mouse_get_x", F_DisplayMouseGetX, 0);
    Function_Add("display_mouse_get_y", F_DisplayMouseGetY, 0);
    Function_Add("display_mouse_set", F_DisplayMouseSet, 2);
    Function_Add("draw_enable_drawevent", F_DrawEnableDrawevent, 1);
}

void InitWindowFunctions()
{
    // The setters and getters bound to F_Nothing, here and further down, keep no state: what a
    // script sets through one cannot be read back through its partner.
    Function_Add("window_set_visible", F_Nothing, 1);
    Function_Add("window_get_visible", F_WindowGetVisible, 0);
    Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1);
    Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0);
    Function_Add("window_set_showborder", F_Nothing, 1);
    Function_Add("window_get_showborder", F_Nothing, 0);
    Function_Add("window_set_showicons", F_Nothing, 1);
    Function_Add("window_get_showicons", F_Nothing, 0);
    Function_Add("window_set_stayontop", F_Nothing, 1);
    Function_Add("window_get_stayontop", F_Nothing, 0);
    Function_Add("window_set_sizeable", F_Nothing, 1);
    Function_Add("window_get_sizeable", F_Nothing, 0);
    Function_Add("window_set_caption", F_WindowSetCaption, 1);
    Function_Add("window_get_caption", F_WindowGetCaption, 0);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0);
    // Both spellings share one function, so a change to it reaches scripts that use either.
    Function_Add("window_set_colour", F_WindowSetColour, 1);
    Function_Add("window_set_color", F_WindowSetColour, 1);
    Function_Add("window_get_colour", F_WindowGetColour, 0);
    Function_Add("window_get_color", F_WindowGetColour, 0);
    Function_Add("window_set_position", F_WindowSetPosition, 2);
    Function_Add("window_set_size", F_WindowSetSize, 2);
    Function_Add("window_set_rectangle", F_WindowSetRectangle, 4);
    Function_Add("window_center", F_WindowCenter, 0);
    Function_Add("window_default", F_Nothing, 0);
    Function_Add("window_get_x", F_WindowGet<Window_GetX>, 0);
    Function_Add("window_get_y", F_WindowGet<Window_GetY>, 0);
    Function_Add("window_get_width", F_WindowGet<Window_GetWidth>, 0);
    Function_Add("window_get_height", F_WindowGet<Window_GetHeight>, 0);
    Function_Add("window_mouse_get_x", F_WindowMouseGetX, 0);
    Function_Add("window_mouse_get_y", F_WindowMouseGetY, 0);
    Function_Add("window_mouse_set", F_WindowMouseSet, 2);
    Function_Add("window_view_mouse_get_x", F_WindowViewMouseGetX, 1);
    Function_Add("window_view_mouse_get_y", F_WindowViewMouseGetY, 1);
    Function_Add("window_view_mouse_set", F_Nothing, 3);
    Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0);
    Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0);
    Function_Add("window_views_mouse_set", F_Nothing, 2);
}

void InitScreenSaveFunctions()
{
    Function_Add("screen_save", F_ScreenSave, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5);
    // Both names read through PixelAt, so a change there affects them together; they differ in
    // whether alpha is kept.
    Function_Add("draw_getpixel", F_DrawGetpixel, 2);
    Function_Add("draw_getpixel_ext", F_DrawGetpixelExt, 2);
}

void InitSwfFunctions()
{
    Function_Add("draw_enable_swf_aa", F_DrawEnableSwfAa, 1);
    Function_Add("draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1);
    Function_Add("draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0);
}
