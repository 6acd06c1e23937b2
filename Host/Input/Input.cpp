/*
 * Reads game controllers and plain joysticks through SDL and converts their values to the pad and
 * joystick structures. Input_Init must succeed first; until then no device is opened and the reads
 * return false. Pads live in slots that Pads_Refresh fills and empties, while the two joysticks
 * are opened on demand by the call that reads them. Input_Update makes SDL fetch fresh device
 * values, which the read functions then pick up. Input_Shutdown closes the handles of both kinds.
 */
#include "Host/Input/Input.h"

#include <SDL.h>

namespace host
{
namespace
{
bool g_up = false;
SDL_GameController* g_pads[kPadSlots] = {};
SDL_Joystick* g_joysticks[2] = {};

// Guards the pad calls: the slot is in range, holds an open controller, and that controller is
// still plugged in. A pad pulled out since the last Pads_Refresh fails here although its slot is
// still taken.
bool PadAnswers(int slot)
{
    return slot >= 0 && slot < kPadSlots && g_pads[slot] != nullptr &&
           SDL_GameControllerGetAttached(g_pads[slot]);
}

// Negating -32768 gives 32768, which does not fit 16 bits, so it becomes 32767.
int16_t Negate(int16_t v)
{
    return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v);
}

// Scales 0..32767 to 0..255, rounding down: 16384 * 255 / 32767 gives 127, and 32767 gives 255.
// The product is computed as int, so it does not overflow.
uint8_t Trigger(int16_t v)
{
    return v <= 0 ? 0 : static_cast<uint8_t>(v * 255 / 32767);
}
} // namespace

// Repeated calls are not counted: one Input_Shutdown undoes them all.
bool Input_Init()
{
    if (g_up) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    g_up = true;
    return true;
}

bool Input_Available()
{
    return g_up;
}

void Input_Shutdown()
{
    if (!g_up) return;
    // Handles must be closed while the subsystem is still running, and set to null so that a later
    // Input_Init starts with empty slots.
    for (SDL_GameController*& p : g_pads)
        if (p)
        {
            SDL_GameControllerClose(p);
            p = nullptr;
        }
    for (SDL_Joystick*& j : g_joysticks)
        if (j)
        {
            SDL_JoystickClose(j);
            j = nullptr;
        }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_up = false;
}

void Input_Update()
{
    if (g_up) SDL_GameControllerUpdate();
}

void Pads_Refresh()
{
    if (!g_up) return;
    // Unplugged pads go first, so their slots are free for the newcomers found below.
    for (SDL_GameController*& p : g_pads)
        if (p && !SDL_GameControllerGetAttached(p))
        {
            SDL_GameControllerClose(p);
            p = nullptr;
        }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        if (!SDL_IsGameController(i)) continue;
        // The index i can shift when devices come and go, but the instance id stays with a device
        // while it is connected. Comparing ids keeps an open pad in its slot and prevents opening
        // it twice.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool held = false;
        int free = -1;
        for (int s = 0; s < kPadSlots; ++s)
        {
            if (g_pads[s] == nullptr)
            {
                if (free < 0) free = s;
            }
            else if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g_pads[s])) == id)
                held = true;
        }
        if (held) continue;
        // The slots are full, so no later device could be placed either.
        if (free < 0) break;
        // If opening fails the slot stays null and the next new device may take it.
        g_pads[free] = SDL_GameControllerOpen(i);
    }
}

bool Pad_GetState(int slot, PadState* out)
{
    *out = PadState{};
    if (!PadAnswers(slot)) return false;
    SDL_GameController* p = g_pads[slot];
    static const struct
    {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart},
        {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA},
        {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX},
        {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(p, b.button)) out->buttons |= b.bit;
    out->leftTrigger = Trigger(SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out->rightTrigger = Trigger(SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // SDL's vertical axes point down; a pad state's point up.
    out->thumbLX = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTX);
    out->thumbLY = Negate(SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTY));
    out->thumbRX = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_RIGHTX);
    out->thumbRY = Negate(SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool Pad_GetSubtype(int slot, int* subtype)
{
    // Unlike Pad_GetState, a failure leaves the output untouched.
    if (!PadAnswers(slot)) return false;
    *subtype = 1; // every game controller is a standard gamepad
    return true;
}

void Pad_SetVibration(int slot, uint16_t left, uint16_t right)
{
    // Each call replaces the rumble set before it, and zero for both motors stops it.
    if (PadAnswers(slot)) SDL_GameControllerRumble(g_pads[slot], left, right, 0);
}

namespace
{
// The open joystick of device 0 or 1, opened on first use; null when absent.
SDL_Joystick* OpenJoystick(int device)
{
    if (!g_up || device < 0 || device > 1) return nullptr;
    // A reference, so closing and reopening below update the stored handle.
    SDL_Joystick*& j = g_joysticks[device];
    // A detached joystick is dropped, then the same call tries whatever now sits at that index.
    if (j && !SDL_JoystickGetAttached(j))
    {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (j == nullptr)
    {
        if (device >= SDL_NumJoysticks()) return nullptr;
        j = SDL_JoystickOpen(device);
    }
    return j;
}

// Hundredths of a degree clockwise from up, so right is 90 * 100 = 9000. A centred hat gives
// 65535.
uint32_t PovOf(uint8_t hat)
{
    switch (hat)
    {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return 65535;
    }
}
} // namespace

bool Joystick_Read(int device, JoystickState* out)
{
    *out = JoystickState{};
    SDL_Joystick* j = OpenJoystick(device);
    if (j == nullptr) return false;
    uint32_t* axes[6] = {&out->x, &out->y, &out->z, &out->r, &out->u, &out->v};
    int axisCount = SDL_JoystickNumAxes(j);
    // Shifts the signed range to 0..65535: -32768 becomes 0 and 32767 becomes 65535. An axis the
    // device lacks reads 32767, about the middle, so it looks at rest.
    for (int a = 0; a < 6; ++a)
        *axes[a] = a < axisCount ? static_cast<uint32_t>(SDL_JoystickGetAxis(j, a) + 32768) : 32767u;
    int buttons = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, so further buttons are ignored.
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    if (SDL_JoystickNumHats(j) > 0) out->pov = PovOf(SDL_JoystickGetHat(j, 0));
    return true;
}

bool Joystick_GetCaps(int device, JoystickCaps* out)
{
    *out = JoystickCaps{};
    SDL_Joystick* j = OpenJoystick(device);
    if (j == nullptr) return false;
    const char* name = SDL_JoystickName(j);
    // Cuts a long name to the field's size and always ends it with a zero; a device without a name
    // gets an empty one.
    SDL_strlcpy(out->name, name != nullptr ? name : "", sizeof out->name);
    out->axes = SDL_JoystickNumAxes(j) < 6 ? SDL_JoystickNumAxes(j) : 6;
    // SDL reports a failed count as a negative number, which must not reach the caller.
    if (out->axes < 0) out->axes = 0;
    out->buttons = SDL_JoystickNumButtons(j) < 32 ? SDL_JoystickNumButtons(j) : 32;
    if (out->buttons < 0) out->buttons = 0;
    // The first two axes have no bit; the third to sixth set bits 0 to 3. Four axes give 1 + 2 =
    // 3, and a hat adds 16, the next bit up.
    for (int a = 2; a < out->axes; ++a)
        out->caps |= 1u << (a - 2);
    if (SDL_JoystickNumHats(j) > 0) out->caps |= 16;
    return true;
}
} // namespace host
