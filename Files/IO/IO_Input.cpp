/*
 * Gathers keyboard, mouse and touch input in two copies: the window's handlers write the pending
 * side, and the step and script queries read the current side. IO_Update clears the current
 * pressed, released and wheel flags, then either loads a recorded frame or merges the pending
 * side, polls the gamepads and adds the virtual keys, and last records the result. Held flags, key
 * codes and text carry over between merges, while pressed and released flags last one step. After
 * the first merge, a keyboard or device 0 change made to the current side alone is overwritten by
 * the next one.
 */
#include "IO/IO_Input.h"
#include "IO/IO_Gamepad.h"
#include "Code/Code_Error.h"
#include "Run/Run_Step.h"
#include "Host/Window/Window.h"

#include <cstring>
#include <initializer_list>
#include <utility>

TouchPoint g_TouchPending[IO_TOUCH_POINTS];
TouchPoint g_TouchCurrent[IO_TOUCH_POINTS];

namespace
{
// One side of the keyboard and mouse state. The current side holds all ten
// mouse devices; the pending side uses device 0 only.
struct KeyboardState
{
    uint8_t held[IO_KEY_COUNT];
    uint8_t pressed[IO_KEY_COUNT];
    uint8_t released[IO_KEY_COUNT];
    int32_t key;     // keyboard_key
    int32_t lastKey; // keyboard_lastkey
    uint16_t lastChar;
    uint16_t text[IO_STRING_UNITS]; // keyboard_string, terminated
};
struct MouseState
{
    int32_t button;
    int32_t lastButton;
    uint8_t down[3], pressed[3], released[3];
    uint8_t wheelUp, wheelDown;
    int32_t x, y;
};

KeyboardState g_key, g_pendingKey;
MouseState g_mouse[IO_MOUSE_DEVICES], g_pendingMouse;
// Index of the terminator in g_pendingKey.text; code that changes that text must change this too,
// or IO_OnChar appends in the wrong place.
int32_t g_pendingLength = 0; // units in the pending keyboard_string
int32_t g_keyMap[IO_KEY_COUNT];
int32_t g_cursorScreenX = 0, g_cursorScreenY = 0;
bool g_merged = false; // a merge has run since IO_Init

inline bool KeyOk(int key)
{
    return static_cast<unsigned>(key) < IO_KEY_COUNT;
}
inline bool DeviceOk(int device)
{
    return static_cast<unsigned>(device) < IO_MOUSE_DEVICES;
}
inline bool ButtonOk(int button)
{
    return button >= 1 && button <= 3;
}

int Mapped(int code)
{
    return KeyOk(code) ? g_keyMap[code] : code;
}

int UnitLength(const uint16_t* s)
{
    int n = 0;
    while (n < IO_STRING_UNITS - 1 && s[n] != 0)
        ++n;
    return n;
}

void ClearMouse(MouseState& m)
{
    m.button = m.lastButton = 0;
    std::memset(m.down, 0, sizeof m.down);
    std::memset(m.pressed, 0, sizeof m.pressed);
    std::memset(m.released, 0, sizeof m.released);
    m.wheelUp = m.wheelDown = 0;
}

void SetTouchSlot0(int32_t state, int x, int y)
{
    g_TouchPending[0].state = state;
    g_TouchPending[0].x = x;
    g_TouchPending[0].y = y;
    g_TouchPending[0].field5 = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Start, end and the merge

bool IO_Init()
{
    std::memset(g_TouchCurrent, 0, sizeof g_TouchCurrent);
    IO_Clear();
    IO_ResetKeyMap();
    g_merged = false;
    Step_JoystickPass = IO_JoystickPass;
    const bool opened = IO_OpenRecordFile();
    if (!IO_VirtualKeys_Allocated()) IO_VirtualKey_DeleteAll(); // makes the table
    return opened;
}

void IO_Finish()
{
    Gamepad_Free();
    IO_CloseRecordFile();
    IO_VirtualKeys_Free();
}

void IO_CopyPendingTouchPoints()
{
    std::memcpy(g_TouchCurrent, g_TouchPending, sizeof g_TouchCurrent);
}

void IO_ClearPendingTouchPoints()
{
    std::memset(g_TouchPending, 0, sizeof g_TouchPending);
}

void IO_Update()
{
    // These flags must go before either branch: a playback past its last frame writes nothing, and
    // an old press would otherwise repeat each step.
    std::memset(g_key.pressed, 0, sizeof g_key.pressed);
    std::memset(g_key.released, 0, sizeof g_key.released);
    for (MouseState& m : g_mouse)
    {
        std::memset(m.pressed, 0, sizeof m.pressed);
        std::memset(m.released, 0, sizeof m.released);
        m.wheelUp = m.wheelDown = 0;
    }
    if (IO_IsPlayingBack())
        IO_PlaybackFrame();
    else
    {
        // The merge comes first because it copies the held flags and mouse buttons over the
        // current ones; a virtual key's flags set before it would be lost.
        IO_MergePending();
        Gamepad_Poll();
        IO_ProcessVirtualKeys();
    }
    // Recording comes last so that the frame includes what the virtual keys did, and playback
    // needs no virtual-key pass of its own.
    if (IO_IsRecording()) IO_RecordFrame();
}

void IO_MergePending()
{
    if (!g_merged)
    {
        // Values set before the first step survive it.
        g_merged = true;
        // The copy runs from current to pending this once, so a value such as the key from
        // IO_SetCurrentKey is not overwritten below. It also replaces what the handlers had
        // gathered until then.
        g_pendingKey = g_key;
        g_pendingLength = UnitLength(g_pendingKey.text);
        g_pendingMouse = g_mouse[0];
    }
    host::Mouse_GetScreenPosition(&g_cursorScreenX, &g_cursorScreenY);

    MouseState& m = g_mouse[0];
    const MouseState& p = g_pendingMouse;
    m.x = p.x;
    m.y = p.y;
    g_TouchPending[0].x = p.x;
    g_TouchPending[0].y = p.y;
    g_TouchPending[0].field5 = 0;

    g_key.lastChar = g_pendingKey.lastChar;
    std::memcpy(g_key.text, g_pendingKey.text, sizeof g_key.text);
    g_key.key = g_pendingKey.key;
    g_key.lastKey = g_pendingKey.lastKey;
    // Held is copied, not ORed, so a key let go since the last step goes up, and a virtual key has
    // to drive its flag anew each step.
    std::memcpy(g_key.held, g_pendingKey.held, sizeof g_key.held);
    for (int k = 0; k < IO_KEY_COUNT; ++k)
    {
        g_key.pressed[k] |= g_pendingKey.pressed[k];
        g_key.released[k] |= g_pendingKey.released[k];
    }

    m.button = p.button;
    m.lastButton = p.lastButton;
    m.wheelUp = p.wheelUp;
    m.wheelDown = p.wheelDown;
    std::memcpy(m.down, p.down, sizeof m.down);
    for (int b = 0; b < 3; ++b)
    {
        m.pressed[b] |= p.pressed[b];
        m.released[b] |= p.released[b];
    }

    // Pending marks are dropped once handed over, so each is seen in one step. Held flags, codes
    // and text stay, because they describe a lasting state.
    std::memset(g_pendingKey.pressed, 0, sizeof g_pendingKey.pressed);
    std::memset(g_pendingKey.released, 0, sizeof g_pendingKey.released);
    g_pendingMouse.wheelUp = g_pendingMouse.wheelDown = 0;
    std::memset(g_pendingMouse.pressed, 0, sizeof g_pendingMouse.pressed);
    std::memset(g_pendingMouse.released, 0, sizeof g_pendingMouse.released);
}

// ---------------------------------------------------------------------------
// Pending side

void IO_OnKeyDown(int code, bool repeat)
{
    int k = Mapped(code);
    if (!KeyOk(k)) return;
    g_pendingKey.lastKey = k;
    g_pendingKey.key = k;
    // Down twice without an up between gives one press, and auto-repeat gives none. A press and
    // release between two steps leaves pressed and released both 1 with held 0.
    if (!g_pendingKey.held[k] && !repeat) g_pendingKey.pressed[k] = 1;
    g_pendingKey.held[k] = 1;
}

void IO_OnKeyUp(int code)
{
    int k = Mapped(code);
    if (!KeyOk(k)) return;
    // Releasing an older key leaves the newest one current: with 65 down and then 66, letting 65
    // go keeps key at 66.
    if (k == g_pendingKey.key) g_pendingKey.key = 0;
    g_pendingKey.held[k] = 0;
    g_pendingKey.released[k] = 1;
}

void IO_OnChar(uint16_t c)
{
    g_pendingKey.lastChar = c;
    uint16_t* s = g_pendingKey.text;
    // A full text restarts from its last unit: at 1023 units that unit moves to the front and an
    // ordinary new character follows, giving a length of 2. This keeps the writes below inside the
    // array.
    if (g_pendingLength >= 1023)
    {
        s[0] = s[g_pendingLength - 1];
        s[1] = 0;
        g_pendingLength = 1;
    }
    if (c == 8)
    {
        if (g_pendingLength > 0) s[--g_pendingLength] = 0;
        return;
    }
    if (c < 32) return;
    s[g_pendingLength++] = c;
    s[g_pendingLength] = 0;
}

void IO_OnMouseDown(int b, int x, int y)
{
    if (!ButtonOk(b)) return;
    MouseState& p = g_pendingMouse;
    p.lastButton = b;
    p.button = b;
    if (!p.down[b - 1]) p.pressed[b - 1] = 1;
    p.down[b - 1] = 1;
    // The left button acts as touch point 0: bit 31 marks it as touching until IO_OnMouseUp writes
    // state 0.
    if (b == 1) SetTouchSlot0(static_cast<int32_t>(0x80000003u), x, y);
}

void IO_OnMouseUp(int b, int x, int y)
{
    if (!ButtonOk(b)) return;
    MouseState& p = g_pendingMouse;
    p.button = 0;
    p.down[b - 1] = 0;
    // A press and release between two steps reports only the release.
    p.pressed[b - 1] = 0;
    p.released[b - 1] = 1;
    if (b == 1) SetTouchSlot0(0, x, y);
}

void IO_OnMouseMove(int x, int y)
{
    g_pendingMouse.x = x;
    g_pendingMouse.y = y;
}

void IO_OnWheelUp(bool* handled)
{
    g_pendingMouse.wheelUp = 1;
    if (handled) *handled = true;
}

void IO_OnWheelDown(bool* handled)
{
    g_pendingMouse.wheelDown = 1;
    if (handled) *handled = true;
}

// ---------------------------------------------------------------------------
// Keyboard

bool IO_Key_Down(int key)
{
    return KeyOk(key) && g_key.held[key];
}
bool IO_Key_Pressed(int key)
{
    return KeyOk(key) && g_key.pressed[key];
}
bool IO_Key_Released(int key)
{
    return KeyOk(key) && g_key.released[key];
}

void IO_Key_Clear(int key)
{
    if (!KeyOk(key)) return;
    // Clearing the current side alone would not last, as the next merge would copy the held flag
    // back from the pending side.
    for (KeyboardState* s : {&g_key, &g_pendingKey})
        s->held[key] = s->pressed[key] = s->released[key] = 0;
}

void IO_ClearKeyboard()
{
    for (KeyboardState* s : {&g_key, &g_pendingKey})
    {
        std::memset(s->held, 0, sizeof s->held);
        std::memset(s->pressed, 0, sizeof s->pressed);
        std::memset(s->released, 0, sizeof s->released);
        s->key = s->lastKey = 0;
        s->lastChar = 0;
    }
}

int IO_GetCurrentKey()
{
    return g_key.key;
}

void IO_SetCurrentKey(int key)
{
    // Written to the current side alone, so after the first merge it lasts until the next one
    // brings the pending key back.
    if (KeyOk(key)) g_key.key = key;
}

int IO_GetLastKey()
{
    return g_key.lastKey;
}

void IO_SetLastKey(int key)
{
    g_key.lastKey = key;
    g_pendingKey.lastKey = key;
    // The next merge then makes the current key 0 unless a key goes down before it.
    g_pendingKey.key = 0;
}

uint16_t IO_GetLastChar()
{
    return g_key.lastChar;
}

void IO_SetLastChar(int value)
{
    // The low byte is sign-extended to 16 bits: 65 gives 0x0041, while 233 is -23 as a signed byte
    // and gives 0xFFE9.
    uint16_t c = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(value & 0xFF)));
    g_key.lastChar = c;
    g_pendingKey.lastChar = c;
}

const char* IO_GetKeyboardString()
{
    // Three bytes per unit covers every unit, and four per surrogate pair.
    static char s_text[(IO_STRING_UNITS - 1) * 3 + 1];
    char* o = s_text;
    const uint16_t* s = g_key.text;
    for (int i = 0; i < IO_STRING_UNITS - 1 && s[i] != 0; ++i)
    {
        uint32_t c = s[i];
        // A high and a low surrogate join into one character: 0xD83D and 0xDE00 give 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, written as four bytes. An unpaired surrogate falls through to
        // the three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < IO_STRING_UNITS - 1 && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80)
            *o++ = static_cast<char>(c);
        else if (c < 0x800)
        {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *o = 0;
    return s_text;
}

void IO_SetKeyboardString(const char* utf8)
{
    // At most 1,024 units are kept (a character beyond the BMP takes two and
    // is never split), and the pending length counts what was kept.
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*p)
    {
        uint32_t c = *p++;
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : 0;
        // The mask drops the length bits of the lead byte. The loop stops at the first byte that
        // is no continuation, so a cut-off sequence never reads past the terminator. For E2 82 AC,
        // c goes 0x2, 0x82, 0x20AC.
        if (extra) c &= 0x3Fu >> extra;
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i)
            c = (c << 6) | (*p++ & 0x3F);
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c >= 0x10000)
        {
            if (n + 2 > IO_STRING_UNITS - 1) break;
            c -= 0x10000;
            g_key.text[n++] = static_cast<uint16_t>(0xD800 + (c >> 10));
            g_key.text[n++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            if (n + 1 > IO_STRING_UNITS - 1) break;
            g_key.text[n++] = static_cast<uint16_t>(c);
        }
    }
    g_key.text[n] = 0;
    // Both sides get the text; the next merge would otherwise restore the old one.
    std::memcpy(g_pendingKey.text, g_key.text, sizeof g_key.text);
    g_pendingLength = n;
}

void IO_ClearKeyboardString()
{
    g_key.text[0] = 0;
    g_pendingKey.text[0] = 0;
    g_pendingLength = 0;
}

int IO_GetKeyMap(int key)
{
    return KeyOk(key) ? g_keyMap[key] : key;
}

void IO_SetKeyMap(int key, int code)
{
    // The code is not checked: one outside 0..255 makes the handlers drop the key. The map applies
    // as events arrive, so flags already set keep their old code.
    if (KeyOk(key)) g_keyMap[key] = code;
}

void IO_ResetKeyMap()
{
    for (int k = 0; k < IO_KEY_COUNT; ++k)
        g_keyMap[k] = k;
}

// ---------------------------------------------------------------------------
// Mouse

int IO_GetMouseButton(int device)
{
    return DeviceOk(device) ? g_mouse[device].button : 0;
}
int IO_GetLastButton(int device)
{
    return DeviceOk(device) ? g_mouse[device].lastButton : 0;
}

void IO_SetMouseButton(int button, int device)
{
    // Sets the current side alone, so for device 0 the next merge brings back the window's button;
    // the merge leaves the other devices alone. Button 0 is refused here, though IO_SetLastButton
    // takes it.
    if (ButtonOk(button) && DeviceOk(device)) g_mouse[device].button = button;
}

// 0 is "no button yet" (mouse_wait starts from it).
void IO_SetLastButton(int button, int device)
{
    if ((button == 0 || ButtonOk(button)) && DeviceOk(device)) g_mouse[device].lastButton = button;
}

bool IO_Button_Down(int b, int d)
{
    return ButtonOk(b) && DeviceOk(d) && g_mouse[d].down[b - 1];
}
bool IO_Button_Pressed(int b, int d)
{
    return ButtonOk(b) && DeviceOk(d) && g_mouse[d].pressed[b - 1];
}
bool IO_Button_Released(int b, int d)
{
    return ButtonOk(b) && DeviceOk(d) && g_mouse[d].released[b - 1];
}
bool IO_WheelUp(int d)
{
    return DeviceOk(d) && g_mouse[d].wheelUp;
}
bool IO_WheelDown(int d)
{
    return DeviceOk(d) && g_mouse[d].wheelDown;
}
int IO_GetMouseX(int d)
{
    return DeviceOk(d) ? g_mouse[d].x : 0;
}
int IO_GetMouseY(int d)
{
    return DeviceOk(d) ? g_mouse[d].y : 0;
}

void IO_Button_Clear(int b, int d)
{
    if (!ButtonOk(b) || !DeviceOk(d)) return;
    g_mouse[d].down[b - 1] = g_mouse[d].pressed[b - 1] = g_mouse[d].released[b - 1] = 0;
    // Device 0 has a pending side, which must be cleared too or the next merge restores the
    // button.
    if (d == 0)
        g_pendingMouse.down[b - 1] = g_pendingMouse.pressed[b - 1] = g_pendingMouse.released[b - 1] = 0;
}

void IO_ClearMouseDevice(int d)
{
    if (!DeviceOk(d)) return;
    ClearMouse(g_mouse[d]);
    if (d == 0) ClearMouse(g_pendingMouse);
}

void IO_Clear()
{
    IO_ClearKeyboardString();
    IO_ClearKeyboard();
    // Devices 1..9, the mouse position, the key map and the touch points stay as they are.
    IO_ClearMouseDevice(0);
}

// ---------------------------------------------------------------------------
// What the record file holds: the current state, field by field.

void IO_Detail::DriveVirtualKey(int key, int button, bool pressed, bool held, bool released)
{
    if (key != 0)
    {
        if (!KeyOk(key)) return; // a loaded record may hold any number
        // ORing can raise a flag but never lower it, so an idle virtual key does not release a
        // real key that is down.
        g_key.pressed[key] |= pressed;
        g_key.held[key] |= held;
        g_key.released[key] |= released;
    }
    else if (ButtonOk(button))
    {
        MouseState& m = g_mouse[0];
        m.pressed[button - 1] |= pressed;
        m.down[button - 1] |= held;
        m.released[button - 1] |= released;
    }
}

void IO_Detail::VisitFrame(bool write, uint8_t* f)
{
    size_t at = 0;
    // The same calls serve both directions, so reading and writing cannot drift apart. Their order
    // is the file's layout: moving or resizing one makes existing recordings play back wrongly,
    // and FrameFlagsValid has to follow.
    auto field = [&](void* p, size_t n)
    {
        if (write)
            std::memcpy(f + at, p, n);
        else
            std::memcpy(p, f + at, n);
        at += n;
    };
    // Every field is stored little-endian, as the machine holds it.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    field(&g_key.lastChar, 2);
    field(g_key.text, sizeof g_key.text);
    field(&g_key.lastKey, 4);
    field(&g_key.key, 4);
    field(g_key.held, 256);
    field(g_key.released, 256);
    field(g_key.pressed, 256);
    for (MouseState& m : g_mouse)
        field(&m.lastButton, 4);
    for (MouseState& m : g_mouse)
        field(&m.button, 4);
    for (MouseState& m : g_mouse)
        field(m.down, 3);
    for (MouseState& m : g_mouse)
        field(m.released, 3);
    for (MouseState& m : g_mouse)
        field(m.pressed, 3);
    for (MouseState& m : g_mouse)
        field(&m.wheelUp, 1);
    for (MouseState& m : g_mouse)
        field(&m.wheelDown, 1);
    field(&g_cursorScreenX, 4);
    field(&g_cursorScreenY, 4);
    field(&g_mouse[0].x, 4);
    field(&g_mouse[0].y, 4);
    if (!write) g_key.text[IO_STRING_UNITS - 1] = 0; // a recorded text may lack its terminator
}

bool IO_Detail::FrameFlagsValid(const uint8_t* f)
{
    // VisitFrame's order: the character, the text and two key codes, then the
    // three key tables; two codes per mouse device, then its flags.
    constexpr size_t keys = 2 + 2 * IO_STRING_UNITS + 4 + 4;
    // With the constants filled in, the key tables take bytes 2060 to 2827, the button codes 2828
    // to 2907 and the mouse flags 2908 to 3017; four 4-byte positions complete the 3034.
    constexpr size_t keysEnd = keys + 3 * IO_KEY_COUNT;
    constexpr size_t mouse = keysEnd + 2 * 4 * IO_MOUSE_DEVICES;
    constexpr size_t mouseEnd = mouse + (3 * 3 + 2) * IO_MOUSE_DEVICES;
    static_assert(mouseEnd + 4 * 4 == IO_RECORD_FRAME_SIZE, "the flags' place in a frame");
    // The button codes between the two ranges are skipped, as they may exceed 1.
    for (const auto& [from, to] : {std::pair{keys, keysEnd}, std::pair{mouse, mouseEnd}})
        for (size_t i = from; i < to; ++i)
            if (f[i] > 1) return false;
    return true;
}
