// The sprite record's vector side: loading vector data from the game file's
// record or from a ".zks" file into a sprite (frames, textures, size, box,
// masks, culling radius) and drawing its frames through the sprite drawers.
#include "Object/Object_Sprite.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cmath>

namespace
{
// This is the deleter of the shared record. The textures go first, because they are reached
// through the record that the next line destroys.
void DeleteVectorData(VectorData* v)
{
    Vector_FreeTextures(*v);
    delete v;
}

// The largest distance from the origin to a corner of the box, in single
// precision, truncated.
int32_t CornerRadius(const CSprite& s)
{
    // The coordinates are widened to 64 bits so that subtracting the origin below cannot wrap.
    const int64_t xs[2] = {s.m_bboxLeft, s.m_bboxRight}, ys[2] = {s.m_bboxTop, s.m_bboxBottom};
    float best = 0;
    for (int64_t x : xs)
        for (int64_t y : ys)
        {
            const int64_t dx = x - s.m_xorigin, dy = y - s.m_yorigin;
            // With a box of 0 to 30 by 0 to 40 and the origin at 10, 10, the farthest corner lies
            // 20 and 30 away, so the result is 36.05, truncated to 36.
            best = std::max(best, std::sqrt((float)(dx * dx) + (float)(dy * dy)));
        }
    return Sprite_TruncToInt(best);
}
} // namespace

// A null block or a failed parse returns before any member is touched, so the sprite keeps the
// vector data it had. The reason goes to why, which may be null.
bool CSprite::LoadVector(const uint8_t* data, size_t size, int xorigin, int yorigin, std::string* why)
{
    std::string reason;
    if (why == nullptr) why = &reason;
    if (data == nullptr)
    {
        *why = "no vector data";
        return false;
    }
    // The custom deleter is attached before parsing, so the early return below also releases the
    // record.
    std::shared_ptr<VectorData> v(new VectorData, DeleteVectorData);
    if (!Vector_Parse(data, size, v.get(), why)) return false;
    // The image parts are decoded while the data are still here.
    Vector_MakeTextures(*v, data, size);
    // LoadVectorFile clears this flag before it calls here. When it is set, the sprite keeps its
    // own box mode, preload and precise settings.
    const bool fromGame = m_vectorFromGame;
    m_vector = v;
    std::copy(v->bounds, v->bounds + 4, m_vectorBounds);

    FreeMasks();
    const int maskCount = (int)std::min<size_t>(v->maskRuns.size(), INT32_MAX);
    if (maskCount > 0)
    {
        m_width = (int32_t)std::min<uint32_t>(v->maskWidth, INT32_MAX);
        m_height = (int32_t)std::min<uint32_t>(v->maskHeight, INT32_MAX);
        if (!fromGame) m_precise = 1;
        // These pointers borrow the run data held by the record, which outlives the call that uses
        // them.
        std::vector<const uint8_t*> runs((size_t)maskCount);
        std::vector<int> lengths((size_t)maskCount);
        for (size_t i = 0; i < runs.size(); ++i)
        {
            runs[i] = v->maskRuns[i].data();
            lengths[i] = (int)std::min<size_t>(v->maskRuns[i].size(), INT32_MAX);
        }
        CreateVectorMasks(runs.data(), lengths.data(), maskCount);
    }
    else
    {
        // Bounds are ordered left, right, top, bottom. The size is the right and bottom edge, not
        // the difference: bounds of -5, 95, 0, 40 give 95 by 40.
        m_width = Sprite_TruncToInt(v->bounds[1]);
        m_height = Sprite_TruncToInt(v->bounds[3]);
        if (!fromGame) m_precise = 0;
    }
    if (!fromGame)
    {
        m_bboxmode = 0;
        m_preload = true;
    }
    // A sprite from the game's record that is not precise keeps its own box and origin, and the
    // origin arguments are then ignored.
    if (!fromGame || m_precise)
    {
        m_bboxLeft = Sprite_TruncToInt(v->bounds[0]);
        m_bboxRight = Sprite_TruncToInt(v->bounds[1]);
        m_bboxTop = Sprite_TruncToInt(v->bounds[2]);
        m_bboxBottom = Sprite_TruncToInt(v->bounds[3]);
        m_xorigin = xorigin;
        m_yorigin = yorigin;
    }
    m_numb = (int32_t)std::min<size_t>(v->frames.size(), INT32_MAX);
    m_transparent = true;
    // This comes last because the radius is worked out from the box and origin settled above.
    m_cullRadius = CornerRadius(*this);
    return true;
}

// The save area is searched before the bundle, so a saved file hides a bundled one of the same
// name.
bool CSprite::LoadVectorFile(const char* path, int xorigin, int yorigin)
{
    if (path == nullptr) return false;
    size_t size = 0;
    unsigned char* data = nullptr;
    if (File_ExistsSave(path))
        data = File_LoadFromSave(path, &size);
    else if (File_ExistsBundle(path))
        data = File_LoadFromBundle(path, &size);
    if (data == nullptr) return false;
    // LoadVector reads this flag, so it has to be cleared before the call.
    m_vectorFromGame = false;
    std::string why;
    const bool ok = LoadVector(data, size, xorigin, yorigin, &why);
    // The file buffer is released here for both outcomes, before the result is tested.
    MemoryManager::Free(data);
    if (!ok)
    {
        DebugConsole->Output("Unable to load vector sprite %s: %s\n", path, why.c_str());
        return false;
    }
    m_kind = 1;
    return true;
}

// Only this sprite's hold on the record is dropped; the textures are freed when the last holder
// lets go.
void CSprite::FreeVectorData()
{
    m_vector.reset();
    m_vectorFromGame = false;
    std::fill(m_vectorBounds, m_vectorBounds + 4, 0.0f);
}

// The caller supplies the origin here, while the tiled form uses the sprite's own. Without vector
// data both draw nothing.
void CSprite::DrawVector(int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha)
{
    if (m_vector != nullptr)
        Vector_Draw(*m_vector, frame, xorigin, yorigin, x, y, xscale, yscale, angle, colour, alpha);
}

void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float clipLeft,
                              float clipTop, float clipWidth, float clipHeight, uint32_t colour, float alpha)
{
    if (m_vector != nullptr)
        Vector_DrawTiled(*m_vector, frame, (float)m_xorigin, (float)m_yorigin, m_width, m_height, x, y, xscale,
                         yscale, clipLeft, clipTop, clipWidth, clipHeight, colour, alpha);
}

void Sprite_InstallVectorDrawing()
{
    g_SpriteDrawHooks.vector = [](CSprite* s, int frame, float xo, float yo, float x, float y, float sx, float sy,
                                  float angle, uint32_t colour, float alpha)
    { s->DrawVector(frame, xo, yo, x, y, sx, sy, angle, colour, alpha); };
    // The repeat flags play no part: a vector frame always fills the clip area.
    g_SpriteDrawHooks.vectorTiled = [](CSprite* s, int frame, float x, float y, float sx, float sy, bool, bool,
                                       float left, float top, float width, float height, uint32_t colour,
                                       float alpha)
    { s->DrawVectorTiled(frame, x, y, sx, sy, left, top, width, height, colour, alpha); };
}
