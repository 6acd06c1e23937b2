// Sprite frames made while the game runs: strips decoded from image files and
// web replies, frames captured from the screen or surfaces, frames appended
// or merged from other sprites, alpha taken from another sprite, frame images
// handed out for saving, and the stream form of a sprite. Every builder ends
// with textures, own page entries, box and masks that match the new frames.
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Image/Image_Decode.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
enum
{
    kStreamVersionOld = 542,
    kStreamVersion = 800,
    kMaskStreamVersion = 800,
};

// A frame image from a captured bitmap: alpha kept (then background removal
// and smoothing by the flags), or made opaque first. Null when the bitmap's
// format gives no image.
CBitmap32* FrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha)
{
    if (bitmap == nullptr) return nullptr;
    std::unique_ptr<CBitmap32> b(keepAlpha ? new CBitmap32(bitmap, transparent, smooth, true)
                                           : new CBitmap32(bitmap, transparent, smooth));
    return b->IsValid() && b->Pixels() != nullptr ? b.release() : nullptr;
}

// True when every frame the sprite has is an image of its own (a sprite
// without frames qualifies): what appending and merging need.
bool OwnsFrameImages(const CSprite& s)
{
    if (s.m_numb <= 0) return true;
    if (s.m_kind != 0 || s.m_bitmaps.size() != (size_t)s.m_numb) return false;
    for (const CBitmap32* b : s.m_bitmaps)
        if (b == nullptr || !b->IsValid()) return false;
    return true;
}

// Reads a stream's fields and notices data that end early: CStream reads past
// the end as 0, which must not pass for a stored value.
struct StreamReader
{
    CStream* s;
    bool ok = true;
    int32_t Remaining() const { return s->GetSize() - s->GetPosition(); }
    int32_t Int()
    {
        if (Remaining() < 4)
        {
            ok = false;
            return 0;
        }
        return s->ReadInt32();
    }
    bool Bool() { return Int() != 0; }
};

// Mask i of a stored sprite: a version (any but 800 carries nothing more),
// width, height, four unused integers, then one 32-bit flag per cell, row by
// row. False when the cells run past the data.
bool ReadMask(StreamReader& in, int* width, int* height, std::vector<uint8_t>* cells, bool* present)
{
    *present = false;
    if (in.Int() != kMaskStreamVersion) return in.ok;
    const int32_t w = in.Int(), h = in.Int();
    for (int k = 0; k < 4; ++k)
        in.Int();
    if (!in.ok || w <= 0 || h <= 0 || (int64_t)w * h > in.Remaining() / 4) return false;
    cells->resize((size_t)w * (size_t)h);
    for (size_t k = 0; k < cells->size(); ++k)
        (*cells)[k] = in.Bool() ? 1 : 0;
    *width = w;
    *height = h;
    *present = true;
    return in.ok;
}

// A stored frame image; null when it is not there whole.
CBitmap32* ReadFrame(CStream* stream)
{
    std::unique_ptr<CBitmap32> b(new CBitmap32(stream));
    return b->IsValid() && b->Pixels() != nullptr ? b.release() : nullptr;
}

// A decoder of image data into a new memory-manager block, or null.
using Decoder = uint32_t* (*)(const void*, int, int*, int*);
} // namespace

bool CSprite::LoadFromFile(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
                           int xorig, int yorig, bool keepAlpha)
{
    (void)preload; // files are always loaded at once
    if (name == nullptr) return false;
    size_t size = 0;
    unsigned char* data = nullptr;
    if (File_ExistsSave(name))
        data = File_LoadFromSave(name, &size);
    else if (File_ExistsBundle(name))
        data = File_LoadFromBundle(name, &size);
    if (data == nullptr) return false;
    const bool ok = size <= 0x7FFFFFFF && LoadPNG(data, (int)size, frames, precise, transparent, smooth,
                                                  xorig, yorig, keepAlpha, name);
    MemoryManager::Free(data);
    return ok;
}

namespace
{
// The sizes the image's header declares, checked before anything is decoded:
// each frame becomes one texture, so no frame may be larger than the largest
// texture. False (with a line naming the image) when the image is refused.
bool SizeAllowed(const uint8_t* data, int size, int frames, const char* source)
{
    int w = 0, h = 0;
    if (!Image_ReadSize(data, size, &w, &h)) return true; // the decoder refuses what this cannot read
    const int limit = Graphics::GetMaxTextureSize(), frameWidth = w / std::max(frames, 1);
    if (w <= kImageMaxSide && h <= kImageMaxSide && frameWidth <= limit && h <= limit) return true;
    DebugConsole->Output(
        "Unable to load sprite %s: %d x %d image, %d frames; a frame may be at most %d x %d\n",
        source != nullptr ? source : "", w, h, std::max(frames, 1), limit, limit);
    return false;
}

bool LoadDecoded(CSprite& s, Decoder decode, const uint8_t* data, int size, int frames, bool precise,
                 bool transparent, bool smooth, int xorig, int yorig, bool keepAlpha, const char* source)
{
    if (data == nullptr || !SizeAllowed(data, size, frames, source)) return false;
    int w = 0, h = 0;
    uint32_t* px = decode(data, size, &w, &h);
    if (px == nullptr)
    {
        DebugConsole->Output("Unable to load sprite %s: the image does not decode\n",
                             source != nullptr ? source : "");
        return false;
    }
    return s.LoadFromBlock(px, w, h, frames, precise, transparent, smooth, xorig, yorig, keepAlpha, source);
}
} // namespace

bool CSprite::LoadPNG(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                      int xorig, int yorig, bool keepAlpha, const char* source)
{
    return LoadDecoded(*this, Image_DecodePNGOwned, data, size, frames, precise, transparent, smooth, xorig,
                       yorig, keepAlpha, source);
}

bool CSprite::LoadJPEG(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                       int xorig, int yorig, bool keepAlpha, const char* source)
{
    return LoadDecoded(*this, Image_DecodeJPEG, data, size, frames, precise, transparent, smooth, xorig,
                       yorig, keepAlpha, source);
}

bool CSprite::LoadGIF(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                      int xorig, int yorig, bool keepAlpha, const char* source)
{
    return LoadDecoded(*this, Image_DecodeGIF, data, size, frames, precise, transparent, smooth, xorig, yorig,
                       keepAlpha, source);
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int width, int height, int frames, bool precise,
                             bool transparent, bool smooth, int xorig, int yorig, bool keepAlpha)
{
    if (pixels == nullptr || width <= 0 || height <= 0 ||
        (uint64_t)width * height * 4 > MemoryManager::kMaxBlock)
        return LoadFromBlock(nullptr, 0, 0, frames, precise, transparent, smooth, xorig, yorig, keepAlpha,
                             nullptr);
    const size_t bytes = (size_t)width * height * 4;
    uint32_t* block = static_cast<uint32_t*>(ZK_ALLOC_NOCLEAR(bytes));
    std::memcpy(block, pixels, bytes);
    return LoadFromBlock(block, width, height, frames, precise, transparent, smooth, xorig, yorig, keepAlpha,
                         nullptr);
}

bool CSprite::LoadFromBlock(uint32_t* block, int width, int height, int frames, bool precise,
                            bool transparent, bool smooth, int xorig, int yorig, bool keepAlpha,
                            const char* source)
{
    if (!LoadStrip(block, width, height, transparent, smooth, frames, keepAlpha, source)) return false;
    m_xorigin = xorig;
    m_yorigin = yorig;
    m_bboxmode = 0;
    m_preload = true;
    m_precise = precise ? 1 : 0;
    CreateTextures();
    InitLocalTPE();
    ComputeBoundingBox();
    CreateMask();
    return true;
}

bool CSprite::LoadStrip(uint32_t* block, int width, int height, bool transparent, bool smooth, int frames,
                        bool keepAlpha, const char* source)
{
    DebugConsole->Output("calling pLoader->Create\n");
    if (frames < 1) frames = 1;
    // The image is made and checked before anything of the sprite is let go,
    // so a strip that cannot be split leaves the sprite as it was. The block
    // becomes the image itself; only a strip of several frames is copied out.
    std::unique_ptr<CBitmap32> whole;
    if (block != nullptr)
        whole.reset(keepAlpha ? new CBitmap32(block, width, height, false, false, true)
                              : new CBitmap32(block, width, height, transparent, smooth, false));
    if (whole == nullptr || !whole->IsValid() || whole->Pixels() == nullptr)
    {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        if (source != nullptr) DebugConsole->Output("Unable to load sprite %s\n", source);
        return false;
    }
    if (whole->GetWidth() < frames)
    {
        DebugConsole->Output("CSprite::LoadStrip :: %d frames do not fit an image %d pixels wide%s%s\n",
                             frames, whole->GetWidth(), source != nullptr ? " in " : "",
                             source != nullptr ? source : "");
        return false;
    }
    DebugConsole->Output("calling Clear()\n");
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    DebugConsole->Output("About to get widths and heights\n");
    m_numb = frames;
    m_width = whole->GetWidth() / frames;
    m_height = whole->GetHeight();
    DebugConsole->Output("TBitmap has w=%d, h=%d\n", whole->GetWidth(), whole->GetHeight());
    m_bitmaps.reserve((size_t)frames);
    if (frames == 1)
        m_bitmaps.push_back(whole.release());
    else
        for (int i = 0; i < frames; ++i)
            m_bitmaps.push_back(new CBitmap32(*whole, i * m_width, 0, m_width, m_height));
    return true;
}

void CSprite::CreateFromBitmap(TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int xorig, int yorig, bool keepAlpha)
{
    CBitmap32* frame = FrameFromBitmap(bitmap, transparent, smooth, keepAlpha);
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_precise = precise ? 1 : 0;
    m_bboxmode = 0;
    m_xorigin = xorig;
    m_yorigin = yorig;
    if (frame != nullptr)
    {
        m_numb = 1;
        m_width = frame->GetWidth();
        m_height = frame->GetHeight();
        m_bitmaps.push_back(frame);
    }
    DebugConsole->Output("Init Texture\n");
    CreateTextures();
    DebugConsole->Output("Init local TPE\n");
    InitLocalTPE();
    DebugConsole->Output("Compute Bounding Box\n");
    ComputeBoundingBox();
    DebugConsole->Output("Create Mask\n");
    CreateMask();
}

bool CSprite::AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha)
{
    if (m_kind != 0) return false;
    // Frames that are game-file pages have no images to keep beside the new
    // one: they are read back from their pages first.
    if (m_numb > 0 && m_bitmaps.empty())
    {
        if (!ReadBackFrames()) return false;
        ForgetPageEntries();
    }
    if (!OwnsFrameImages(*this)) return false;
    std::unique_ptr<CBitmap32> frame(FrameFromBitmap(bitmap, transparent, smooth, keepAlpha));
    if (frame == nullptr) return false;
    if (m_numb <= 0)
    {
        m_width = frame->GetWidth();
        m_height = frame->GetHeight();
    }
    frame->Stretch(m_width, m_height);
    m_bitmaps.push_back(frame.release());
    m_numb = (int32_t)m_bitmaps.size();
    CreateTextures();
    InitLocalTPE();
    ComputeBoundingBox();
    CreateMask();
    return true;
}

bool CSprite::Merge(const CSprite& source)
{
    if (!OwnsFrameImages(*this))
    {
        Error_ShowRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
        return false;
    }
    if (!OwnsFrameImages(source))
    {
        Error_ShowRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
        return false;
    }
    if (source.m_numb <= 0) return true;
    if (m_numb <= 0)
    {
        m_width = source.m_width;
        m_height = source.m_height;
    }
    // Copies first: merging a sprite into itself reads the frames it grows.
    std::vector<CBitmap32*> added;
    added.reserve((size_t)source.m_numb);
    for (int i = 0; i < source.m_numb; ++i)
    {
        added.push_back(new CBitmap32(*source.m_bitmaps[(size_t)i]));
        added.back()->Stretch(m_width, m_height);
    }
    m_bitmaps.insert(m_bitmaps.end(), added.begin(), added.end());
    m_numb = (int32_t)m_bitmaps.size();
    CreateTextures();
    InitLocalTPE();
    ComputeBoundingBox();
    CreateMask();
    return true;
}

bool CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.m_numb <= 0) return true;
    if (!OwnsFrameImages(*this))
    {
        Error_ShowRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                          false);
        return false;
    }
    if (!OwnsFrameImages(source))
    {
        Error_ShowRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
                          false);
        return false;
    }
    for (size_t i = 0; i < m_bitmaps.size(); ++i)
        m_bitmaps[i]->SetAlphaFromBitmap(source.m_bitmaps[i % (size_t)source.m_numb]);
    CreateTextures();
    InitLocalTPE();
    return true;
}

TBitmap* CSprite::GetFrameBitmap(int frame) const
{
    if (m_kind != 0 || frame < 0 || frame >= m_numb || (size_t)frame >= m_bitmaps.size() ||
        m_bitmaps[(size_t)frame] == nullptr)
        return nullptr;
    return m_bitmaps[(size_t)frame]->CreateTBitmap32();
}

bool CSprite::LoadFromStream(CStream* stream)
{
    Clear();
    if (stream == nullptr) return false;
    StreamReader in{stream};
    const int32_t version = in.Int();
    std::vector<std::unique_ptr<CBitmap32>> frames;
    // Every stored frame is at least its version and presence words.
    auto readFrames = [&](int32_t count) {
        if (count < 0 || count > in.Remaining() / 8) return false;
        for (int32_t i = 0; i < count; ++i)
        {
            frames.emplace_back(ReadFrame(stream));
            if (frames.back() == nullptr) return false;
        }
        return true;
    };
    bool ok = false;
    if (version == kStreamVersionOld)
    {
        int32_t v[14];
        for (int32_t& x : v)
            x = in.Int();
        ok = in.ok && readFrames(v[13]);
        for (const auto& f : frames)
            ok = ok && f->GetWidth() == v[0] && f->GetHeight() == v[1];
        if (ok)
        {
            m_width = v[0];
            m_height = v[1];
            m_bboxLeft = v[2];
            m_bboxRight = v[3];
            m_bboxBottom = v[4];
            m_bboxTop = v[5];
            m_transparent = v[6] != 0;
            m_smooth = v[7] != 0;
            m_preload = v[8] != 0;
            m_bboxmode = v[9];
            m_precise = v[10] != 0 ? 1 : 0;
            m_xorigin = v[11];
            m_yorigin = v[12];
        }
    }
    else if (version == kStreamVersion)
    {
        const int32_t xorig = in.Int(), yorig = in.Int(), count = in.Int();
        ok = in.ok && readFrames(count);
        // Every frame has the size of the sprite: the last one read gives it.
        for (const auto& f : frames)
            ok = ok && f->GetWidth() == frames.back()->GetWidth() && f->GetHeight() == frames.back()->GetHeight();
        const bool separate = in.Bool();
        std::vector<uint8_t> masks;
        int maskCount = 0, mw = 0, mh = 0;
        bool allPresent = true;
        if (ok && in.ok && count > 0)
        {
            const int n = separate ? count : 1;
            for (int i = 0; i < n && ok; ++i)
            {
                std::vector<uint8_t> cells;
                int w = 0, h = 0;
                bool present = false;
                ok = ReadMask(in, &w, &h, &cells, &present);
                if (!present || (maskCount > 0 && (w != mw || h != mh)))
                {
                    allPresent = false;
                    continue;
                }
                mw = w;
                mh = h;
                masks.insert(masks.end(), cells.begin(), cells.end());
                ++maskCount;
            }
        }
        ok = ok && in.ok;
        if (ok)
        {
            m_xorigin = xorig;
            m_yorigin = yorig;
            if (!frames.empty())
            {
                m_width = frames.back()->GetWidth();
                m_height = frames.back()->GetHeight();
            }
            // Masks that do not match the frames leave the sprite colliding by its box.
            if (allPresent && maskCount > 0) SetMasks(maskCount, mw, mh, std::move(masks));
        }
    }
    if (!ok)
    {
        Clear();
        return false;
    }
    m_numb = (int32_t)frames.size();
    for (auto& f : frames)
        m_bitmaps.push_back(f.release());
    if (version == kStreamVersionOld)
        CreateMask();
    else
        ComputeBoundingBox();
    // Loaded frames are drawable at once.
    CreateTextures();
    InitLocalTPE();
    return true;
}

bool CSprite::SaveToStream(CStream* stream) const
{
    if (stream == nullptr || m_kind != 0 || !OwnsFrameImages(*this)) return false;
    stream->WriteInt32(kStreamVersionOld);
    for (int32_t v : {m_width, m_height, m_bboxLeft, m_bboxRight, m_bboxBottom, m_bboxTop})
        stream->WriteInt32(v);
    stream->WriteBool(m_transparent ? 1 : 0);
    stream->WriteBool(m_smooth ? 1 : 0);
    stream->WriteBool(m_preload ? 1 : 0);
    stream->WriteInt32(m_bboxmode);
    stream->WriteBool(m_precise != 0 ? 1 : 0);
    stream->WriteInt32(m_xorigin);
    stream->WriteInt32(m_yorigin);
    stream->WriteInt32(m_numb);
    for (int i = 0; i < m_numb; ++i)
        m_bitmaps[(size_t)i]->WriteToStream(stream);
    return true;
}
