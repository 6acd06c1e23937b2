#include "IO/IO_Input.h"
#include "Buffer/Buffer_Reader.h"

#include <cstring>
#include <initializer_list>

// No input reaches the runner yet: every key and button reads as up.
VirtualKey g_VirtualKeys[IO_VIRTUAL_KEY_COUNT];

namespace
{
void ResetVirtualKeys()
{
    std::memset(g_VirtualKeys, 0, sizeof g_VirtualKeys);
    for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
        g_VirtualKeys[i].index = static_cast<uint16_t>(i);
}

void WriteNumber(IBuffer* b, int type, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    b->Write(type, &s);
}
} // namespace

void IO_Init()
{
    ResetVirtualKeys();
}
void IO_Finish() {}
void IO_CopyPendingTouchPoints() {}
void IO_ClearPendingTouchPoints() {}
void IO_Update() {}
void IO_Clear() {}
void IO_DrawVirtualKeys() {}

bool IO_Key_Down(int)
{
    return false;
}
bool IO_Key_Pressed(int)
{
    return false;
}
bool IO_Key_Released(int)
{
    return false;
}
bool IO_Button_Down(int, int)
{
    return false;
}
bool IO_Button_Pressed(int, int)
{
    return false;
}
bool IO_Button_Released(int, int)
{
    return false;
}
bool IO_WheelUp(int)
{
    return false;
}
bool IO_WheelDown(int)
{
    return false;
}

void IO_VirtualKey_DeleteAll()
{
    for (VirtualKey& k : g_VirtualKeys)
        k.flags = 0;
}

void IO_VirtualKeys_Save(IBuffer* b)
{
    WriteNumber(b, eBuffer_S32, 851);
    WriteNumber(b, eBuffer_S32, IO_VIRTUAL_KEY_COUNT);
    for (const VirtualKey& k : g_VirtualKeys)
    {
        WriteNumber(b, eBuffer_S16, k.flags);
        WriteNumber(b, eBuffer_S16, k.index);
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.w, k.h, k.u, k.v, k.key, k.button})
            WriteNumber(b, eBuffer_S32, v);
    }
}

bool IO_VirtualKeys_Load(IBuffer* b)
{
    constexpr int kRecordSize = 2 * 2 + 10 * 4;
    BufferReader in(b);
    if (in.S32() != 851 || !in.ok) return false;
    int32_t count = in.Count(kRecordSize);
    // Read aside: a damaged block leaves the table as it was. Records beyond
    // the table's 128 are read and dropped.
    VirtualKey keys[IO_VIRTUAL_KEY_COUNT];
    std::memcpy(keys, g_VirtualKeys, sizeof keys);
    for (int32_t i = 0; i < count && in.ok; ++i)
    {
        VirtualKey k{};
        k.flags = static_cast<uint16_t>(in.S16());
        k.index = static_cast<uint16_t>(in.S16());
        for (int32_t* f : {&k.x, &k.y, &k.right, &k.bottom, &k.w, &k.h, &k.u, &k.v, &k.key, &k.button})
            *f = in.S32();
        if (i < IO_VIRTUAL_KEY_COUNT) keys[i] = k;
    }
    if (!in.ok) return false;
    std::memcpy(g_VirtualKeys, keys, sizeof keys);
    return true;
}
