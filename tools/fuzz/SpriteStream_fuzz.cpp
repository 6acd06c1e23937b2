// libFuzzer target: the sprite table read from its stream form (versions 400
// and 800, sprites of versions 542 and 800 with their frame images and
// masks). A table that loads has an image of the sprite's size for every
// frame and saves again; one that does not leaves the table empty.
#include "Fuzz_Support.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/Platform_Stream.h"
#include "Sprite/Sprite_Main.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    Sprite_Init();
    CStream in;
    in.Attach(fuzz::Copy(data, size), (int32_t)size);
    if (!Sprite_LoadFromStream(&in))
    {
        if (Sprite_Count() != 0) std::abort();
        return 0;
    }
    for (int i = 0; i < Sprite_Count(); ++i)
    {
        const CSprite* s = Sprite_Get(i);
        if (s == nullptr) continue;
        if (s->m_bitmaps.size() != (size_t)s->m_numb) std::abort();
        for (const CBitmap32* b : s->m_bitmaps)
            if (b == nullptr || b->Pixels() == nullptr || b->GetWidth() != s->m_width ||
                b->GetHeight() != s->m_height)
                std::abort();
    }
    CStream out;
    if (!Sprite_SaveToStream(&out)) std::abort();
    Sprite_Init();
    return 0;
}
