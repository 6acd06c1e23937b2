#include "IO/IO_Gamepad.h"
#include "Code/Code_Error.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_GameFile.h"

#include <cmath>
#include <cstring>

namespace
{
CGamepad** g_pads = nullptr;
int g_padCount = 0;
bool g_libraryLoaded = false;
bool g_warned = false;

float* NewValues(int count)
{
    return static_cast<float*>(ZK_ALLOC(sizeof(float) * (size_t)(count > 0 ? count : 1)));
}

// Detection and polling need the library and the game's permission.
bool PadsEnabled()
{
    return g_libraryLoaded && g_pads != nullptr && (g_GameFile.capabilityMask & 0x4) != 0;
}

void Disconnect(CGamepad* pad)
{
    pad->SetDescription("");
    pad->SetConnected(false);
}
} // namespace

// ---------------------------------------------------------------------------

CGamepad::CGamepad(int buttons, int axes)
    : m_buttonCount(buttons), m_axisCount(axes), m_previousButtons(NewValues(buttons)),
      m_buttons(NewValues(buttons)), m_axes(NewValues(axes)), m_previousAxes(NewValues(axes))
{
    DebugConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", m_axisCount,
                         (unsigned)(uintptr_t)m_previousAxes);
}

CGamepad::~CGamepad()
{
    ZK_FREE(m_previousButtons);
    ZK_FREE(m_buttons);
    ZK_FREE(m_axes);
    ZK_FREE(m_previousAxes);
}

void CGamepad::SetConnected(bool connected)
{
    m_connected = connected;
    if (!connected)
    {
        std::memset(m_previousButtons, 0, sizeof(float) * m_buttonCount);
        std::memset(m_buttons, 0, sizeof(float) * m_buttonCount);
        std::memset(m_axes, 0, sizeof(float) * m_axisCount);
        std::memset(m_previousAxes, 0, sizeof(float) * m_axisCount);
    }
}

void CGamepad::SetDescription(const char* text)
{
    if (text == nullptr || std::strncmp(text, m_description, sizeof m_description) == 0) return;
    std::strncpy(m_description, text, sizeof m_description - 1);
    m_description[sizeof m_description - 1] = 0;
}

float CGamepad::AxisAsButton(int index, const float* axes) const
{
    index &= ~(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_IGNORED);
    bool negative = (index & GAMEPAD_NEGATIVE) != 0;
    index &= ~GAMEPAD_NEGATIVE;
    if (index < 0 || index >= m_axisCount) return 0.0f;
    float v = axes[index];
    if (negative) return v < -deadzone ? std::fabs(v) : 0.0f;
    return v > deadzone ? v : 0.0f;
}

float CGamepad::Value(int index, bool previous) const
{
    if (index < 0) return 0.0f;
    if (index & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(index, previous ? m_previousAxes : m_axes);
    if (index >= m_buttonCount) return 0.0f;
    return previous ? m_previousButtons[index] : m_buttons[index];
}

bool CGamepad::ButtonDown(int index) const
{
    return Value(index, false) >= threshold;
}

bool CGamepad::ButtonPressed(int index) const
{
    return Value(index, false) >= threshold && Value(index, true) < threshold;
}

bool CGamepad::ButtonReleased(int index) const
{
    return Value(index, false) < threshold && Value(index, true) >= threshold;
}

float CGamepad::ButtonValue(int index) const
{
    return Value(index, false);
}

float CGamepad::AxisValue(int index) const
{
    if (index < 0) return 0.0f;
    if (index & GAMEPAD_BUTTON_AS_AXIS) return ButtonValue(index & ~GAMEPAD_BUTTON_AS_AXIS);
    double sign = 1.0;
    if (index & GAMEPAD_NEGATE_AXIS)
    {
        sign = -1.0;
        index &= ~GAMEPAD_NEGATE_AXIS;
    }
    if (index >= m_axisCount) return 0.0f;
    double v = m_axes[index];
    double dz = deadzone;
    if (dz > 0)
    {
        // A dead zone of 1 or more leaves nothing outside it.
        if (std::fabs(v) < dz || dz >= 1.0)
            v = 0.0;
        else
            v = std::copysign((std::fabs(v) - dz) / (1.0 - dz), v);
    }
    return static_cast<float>(v * sign);
}

void CGamepad::SetVibration(float left, float right)
{
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : std::isnan(v) ? 0.0f : v; };
    vibrationLeft = clamp(left);
    vibrationRight = clamp(right);
}

void CGamepad::SetColour(uint32_t) {}

void CGamepad::Update(const float* buttons, const float* axes)
{
    std::memcpy(m_previousButtons, m_buttons, sizeof(float) * m_buttonCount);
    std::memcpy(m_previousAxes, m_axes, sizeof(float) * m_axisCount);
    std::memcpy(m_buttons, buttons, sizeof(float) * m_buttonCount);
    std::memcpy(m_axes, axes, sizeof(float) * m_axisCount);
}

// ---------------------------------------------------------------------------

void Gamepad_Init()
{
    Gamepad_LoadXInput();
    Gamepad_Free();
    g_pads = static_cast<CGamepad**>(ZK_ALLOC(sizeof(CGamepad*) * GAMEPAD_SLOTS));
    g_padCount = GAMEPAD_SLOTS;
    for (int i = 0; i < GAMEPAD_SLOTS; ++i)
        g_pads[i] = new CGamepad(16, 4);
    Gamepad_DetectAll();
}

bool Gamepad_LoadXInput()
{
    if (!g_libraryLoaded) g_libraryLoaded = host::Input_Init();
    return g_libraryLoaded;
}

bool Gamepad_XInputAvailable()
{
    return g_libraryLoaded;
}

void Gamepad_WarnNoXInput()
{
    if (g_libraryLoaded || g_warned) return;
    g_warned = true;
    Error_Show("xinput1_3.dll not found. Gamepad support disabled", false);
}

void Gamepad_Describe(int slot)
{
    static const char* const kNames[9] = {
        nullptr,
        "Xbox 360 Controller (XInput STANDARD GAMEPAD)",
        "Xbox 360 Controller (XInput WHEEL)",
        "Xbox 360 Controller (XInput ARCADE STICK)",
        "Xbox 360 Controller (XInput FLIGHT STICK)",
        "Xbox 360 Controller (XInput DANCE PAD)",
        "Xbox 360 Controller (XInput GUITAR)",
        nullptr,
        "Xbox 360 Controller (XInput DRUM KIT)",
    };
    CGamepad* pad = Gamepad_Get(slot);
    int subtype = 0;
    if (pad == nullptr || !host::Pad_GetSubtype(slot, &subtype)) return;
    if (subtype >= 0 && subtype < 9 && kNames[subtype]) pad->SetDescription(kNames[subtype]);
}

void Gamepad_DetectAll()
{
    if (!PadsEnabled()) return;
    host::Pads_Refresh();
    for (int s = 0; s < g_padCount; ++s)
    {
        host::PadState state;
        if (host::Pad_GetState(s, &state))
        {
            if (!g_pads[s]->IsConnected())
            {
                g_pads[s]->SetConnected(true);
                Gamepad_Describe(s);
            }
        }
        else if (g_pads[s]->IsConnected())
            Disconnect(g_pads[s]);
    }
}

void Gamepad_Poll()
{
    if (!PadsEnabled()) return;
    host::Input_Update();
    for (int s = 0; s < g_padCount; ++s)
    {
        if (!g_pads[s]->IsConnected()) continue;
        host::PadState state;
        if (host::Pad_GetState(s, &state))
            Gamepad_ConvertState(s, state);
        else
            Disconnect(g_pads[s]);
    }
}

void Gamepad_ConvertState(int slot, const host::PadState& st)
{
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr) return;
    float buttons[16], axes[4];
    for (int i = 0; i < 16; ++i)
        buttons[i] = (st.buttons >> i) & 1 ? 1.0f : 0.0f;
    buttons[10] = st.leftTrigger / 256.0f;
    buttons[11] = st.rightTrigger / 256.0f;
    axes[0] = st.thumbLX / 32768.0f;
    axes[1] = st.thumbLY / 32768.0f;
    axes[2] = st.thumbRX / 32768.0f;
    axes[3] = st.thumbRY / 32768.0f;
    pad->Update(buttons, axes);
    host::Pad_SetVibration(slot, static_cast<uint16_t>(pad->vibrationLeft * 65535.0f),
                           static_cast<uint16_t>(pad->vibrationRight * 65535.0f));
}

void Gamepad_Free()
{
    if (g_pads == nullptr) return;
    for (int i = 0; i < g_padCount; ++i)
        delete g_pads[i];
    ZK_FREE(g_pads);
    g_pads = nullptr;
    g_padCount = 0;
}

CGamepad* Gamepad_Get(int slot)
{
    return (g_pads != nullptr && slot >= 0 && slot < g_padCount) ? g_pads[slot] : nullptr;
}

int Gamepad_Count()
{
    return g_padCount;
}

int Gamepad_MapButton(int code)
{
    if (code < 0x8000) return code;
    static const int kSlots[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code >= 0x8001 && code <= 0x8010) return kSlots[code - 0x8001];
    return 0;
}

int Gamepad_MapAxis(int code)
{
    if (code < 0x8000) return code;
    switch (code)
    {
        case 0x8012:
            return 0x8001; // gp_axislv: axis 1 negated
        case 0x8013:
            return 2; // gp_axisrh
        case 0x8014:
            return 0x8003; // gp_axisrv: axis 3 negated
        default:
            return 0;
    }
}
