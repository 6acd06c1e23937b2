// The platform bitmap: an in-memory device-independent image held as a .bmp
// block (the file image without its "BM" signature: a 52-byte header, the
// colour table for palette formats, then the pixel rows, top row first), and
// a frame source that hands out bitmaps. Callers hold both by interface and
// delete them through the virtual destructor.
#pragma once
#include <cstdint>

class CStream;

// Pixel format codes.
enum
{
    kBitmapFormat1 = 1,  // one bit per pixel
    kBitmapFormat4 = 2,  // four bits
    kBitmapFormat8 = 3,  // eight bits, palette
    kBitmapFormat15 = 4, // fifteen bits
    kBitmapFormat16 = 5, // sixteen bits
    kBitmapFormat24 = 6, // twenty-four bits
    kBitmapFormat32 = 7, // thirty-two bits
};

// Size of the block header: the .bmp file header less its signature (12
// bytes) and the 40-byte information header.
inline constexpr int kBitmapHeaderSize = 52;

// Format code of a bit count: 1, 4, 8, 15, 16, 24; any other count is 32-bit.
int BitmapFormat_FromBits(int bits);

struct IBitmap
{
    virtual ~IBitmap() {}
    // Replaces the image with the .bmp file that the whole stream holds.
    // False (and no image) when the stream is not a .bmp file this reader
    // understands.
    virtual bool LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() = 0;
    virtual void SetPixelFormat(int format) = 0;
    virtual int GetPixelFormat() = 0;
    // The first pixel row; outRow (when asked) gets the address of `row`,
    // outStride the bytes per row. A bitmap without pixels gets a zeroed
    // block for its width, height and format first.
    virtual uint8_t* GetScanLine(int row, uint8_t** outRow, int* outStride) = 0;
    virtual void EndWrite(int value) = 0;
    virtual void Assign(IBitmap* other) = 0;
    virtual void FreeImage() = 0;
    virtual void* GetHandle() = 0;
    // Takes ownership of a 32-bit block from the memory manager whose header
    // gives the pixel offset (from the block's start), width and height.
    virtual void Attach(void* block, int size) = 0;
};

class TBitmap : public IBitmap
{
  public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool LoadFromStream(CStream* stream) override;
    void SetWidth(int width) override;
    int GetWidth() override { return m_width; }
    void SetHeight(int height) override;
    int GetHeight() override { return m_height; }
    void SetPixelFormat(int format) override;
    int GetPixelFormat() override { return m_format; }
    uint8_t* GetScanLine(int row, uint8_t** outRow, int* outStride) override;
    void EndWrite(int value) override {}
    void Assign(IBitmap* other) override;
    void FreeImage() override;
    void* GetHandle() override { return m_handle; }
    void Attach(void* block, int size) override;

    // Raised by every setter, FreeImage, Assign and a load; callers compare
    // it to notice a changed image.
    int GetChangeCount() const { return m_changeCount; }
    int GetStride() const { return m_stride; }
    const uint8_t* GetBlock() const { return m_block; }
    int GetBlockSize() const { return m_blockSize; }

  private:
    void ComputeStride();
    void ReleaseBlock();
    bool ParseHeader();
    bool ExpandPalette(uint32_t tableOffset, uint32_t tableEntries);

    uint8_t* m_block = nullptr;  // owned, from the memory manager
    void* m_handle = nullptr;    // nothing sets it
    uint8_t* m_pixels = nullptr; // first pixel row, inside m_block
    int32_t m_blockSize = 0;
    int32_t m_format = kBitmapFormat32;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_reserved = -1;
    int32_t m_changeCount = -1;
};

struct IBitmapLoader
{
    virtual ~IBitmapLoader() {}
    virtual bool Load() = 0;
    virtual int GetFrameCount() = 0;
    // A new bitmap of the frame, or null for an index outside the frames.
    virtual TBitmap* GetFrame(int index) = 0;
};

class BitmapLoader : public IBitmapLoader
{
  public:
    BitmapLoader() = default; // empty: no frames
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool Load() override { return false; }
    int GetFrameCount() override { return m_frameCount; }
    TBitmap* GetFrame(int index) override;

  private:
    friend BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int width, int height);

    uint8_t* m_block = nullptr; // one 32-bit image that serves every frame
    int32_t m_frameCount = 0;
    int32_t m_value0 = 0;
    int32_t m_value1 = 1;
};

// A loader of one frame holding a copy of width x height 32-bit pixels; an
// empty loader (no frames) when the size is negative, too large, or there
// are no pixels to copy.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int width, int height);
