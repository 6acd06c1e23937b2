// What both backends share: formats, block decoding, the adapters the window
// system reports, and the choice of backend.
#include "Host/Device/Device.h"
#include "Host/Device/Device_Internal.h"
#include "Host/Device/RecordingDevice.h"
#include "Host/OS/LeakSuppressions.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

ZK_DEFINE_LEAK_SUPPRESSIONS

namespace host
{
// 0 means no plain pixel size is known here, which covers the block formats. Callers have to
// handle it: Format_Pitch falls back to 4 and CreateTextureWithImage refuses the format.
int Format_BytesPerPixel(uint32_t format)
{
    switch (format)
    {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_D32:
        case FMT_D24S8:
        case FMT_R32F:
            return 4;
        case FMT_R5G6B5:
        case FMT_A4R4G4B4:
        case FMT_D16:
        case FMT_R16F:
            return 2;
        default:
            return 0;
    }
}

// Writes level 0 only; further levels are left as CreateTexture made them. The image is neither
// scaled nor converted, so its pixels must already be in the texture's format. On success the
// caller owns the texture, on failure *out stays null.
HRESULT Device::CreateTextureWithImage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, const void* image, uint32_t imageWidth,
                                       uint32_t imageHeight, uint32_t pitch, Texture** out)
{
    *out = nullptr;
    // The copy below moves four bytes a pixel, so other sizes are refused.
    if (Format_BytesPerPixel(format) != 4 || image == nullptr) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    HRESULT hr = CreateTexture(width, height, levels, usage, format, pool, &t, nullptr);
    if (Failed(hr)) return hr;
    LockedRect r;
    hr = t->LockRect(0, &r, nullptr, 0);
    if (!Failed(hr))
    {
        // Only the top left area common to image and texture is copied. A smaller image leaves the
        // rest of the level unwritten, a larger one is cropped.
        const uint32_t cw = imageWidth < width ? imageWidth : width;
        const uint32_t ch = imageHeight < height ? imageHeight : height;
        for (uint32_t y = 0; y < ch; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * (uint32_t)r.Pitch,
                        static_cast<const uint8_t*>(image) + (size_t)y * pitch, (size_t)cw * 4);
        hr = t->UnlockRect(0);
    }
    // Reached by a failed lock and by a failed unlock alike; either way the new texture must not
    // leak.
    if (Failed(hr))
    {
        t->Release();
        return hr;
    }
    *out = t;
    return D3D_OK;
}

bool Format_IsBlock(uint32_t format)
{
    return format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 ||
           format == FMT_DXT5;
}

// Bytes in one row, which for block formats is a row of 4x4 blocks: a DXT5 width of 10 needs 3
// blocks of 16 bytes, so 48. Pair it with Format_Rows, which counts the same rows (height 10 gives
// 3), to get a level's size.
uint32_t Format_Pitch(uint32_t format, uint32_t width)
{
    if (Format_IsBlock(format)) return ((width + 3) / 4) * (format == FMT_DXT1 ? 8u : 16u);
    int bpp = Format_BytesPerPixel(format);
    return width * (uint32_t)(bpp ? bpp : 4);
}

uint32_t Format_Rows(uint32_t format, uint32_t height)
{
    return Format_IsBlock(format) ? (height + 3) / 4 : height;
}

namespace
{
// Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so full scale stays full: 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Blue comes out first.
void Unpack565(uint16_t c, uint8_t out[3])
{
    uint8_t r = (uint8_t)((c >> 11) & 31), g = (uint8_t)((c >> 5) & 63), b = (uint8_t)(c & 31);
    out[0] = (uint8_t)((b << 3) | (b >> 2));
    out[1] = (uint8_t)((g << 2) | (g >> 4));
    out[2] = (uint8_t)((r << 3) | (r >> 2));
}

// Colours of one block: four blue-green-red entries and the 2-bit indices.
void DecodeColourBlock(const uint8_t* p, bool threeColourAllowed, uint8_t colours[4][4], uint32_t* indices)
{
    uint16_t c0 = (uint16_t)(p[0] | p[1] << 8), c1 = (uint16_t)(p[2] | p[3] << 8);
    Unpack565(c0, colours[0]);
    Unpack565(c1, colours[1]);
    colours[0][3] = colours[1][3] = colours[2][3] = colours[3][3] = 255;
    // The two raw 16-bit values choose the mode by their order, so compare them before unpacking.
    // With c0 larger, or in formats without the three-colour mode, entries 2 and 3 lie a third of
    // the way in from each end: 255 and 0 give 170 and 85.
    if (c0 > c1 || !threeColourAllowed)
    {
        for (int k = 0; k < 3; ++k)
        {
            colours[2][k] = (uint8_t)((2 * colours[0][k] + colours[1][k]) / 3);
            colours[3][k] = (uint8_t)((colours[0][k] + 2 * colours[1][k]) / 3);
        }
    }
    else
    {
        // Three-colour mode: entry 2 is the midpoint and entry 3 is transparent black.
        for (int k = 0; k < 3; ++k)
        {
            colours[2][k] = (uint8_t)((colours[0][k] + colours[1][k]) / 2);
            colours[3][k] = 0;
        }
        colours[3][3] = 0;
    }
    *indices = (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
}
} // namespace

// Reads one 8-byte (DXT1) or 16-byte block per 4x4 pixels, rounded up on both axes, and writes
// width * height * 4 bytes. Neither size is checked here, so callers must provide both. DXT2 and
// DXT4 colours stay multiplied by alpha; Dds_Decode divides it out afterwards.
void Format_DecodeBlocks(uint32_t format, const uint8_t* blocks, uint32_t width, uint32_t height,
                         uint8_t* bgra)
{
    uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint32_t blockBytes = format == FMT_DXT1 ? 8 : 16;
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx)
        {
            const uint8_t* p = blocks + ((size_t)by * bw + bx) * blockBytes;
            uint8_t alpha[16];
            for (uint8_t& a : alpha)
                a = 255;
            const uint8_t* colour = p;
            if (format == FMT_DXT2 || format == FMT_DXT3)
            {
                for (int i = 0; i < 16; ++i)
                {
                    // Two pixels share a byte, the lower half first. Multiplying by 17 maps 0..15
                    // onto 0..255 exactly: 8 gives 136 and 15 gives 255.
                    uint8_t nib = (uint8_t)((p[i / 2] >> ((i & 1) * 4)) & 15);
                    alpha[i] = (uint8_t)(nib * 17);
                }
                colour = p + 8;
            }
            else if (format == FMT_DXT4 || format == FMT_DXT5)
            {
                uint8_t a[8];
                a[0] = p[0];
                a[1] = p[1];
                // The order of the two end values picks the table. With a[0] larger there are six
                // steps between them: 255 and 0 give 218 for a[2]. Otherwise there are four steps,
                // 0 and 255 giving 51 for a[2], and the last two entries are fixed at 0 and 255.
                if (a[0] > a[1])
                    for (int i = 1; i < 7; ++i)
                        a[i + 1] = (uint8_t)(((7 - i) * a[0] + i * a[1]) / 7);
                else
                {
                    for (int i = 1; i < 5; ++i)
                        a[i + 1] = (uint8_t)(((5 - i) * a[0] + i * a[1]) / 5);
                    a[6] = 0;
                    a[7] = 255;
                }
                // Sixteen 3-bit indices fill 48 bits, and some straddle byte borders, so all six
                // bytes are joined in a 64-bit value first.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= (uint64_t)p[2 + i] << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = a[(bits >> (3 * i)) & 7];
                colour = p + 8;
            }
            uint8_t colours[4][4];
            uint32_t indices;
            // Only DXT1 may use three-colour mode. The others carry alpha in their first 8 bytes,
            // and their colours use four entries whatever the order.
            DecodeColourBlock(colour, format == FMT_DXT1, colours, &indices);
            for (int i = 0; i < 16; ++i)
            {
                uint32_t x = bx * 4 + (uint32_t)(i & 3), y = by * 4 + (uint32_t)(i >> 2);
                // Blocks at the right and bottom edges can reach past the image. At width 10 the
                // third block covers columns 8 to 11, and only 8 and 9 are written.
                if (x >= width || y >= height) continue;
                const uint8_t* c = colours[(indices >> (2 * i)) & 3];
                uint8_t* o = bgra + ((size_t)y * width + x) * 4;
                o[0] = c[0];
                o[1] = c[1];
                o[2] = c[2];
                // DXT1 takes alpha from its colour entry, so the alpha array matters only to the
                // other formats.
                o[3] = format == FMT_DXT1 ? c[3] : alpha[i];
            }
        }
}

// ---- adapters: one per display of the window system ----

uint32_t Adapters_Count()
{
    // Reports one adapter without SDL video or when SDL counts none, so callers always have
    // adapter 0.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? (uint32_t)n : 1;
}

// The mode is filled with defaults first, so it holds usable values even when the result is false.
// Adapter 0 succeeds with those defaults if SDL cannot be asked; other adapters then fail.
bool Adapters_DesktopMode(uint32_t adapter, DisplayMode* mode)
{
    mode->Width = 1024;
    mode->Height = 768;
    mode->RefreshRate = 60;
    mode->Format = FMT_X8R8G8B8;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return adapter == 0;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode((int)adapter, &m) != 0) return adapter == 0;
    mode->Width = (uint32_t)m.w;
    mode->Height = (uint32_t)m.h;
    // SDL gives 0 when the rate is unknown, which becomes 60.
    mode->RefreshRate = m.refresh_rate > 0 ? (uint32_t)m.refresh_rate : 60;
    if (SDL_BITSPERPIXEL(m.format) == 16) mode->Format = FMT_R5G6B5;
    return true;
}

// Clearing first leaves the fields not set below at zero. snprintf cuts long text to the field and
// still ends it with a zero. Device names count from 1, so adapter 0 is DISPLAY1.
void Adapters_Identifier(uint32_t adapter, const char* description, AdapterIdentifier* out)
{
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->Driver, sizeof out->Driver, "zentravik");
    std::snprintf(out->Description, sizeof out->Description, "%s", description);
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
}

namespace
{
// Plain globals without a lock. g_backend is read when Direct3DCreate9 runs, so a backend set
// later affects only objects created after that.
DeviceBackend g_backend = DeviceBackend::Auto;
TargetStorage g_targetStorage = TargetStorage::BlueFirst;
} // namespace

void Device_SetBackend(DeviceBackend backend)
{
    g_backend = backend;
}

void Device_SetTargetStorage(TargetStorage storage)
{
    g_targetStorage = storage;
}

TargetStorage Device_GetTargetStorage()
{
    return g_targetStorage;
}

// A backend set in code wins over ZK_DEVICE, and that variable over the SDL driver. Any value
// other than "recording" or "gl" is ignored and falls through to the driver test.
Direct3D* Direct3DCreate9(uint32_t)
{
    DeviceBackend b = g_backend;
    if (b == DeviceBackend::Auto)
    {
        const char* env = std::getenv("ZK_DEVICE");
        if (env && std::strcmp(env, "recording") == 0)
            b = DeviceBackend::Recording;
        else if (env && std::strcmp(env, "gl") == 0)
            b = DeviceBackend::GL;
        else
        {
            const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
            // Without a real video driver there is no window system to draw to, so recording is
            // chosen.
            b = (driver == nullptr || std::strcmp(driver, "dummy") == 0) ? DeviceBackend::Recording
                                                                         : DeviceBackend::GL;
        }
    }
    if (b == DeviceBackend::Recording)
    {
        // Tests g_backend, not b, which is already resolved here: line keeping is switched off
        // only if the recorder was picked automatically, not if code asked for it.
        if (g_backend == DeviceBackend::Auto) Recording_Log().keepLines = false;
        Recording_ConfigureFromEnvironment();
        return RecordingDirect3DCreate();
    }
    return GLDirect3DCreate();
}

// ---- shader constant registers ----

HRESULT ShaderRegisters::SetF(uint32_t start, const float* data, uint32_t count)
{
    // f holds four floats a register. Comparing count with limit - start avoids the wrap that
    // start + count could have. A count of 0 at start == limit passes, but null data is refused
    // even then.
    uint32_t limit = (uint32_t)(f.size() / 4);
    if (data == nullptr || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
    std::memcpy(f.data() + (size_t)start * 4, data, (size_t)count * 16);
    return D3D_OK;
}

HRESULT ShaderRegisters::SetI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (data == nullptr || start > kIntRegisters || count > kIntRegisters - start) return D3DERR_INVALIDCALL;
    std::memcpy(i + (size_t)start * 4, data, (size_t)count * 16);
    return D3D_OK;
}

HRESULT ShaderRegisters::SetB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (data == nullptr || start > kBoolRegisters || count > kBoolRegisters - start)
        return D3DERR_INVALIDCALL;
    // Any nonzero value is stored as 1, so later reads see only 0 or 1.
    for (uint32_t k = 0; k < count; ++k)
        b[start + k] = data[k] != 0 ? 1 : 0;
    return D3D_OK;
}

// Copies register values into the byte layout the shader expects for its constant block. Each
// constant lists its registers, and each register is placed by its array element and its position
// within that element.
void ShaderRegisters::FillBlock(const ShaderCode& code, std::vector<uint8_t>& block) const
{
    // Starting from zero gives padding, and whatever the loops skip, a fixed value.
    block.assign(code.blockSize, 0);
    for (const ShaderConstantSlot& c : code.constants)
    {
        if (c.registerSet == REGSET_SAMPLER) continue;
        uint32_t perElement = c.registersPerElement ? c.registersPerElement : 1;
        for (uint32_t r = 0; r < c.registerCount; ++r)
        {
            uint32_t element = r / perElement, k = r % perElement;
            // With 4 registers an element, an array stride of 64 and a register stride of 16,
            // register 5 is element 1, row 1, and lands at offset + 80. The sum is 64-bit so that
            // the bounds check below cannot be passed by wrapping.
            uint64_t at =
                (uint64_t)c.offset + (uint64_t)element * c.arrayStride + (uint64_t)k * c.registerStride;
            uint32_t n = c.components > 4 ? 4 : c.components;
            // Drops the rest of this constant only; the outer loop goes on with the next one.
            if (at + (uint64_t)n * 4 > block.size()) break;
            uint32_t reg = c.registerIndex + r;
            uint32_t words[4] = {};
            if (c.registerSet == REGSET_FLOAT4)
            {
                if ((size_t)reg * 4 + 4 > f.size()) break;
                std::memcpy(words, f.data() + (size_t)reg * 4, 16);
            }
            else if (c.registerSet == REGSET_INT4)
            {
                if (reg >= kIntRegisters) break;
                std::memcpy(words, i + (size_t)reg * 4, 16);
            }
            else
            {
                if (reg >= kBoolRegisters) break;
                // Reached by every set that is not sampler, float or int. A bool fills just the
                // first word, so further components come out as zero.
                words[0] = b[reg] ? 1u : 0u;
            }
            std::memcpy(block.data() + at, words, (size_t)n * 4);
        }
    }
}
} // namespace host
