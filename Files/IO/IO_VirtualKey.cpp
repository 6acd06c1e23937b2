// On-screen virtual keys: rectangles in GUI coordinates that touch points
// (the left mouse button is touch point 0) press, driving a key or a mouse
// button of device 0.
#include "IO/IO_Input.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Buffer/Buffer_Reader.h"
#include "Code/Code_Constant.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Keeps a fixed table of touchable rectangles, filled from an ini file, from a saved buffer or by
// a caller taking a free slot. Each step the touches are tested against the rectangles to build a
// bit mask, and comparing it with the previous step's mask gives the press, hold and release
// passed to DriveVirtualKey. A slot's flags govern its use: 0 means free, value 1 takes touches,
// value 2 is drawn. Hit tests and drawing share one mapping, so a key is touched where it is seen.
VirtualKey g_VirtualKeys[IO_VIRTUAL_KEY_COUNT];

namespace
{
// The table is static storage; this only tells whether MakeTable has run since the start or the
// last IO_VirtualKeys_Free.
bool g_allocated = false;
uint32_t g_previousMask = 0; // keys hit in the previous step
// Owned copy or null: replaced in IO_VirtualKeys_LoadIni, released in IO_VirtualKeys_Free.
char* g_textureName = nullptr;

void MakeTable()
{
    std::memset(g_VirtualKeys, 0, sizeof g_VirtualKeys);
    for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
        g_VirtualKeys[i].index = static_cast<uint16_t>(i);
    g_allocated = true;
}

// The low 8 bits of a script constant's value; 0 when there is no such constant.
int ConstantLow8(const char* name)
{
    const SValue* v = Constant_Find(name);
    if (v == nullptr) return 0;
    int64_t n = 0;
    switch (Value_Kind(v))
    {
        case VALUE_REAL:
            // Converting a real outside the int64 range is undefined, so NaN, infinities and huge
            // magnitudes give 0.
            n = std::isfinite(v->val) && std::fabs(v->val) < 9.2e18 ? (int64_t)v->val : 0;
            break;
        case VALUE_INT32:
            n = v->v32;
            break;
        case VALUE_INT64:
            n = v->v64;
            break;
        default:
            break;
    }
    // 321 (0x141) gives 65, and -1 gives 255.
    return static_cast<int>(n & 0xFF);
}

// A "VK_" name goes through the script constants; other text gives the code of its first
// character, so "A" is 65 and "a" is 97. Null, a leading blank and "MB_" names give 0, meaning no
// key.
int KeyFromText(const char* text)
{
    if (text == nullptr) return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return ConstantLow8(text);
    if (std::strncmp(text, "MB_", 3) == 0) return 0;
    if (text[0] == ' ' || text[0] == '\t') return 0;
    return static_cast<unsigned char>(text[0]);
}

// GUI size and the display rectangle's offsets, shared by hit tests and drawing.
struct Mapping
{
    float guiW, guiH, spanW, spanH, offX, offY;
    // With a GUI 640 wide, a span of 1280 and an offset of 160, x = 320 lands on 320 / 640 * 1280
    // + 160 = 800.
    float X(int32_t gx) const { return (float)gx / guiW * spanW + offX; }
    float Y(int32_t gy) const { return (float)gy / guiH * spanH + offY; }
};

Mapping CurrentMapping()
{
    const DisplayState& d = g_DisplayState;
    // A GUI size of -1 follows the back buffer.
    int gw = d.guiWidth == -1 ? d.backBufferWidth : d.guiWidth;
    int gh = d.guiHeight == -1 ? d.backBufferHeight : d.guiHeight;
    int ox, oy, w, h;
    Window_GetDisplayRect(&ox, &oy, &w, &h);
    Mapping m;
    m.guiW = (float)gw;
    m.guiH = (float)gh;
    // The offset is taken off both sides, which treats the margins as equal; w and h are not used.
    m.spanW = (float)(d.backBufferWidth - 2 * ox);
    m.spanH = (float)(d.backBufferHeight - 2 * oy);
    m.offX = (float)ox;
    m.offY = (float)oy;
    return m;
}

void WriteNumber(IBuffer* b, int type, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    b->Write(type, &s);
}

} // namespace

bool IO_VirtualKeys_Allocated()
{
    return g_allocated;
}

// The slot is not claimed here: until the caller sets non-zero flags, the next call returns the
// same one. Null means the table is full.
VirtualKey* IO_VirtualKey_Alloc()
{
    if (!g_allocated) MakeTable();
    for (VirtualKey& k : g_VirtualKeys)
        if (k.flags == 0) return &k;
    return nullptr;
}

void IO_VirtualKey_Delete(int slot)
{
    // Clearing the flags is enough to free the slot; its other fields stay until overwritten.
    if (g_allocated && slot >= 0 && slot < IO_VIRTUAL_KEY_COUNT) g_VirtualKeys[slot].flags = 0;
}

void IO_VirtualKey_DeleteAll()
{
    if (!g_allocated) MakeTable();
    for (VirtualKey& k : g_VirtualKeys)
        k.flags = 0;
}

void IO_VirtualKeys_Free()
{
    std::memset(g_VirtualKeys, 0, sizeof g_VirtualKeys);
    g_allocated = false;
    g_previousMask = 0;
    ZK_FREE(g_textureName);
    g_textureName = nullptr;
}

void IO_VirtualKeys_LoadIni(const IniFile& ini)
{
    // The table is made here when the game loads before "IO Init"; IO_Init keeps it.
    if (!g_allocated) MakeTable();
    int count = ini.ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    if (const char* texture = ini.ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr))
    {
        ZK_FREE(g_textureName);
        g_textureName = ZK_STRDUP(texture);
    }
    for (int i = 0; i < count; ++i)
    {
        VirtualKey* k = IO_VirtualKey_Alloc();
        if (k == nullptr) break; // every later button would be skipped as well
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        k->x = ini.ReadInt(section, "X", 0);
        k->y = ini.ReadInt(section, "Y", 0);
        k->w = ini.ReadInt(section, "W", 0);
        k->h = ini.ReadInt(section, "H", 0);
        k->u = ini.ReadInt(section, "U", 0);
        k->v = ini.ReadInt(section, "V", 0);
        // Hit tests and drawing use right and bottom, not w and h, so these must follow any change
        // of position or size. The unsigned sum wraps where a signed one would be undefined on
        // overflow.
        k->right = (int32_t)((uint32_t)k->x + (uint32_t)k->w);
        k->bottom = (int32_t)((uint32_t)k->y + (uint32_t)k->h);
        k->key = KeyFromText(ini.ReadString(section, "KEY", nullptr));
        const char* button = ini.ReadString(section, "BUTTON", nullptr);
        k->button = (button != nullptr && std::strncmp(button, "MB_", 3) == 0) ? ConstantLow8(button) : 0;
        // Set last, this claims the slot, so the next pass gets another one. The key takes touches
        // but is not drawn.
        k->flags = 1;
    }
}

// The order and widths written here must match IO_VirtualKeys_Load. Free slots are written too, so
// a record's position is its slot.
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
    // Starting from the current table keeps the slots beyond a shorter saved count.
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
    // Must come before the copy, since MakeTable clears the table.
    if (!g_allocated) MakeTable();
    std::memcpy(g_VirtualKeys, keys, sizeof keys);
    return true;
}

void IO_ProcessVirtualKeys()
{
    if (!g_allocated) return;
    Mapping m = CurrentMapping();
    uint32_t mask = 0;
    for (TouchPoint& t : g_TouchCurrent)
    {
        if (!(t.state & (int32_t)0x80000000)) continue;
        // Only the first 32 keys fit the mask; later ones are never hit.
        for (int j = 0; j < 32; ++j)
        {
            const VirtualKey& k = g_VirtualKeys[j];
            if (!(k.flags & 1)) continue;
            float tx = (float)t.x, ty = (float)t.y;
            // Right and bottom edges are exclusive, so adjoining keys never share a point;
            // overlapping keys are all hit.
            if (tx >= m.X(k.x) && tx < m.X(k.right) && ty >= m.Y(k.y) && ty < m.Y(k.bottom)) mask |= 1u << j;
        }
        // The touch is used up even when it hit no key.
        t.state = 0;
    }
    // With 0b0011 before and 0b0110 now, changed is 0b0101: key 0 is released, key 1 held and key
    // 2 pressed.
    uint32_t changed = g_previousMask ^ mask;
    for (int j = 0; j < 32; ++j)
    {
        const VirtualKey& k = g_VirtualKeys[j];
        if (!(k.flags & 1)) continue;
        bool now = (mask >> j) & 1, ch = (changed >> j) & 1;
        IO_Detail::DriveVirtualKey(k.key, k.button, now && ch, now && !ch, !now && ch);
    }
    g_previousMask = mask;
}

void IO_DrawVirtualKeys()
{
    if (!g_allocated) return;
    // Counted first because the vertices are requested in one piece, six per key; the test must
    // stay the same as in the loop that fills them.
    int visible = 0;
    for (const VirtualKey& k : g_VirtualKeys)
        if (k.flags & 2) ++visible;
    if (visible == 0) return;
    Mapping m = CurrentMapping();
    DebugOverlay_BeginDraw();
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);
    Vertex* out = static_cast<Vertex*>(Graphics::AllocVerts(4, nullptr, sizeof(Vertex), visible * 6));
    for (const VirtualKey& k : g_VirtualKeys)
    {
        if (!(k.flags & 2)) continue;
        float l = m.X(k.x), r = m.X(k.right), t = m.Y(k.y), b = m.Y(k.bottom);
        // Two triangles that share the diagonal from top left to bottom right.
        const float corners[6][2] = {{l, t}, {r, t}, {r, b}, {r, b}, {l, b}, {l, t}};
        for (const auto& c : corners)
            *out++ = Vertex{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    DebugOverlay_EndDraw();
}
