// The sprite record's frames: the textures and own page entries of frames
// made at run time, the frame queries, copying and reading game-file pages
// back into frame images.
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Object/Object_Skeleton.h"
#include "Platform/Platform_Memory.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cstring>

namespace
{
// The records the table holds: their frame images are the pixels the mask
// builder reads, and they release what they own when deleted.
class CSpriteRecord final : public CSprite
{
  public:
    ~CSpriteRecord() override { Clear(); }
    int FrameBitmapCount() const override { return (int)m_bitmaps.size(); }
    const uint32_t* FramePixels(int i) const override
    {
        if (i < 0 || (size_t)i >= m_bitmaps.size() || m_bitmaps[(size_t)i] == nullptr) return nullptr;
        const CBitmap32* b = m_bitmaps[(size_t)i];
        return b->GetWidth() == m_width && b->GetHeight() == m_height ? b->Pixels() : nullptr;
    }
};

void FreeOwnPageEntries(CSprite& s)
{
    GR_TexturePage_Revoke(&s);
    if (s.m_ownPageEntries)
        for (TexturePageEntry* e : s.m_pageEntries)
            delete e;
    s.m_pageEntries.clear();
    s.m_ownPageEntries = false;
}
} // namespace

CSprite* Sprite_NewRecord()
{
    return new CSpriteRecord();
}

void CSprite::Clear()
{
    FreeVectorData();
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    FreeOwnPageEntries(*this);
    m_pageBacked = false;
    for (CBitmap32* b : m_bitmaps)
        delete b;
    m_bitmaps.clear();
    FreeTextures();
    m_textureIds.clear();
    m_numb = 0;
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    m_width = m_height = 1;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_bboxmode = 0;
    m_precise = 1;
    m_xorigin = m_yorigin = 0;
    FreeMasks();
    m_kind = 0;
}

void CSprite::FreeTextures()
{
    for (int& id : m_textureIds)
    {
        if (id >= 0) GR_Texture_Free(id);
        id = -1;
    }
}

void CSprite::CreateTextures()
{
    FreeTextures();
    if (m_kind != 0 || m_bitmaps.empty() || (!m_pageEntries.empty() && !m_ownPageEntries)) return;
    m_textureIds.assign(m_bitmaps.size(), -1);
    for (size_t i = 0; i < m_bitmaps.size(); ++i)
    {
        m_textureIds[i] = GR_Texture_CreateFromBitmap32(m_bitmaps[i]);
        if (m_preload && m_textureIds[i] >= 0) GR_Texture_Preload(m_textureIds[i]);
    }
}

void CSprite::InitLocalTPE()
{
    if (!m_pageEntries.empty() && !m_ownPageEntries) return;
    FreeOwnPageEntries(*this);
    m_pageEntries.assign(m_bitmaps.size(), nullptr);
    for (size_t i = 0; i < m_bitmaps.size(); ++i)
    {
        const int16_t w = (int16_t)m_bitmaps[i]->GetWidth(), h = (int16_t)m_bitmaps[i]->GetHeight();
        const int id = i < m_textureIds.size() ? m_textureIds[i] : -1;
        m_pageEntries[i] = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, (int16_t)(uint16_t)id};
    }
    m_ownPageEntries = true;
}

int CSprite::GetTexture(int frame) const
{
    if (m_kind == 1) return -1;
    const int f = WrapFrame(frame);
    if (f < 0) return -1;
    if (!m_pageEntries.empty() && !m_ownPageEntries)
        return (size_t)f < m_pageEntries.size() ? GR_TexturePage_Handle(m_pageEntries[(size_t)f], this) : -1;
    return (size_t)f < m_textureIds.size() ? m_textureIds[(size_t)f] : -1;
}

void CSprite::GetFrameBounds(int frame, int32_t out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (frame < 0 || frame >= m_numb) return;
    if (!m_pageEntries.empty())
    {
        const TexturePageEntry* e = (size_t)frame < m_pageEntries.size() ? m_pageEntries[(size_t)frame] : nullptr;
        if (e == nullptr) return;
        out[0] = e->targetX;
        out[1] = e->targetY;
        out[2] = e->targetX + e->sourceWidth;
        out[3] = e->targetY + e->sourceHeight;
        return;
    }
    if (m_kind == 1)
    {
        if (m_vector == nullptr || (size_t)frame >= m_vector->frames.size()) return;
        const float* b = m_vector->frames[(size_t)frame].bounds; // min x, max x, min y, max y
        out[0] = Sprite_TruncToInt(b[0]);
        out[1] = Sprite_TruncToInt(b[2]);
        out[2] = Sprite_TruncToInt(b[1]);
        out[3] = Sprite_TruncToInt(b[3]);
        return;
    }
    if ((size_t)frame < m_bitmaps.size() && m_bitmaps[(size_t)frame] != nullptr)
    {
        int32_t* box = m_bitmaps[(size_t)frame]->GetBoundingBox();
        if (box == nullptr) return;
        std::copy(box, box + 4, out);
        MemoryManager::Free(box);
    }
}

void CSprite::ForgetPageEntries()
{
    if (m_ownPageEntries) return;
    GR_TexturePage_Revoke(this);
    m_pageEntries.clear();
    m_pageBacked = false;
}

void CSprite::Assign(const CSprite& other)
{
    if (&other == this) return;
    Clear();
    if (other.m_kind != 0) return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_xorigin = other.m_xorigin;
    m_yorigin = other.m_yorigin;
    m_bboxmode = other.m_bboxmode;
    m_bboxLeft = other.m_bboxLeft;
    m_bboxTop = other.m_bboxTop;
    m_bboxRight = other.m_bboxRight;
    m_bboxBottom = other.m_bboxBottom;
    m_transparent = other.m_transparent;
    m_smooth = other.m_smooth;
    m_preload = other.m_preload;
    m_precise = other.m_precise;
    m_cullRadius = other.m_cullRadius;
    m_numb = other.m_numb;
    if (!other.m_bitmaps.empty())
    {
        for (const CBitmap32* b : other.m_bitmaps)
            m_bitmaps.push_back(b != nullptr ? new CBitmap32(*b) : new CBitmap32(1, 1, 0));
        CreateTextures();
        InitLocalTPE();
        CreateMask();
        return;
    }
    // Game-file pages are shared, not copied.
    if (!other.m_ownPageEntries)
    {
        m_pageEntries = other.m_pageEntries;
        m_pageBacked = !m_pageEntries.empty();
    }
}

bool CSprite::ReadBackFrames()
{
    if (!m_bitmaps.empty() || m_kind != 0 || m_numb <= 0 || m_pageEntries.empty() || m_ownPageEntries)
        return false;
    const int w = std::max(m_width, 1), h = std::max(m_height, 1);
    std::vector<CBitmap32*> frames;
    bool ok = true;
    for (int f = 0; f < m_numb && ok; ++f)
    {
        const TexturePageEntry* e = (size_t)f < m_pageEntries.size() ? m_pageEntries[(size_t)f] : nullptr;
        TextureEntry* te = e != nullptr ? GR_Texture_Entry(e->texture) : nullptr;
        uint8_t* block = te != nullptr ? Graphics::GetTexturePixels(te->texture, e->sourceX, e->sourceY,
                                                                    e->sourceWidth, e->sourceHeight)
                                       : nullptr;
        if (block == nullptr)
        {
            ok = false;
            break;
        }
        // The kept pixels go back to where they were trimmed from; the rest
        // of the frame is clear.
        CBitmap32* b = new CBitmap32(w, h, 0);
        std::fill_n(b->Pixels(), (size_t)w * h, 0u);
        const int cw = std::min<int>(e->sourceWidth, w - e->targetX), ch = std::min<int>(e->sourceHeight, h - e->targetY);
        for (int y = 0; y < ch; ++y)
            if (e->targetX >= 0 && e->targetY >= 0 && cw > 0)
                std::memcpy(b->Pixels() + (size_t)(e->targetY + y) * w + e->targetX,
                            block + (size_t)y * e->sourceWidth * 4, (size_t)cw * 4);
        MemoryManager::Free(block);
        frames.push_back(b);
    }
    if (!ok)
    {
        for (CBitmap32* b : frames)
            delete b;
        return false;
    }
    m_bitmaps = std::move(frames);
    return true;
}
