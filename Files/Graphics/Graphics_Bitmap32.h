// CBitmap32: the engine's own in-memory image. 32-bit pixel words 0xAARRGGBB
// in one block, row 0 first, no padding. Decoded files, captured screens and
// surfaces, sprite and background frames made at run time pass through it;
// GR_Texture_CreateFromBitmap32 makes it drawable. Colours given as
// arguments are BGR words (red in the low byte).
#pragma once
#include <cstdint>

class CStream;
class TBitmap;

// A BGR colour in the RGB order of a pixel and back (bytes 0 and 2 exchanged).
uint32_t Bitmap32_Swap(uint32_t colour);
// Each of the three low bytes c1 (1 - t) + c2 t, nearest, ties to even; top byte 0.
uint32_t Bitmap32_Mix(uint32_t colour1, uint32_t colour2, double t);

struct Bitmap32Block
{
    int32_t size = 0; // bytes: width x height x 4
    uint32_t* pixels = nullptr;
};

class CBitmap32
{
  public:
    CBitmap32() = default;
    // Opaque in the colour; width and height raised to 1 when below 1.
    CBitmap32(int width, int height, uint32_t colour);
    CBitmap32(const CBitmap32& other);
    // The w x h pixels at (x, y) of the other image; invalid unless the
    // rectangle lies inside it with x, y >= 0 and w, h > 0.
    CBitmap32(const CBitmap32& other, int x, int y, int w, int h);
    // 24 or 32 bits: opaque pixels from the first three bytes (any other
    // format: invalid); then background removal and, with it, smoothing.
    CBitmap32(TBitmap* bitmap, bool removeBack, bool smooth);
    // Keep alpha: a 32-bit bitmap's words copied as they are (any other format:
    // invalid); otherwise as the constructor above.
    CBitmap32(TBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha);
    // Takes over a memory-manager block of width x height pixels (freed with
    // the bitmap, or at once when the size is not one a bitmap can have) and
    // treats it as the TBitmap constructors treat their image: opaque unless
    // keepAlpha, then background removal and, with it, smoothing.
    CBitmap32(uint32_t* block, int width, int height, bool removeBack, bool smooth, bool keepAlpha);
    // Gradient kinds 0..5 (horizontal, vertical, rectangle, ellipse, both sides
    // horizontal, both sides vertical); any other kind stays black.
    CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
    // The stream form (version 540, or 800 read only).
    explicit CBitmap32(CStream* stream);
    virtual ~CBitmap32();
    CBitmap32& operator=(const CBitmap32&) = delete;

    void Clear();
    void Assign(const CBitmap32& other);
    bool IsValid() const { return m_valid; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    Bitmap32Block GetData() const { return m_data; }
    uint32_t* Pixels() const { return m_data.pixels; }

    void RemoveBackground();
    void BleedTransparentColour();
    void SmoothEdges();
    void SetAlphaFromBitmap(const CBitmap32* other);
    void Stretch(int width, int height);
    // A new memory-manager block {left, top, right, bottom}; the caller frees it.
    int32_t* GetBoundingBox() const;
    // New bitmaps (24 bits B, G, R; 32 bits R, G, B, A) or null when invalid.
    TBitmap* CreateTBitmap24() const;
    TBitmap* CreateTBitmap32() const;
    bool WriteToStream(CStream* stream) const;
    // An 8-bit RGBA PNG whose samples are each pixel's bytes in memory order.
    bool write_png_file(const char* path) const;

  private:
    void FromTBitmapRGB(TBitmap* bitmap);
    void FromTBitmapRGBA(TBitmap* bitmap);
    void Finish(bool removeBack, bool smooth);
    bool Allocate(int width, int height);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    Bitmap32Block m_data;
};
