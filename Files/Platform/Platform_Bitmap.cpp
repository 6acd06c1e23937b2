#include "Platform/Platform_Bitmap.h"

#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
// Header fields, as offsets into the block (the file's offsets less two).
constexpr int kOffPixelData = 8;    // u32, counted from the start of the file
constexpr int kOffInfoSize = 12;    // u32
constexpr int kOffWidth = 16;       // s32
constexpr int kOffHeight = 20;      // s32, positive for bottom-up rows
constexpr int kOffPlanes = 24;      // u16
constexpr int kOffBits = 26;        // u16
constexpr int kOffCompression = 28; // u32
constexpr int kOffColoursUsed = 44; // u32

constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Get16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
void Put16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
} // namespace

int BitmapFormat_FromBits(int bits)
{
    switch (bits)
    {
        case 1:
            return kBitmapFormat1;
        case 4:
            return kBitmapFormat4;
        case 8:
            return kBitmapFormat8;
        case 15:
            return kBitmapFormat15;
        case 16:
            return kBitmapFormat16;
        case 24:
            return kBitmapFormat24;
        default:
            return kBitmapFormat32;
    }
}

// ---------------------------------------------------------------- TBitmap

TBitmap::~TBitmap()
{
    ReleaseBlock();
}

void TBitmap::ReleaseBlock()
{
    if (m_block != nullptr) ZK_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

// Bytes per row, unpadded; divisions truncate. A row too long for the
// stride word gives stride -1, for which GetScanLine makes no block.
void TBitmap::ComputeStride()
{
    int64_t stride;
    switch (m_format)
    {
        case kBitmapFormat1:
            stride = m_width / 8;
            break;
        case kBitmapFormat4:
            stride = m_width / 2;
            break;
        case kBitmapFormat8:
            stride = m_width;
            break;
        case kBitmapFormat15:
        case kBitmapFormat16:
            stride = int64_t(m_width) * 2;
            break;
        case kBitmapFormat24:
            stride = int64_t(m_width) * 3;
            break;
        default:
            stride = int64_t(m_width) * 4;
            break;
    }
    m_stride = stride > INT32_MAX ? -1 : static_cast<int32_t>(stride);
}

void TBitmap::SetWidth(int width)
{
    m_width = width;
    ++m_changeCount;
    ComputeStride();
}

void TBitmap::SetHeight(int height)
{
    m_height = height;
    ++m_changeCount;
    ComputeStride();
}

void TBitmap::SetPixelFormat(int format)
{
    m_format = format;
    ++m_changeCount;
    ComputeStride();
}

void TBitmap::FreeImage()
{
    ReleaseBlock();
    ++m_changeCount;
}

bool TBitmap::LoadFromStream(CStream* stream)
{
    FreeImage();
    if (stream == nullptr || stream->GetPosition() == stream->GetSize()) return false;
    char signature[2] = {0, 0};
    if (stream->Read(signature, 2) != 2 || signature[0] != 'B' || signature[1] != 'M') return false;

    // The whole stream is one .bmp file; the block drops its signature.
    const int32_t fileSize = stream->GetSize();
    if (fileSize < 2 + kBitmapHeaderSize || uint32_t(fileSize) - 2 > MemoryManager::kMaxBlock) return false;
    m_blockSize = fileSize - 2;
    m_block = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(m_blockSize)));
    stream->SetPosition(0);
    stream->Read(signature, 2);
    if (stream->Read(m_block, m_blockSize) != m_blockSize || !ParseHeader())
    {
        ReleaseBlock();
        return false;
    }
    ++m_changeCount;
    return true;
}

// Checks the header of a block read from a file against the bytes that are
// there, points at the pixels, turns the rows top row first and expands an
// eight-bit palette image to 32 bits. Rows keep the file's padding to a
// multiple of four bytes: the stride is the file's row length.
bool TBitmap::ParseHeader()
{
    const uint32_t infoSize = Get32(m_block + kOffInfoSize);
    const int32_t width = static_cast<int32_t>(Get32(m_block + kOffWidth));
    const int32_t height = static_cast<int32_t>(Get32(m_block + kOffHeight));
    const int bits = Get16(m_block + kOffBits);
    const uint32_t compression = Get32(m_block + kOffCompression);
    const uint32_t pixelData = Get32(m_block + kOffPixelData);

    // Only uncompressed bottom-up rows in the usual bit counts, with an
    // information header of at least the 40 bytes read here.
    if (infoSize < 40 || uint64_t(kOffInfoSize) + infoSize > uint64_t(m_blockSize)) return false;
    if (width <= 0 || height <= 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != kCompressionNone && compression != kCompressionBitFields) return false;

    const uint64_t pixelOffset = uint64_t(pixelData) - 2;
    const uint64_t fileStride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
    const uint64_t rowsSize = fileStride * uint64_t(height);
    if (pixelData < 2 || pixelOffset < uint64_t(kOffInfoSize) + infoSize) return false;
    if (pixelOffset + rowsSize > uint64_t(m_blockSize)) return false;

    m_width = width;
    m_height = height;
    m_format = BitmapFormat_FromBits(bits);
    m_stride = static_cast<int32_t>(fileStride);
    m_pixels = m_block + pixelOffset;

    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(m_pixels + int64_t(top) * m_stride, m_pixels + int64_t(top + 1) * m_stride,
                         m_pixels + int64_t(bottom) * m_stride);

    if (m_format == kBitmapFormat8)
    {
        // The colour table follows the information header and ends where the
        // pixels begin; an index past its entries reads as opaque black.
        const uint32_t tableOffset = kOffInfoSize + infoSize;
        uint32_t entries = Get32(m_block + kOffColoursUsed);
        if (entries == 0 || entries > 256) entries = 256;
        entries = static_cast<uint32_t>(std::min<uint64_t>(entries, (pixelOffset - tableOffset) / 4));
        return ExpandPalette(tableOffset, entries);
    }
    return true;
}

bool TBitmap::ExpandPalette(uint32_t tableOffset, uint32_t tableEntries)
{
    const uint64_t newSize = uint64_t(m_width) * uint64_t(m_height) * 4 + kBitmapHeaderSize;
    if (newSize > MemoryManager::kMaxBlock) return false;

    uint32_t palette[256] = {};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t argb = 0xFF000000u;
        if (i < tableEntries)
        {
            const uint8_t* e = m_block + tableOffset + 4 * i; // blue, green, red, reserved
            argb |= uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
        palette[i] = argb;
    }

    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(static_cast<size_t>(newSize)));
    std::memcpy(block, m_block, kBitmapHeaderSize);
    Put16(block + kOffBits, 32);
    Put32(block + kOffPixelData, kBitmapHeaderSize);
    uint8_t* out = block + kBitmapHeaderSize;
    for (int32_t y = 0; y < m_height; ++y)
    {
        const uint8_t* src = m_pixels + int64_t(y) * m_stride;
        for (int32_t x = 0; x < m_width; ++x, out += 4)
            Put32(out, palette[src[x]]);
    }
    ReleaseBlock();
    m_block = block;
    m_blockSize = static_cast<int32_t>(newSize);
    m_pixels = block + kBitmapHeaderSize;
    m_format = kBitmapFormat32;
    m_stride = m_width * 4;
    return true;
}

uint8_t* TBitmap::GetScanLine(int row, uint8_t** outRow, int* outStride)
{
    if (outRow != nullptr) *outRow = nullptr;
    if (outStride != nullptr) *outStride = 0;
    if (m_width < 0 || m_height < 0 || m_stride < 0) return nullptr;
    const uint64_t needed = uint64_t(m_stride) * uint64_t(m_height);
    if (needed + kBitmapHeaderSize > MemoryManager::kMaxBlock) return nullptr;

    // A new zeroed block when there is none, or when the one there is too
    // small for the rows that width, height and format now describe.
    if (m_block == nullptr || uint64_t(m_pixels - m_block) + needed > uint64_t(m_blockSize))
    {
        ReleaseBlock();
        m_blockSize = static_cast<int32_t>(needed + kBitmapHeaderSize);
        m_block = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(m_blockSize)));
        Put32(m_block + kOffPixelData, kBitmapHeaderSize);
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (outRow != nullptr && row >= 0 && row < m_height) *outRow = m_pixels + int64_t(row) * m_stride;
    if (outStride != nullptr) *outStride = m_stride;
    return m_pixels;
}

void TBitmap::Assign(IBitmap* other)
{
    if (other == this) return;
    FreeImage();
    if (other != nullptr)
    {
        m_width = other->GetWidth();
        m_height = other->GetHeight();
        m_format = other->GetPixelFormat();
        ComputeStride();
        TBitmap* source = dynamic_cast<TBitmap*>(other);
        if (source != nullptr && source->m_block != nullptr)
        {
            // A byte copy of the block, with the pixels at the same place and
            // the same row length (loaded files keep their row padding).
            m_blockSize = source->m_blockSize;
            m_block = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(static_cast<size_t>(m_blockSize)));
            std::memcpy(m_block, source->m_block, static_cast<size_t>(m_blockSize));
            m_pixels = m_block + (source->m_pixels - source->m_block);
            m_format = source->m_format;
            m_stride = source->m_stride;
        }
    }
    ++m_changeCount;
}

void TBitmap::Attach(void* block, int size)
{
    ReleaseBlock();
    if (block == nullptr) return;
    uint8_t* b = static_cast<uint8_t*>(block);
    bool valid = size >= kBitmapHeaderSize;
    uint32_t pixelOffset = 0;
    int32_t width = 0, height = 0;
    if (valid)
    {
        pixelOffset = Get32(b + kOffPixelData);
        width = static_cast<int32_t>(Get32(b + kOffWidth));
        height = static_cast<int32_t>(Get32(b + kOffHeight));
        valid = width >= 0 && height >= 0 && pixelOffset >= uint32_t(kBitmapHeaderSize) &&
                uint64_t(pixelOffset) + uint64_t(width) * 4 * uint64_t(height) <= uint64_t(size);
    }
    if (!valid)
    {
        // Ownership was handed over: a block that does not hold its image is freed.
        ZK_FREE(block);
        return;
    }
    m_block = b;
    m_blockSize = size;
    m_pixels = b + pixelOffset;
    m_width = width;
    m_height = height;
    m_format = kBitmapFormat32;
    m_stride = width * 4;
}

// ---------------------------------------------------------------- BitmapLoader

BitmapLoader::~BitmapLoader()
{
    if (m_block != nullptr) ZK_FREE(m_block);
}

BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int width, int height)
{
    BitmapLoader* loader = new BitmapLoader();
    if (width < 0 || height < 0) return loader;
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    if (pixelBytes + kBitmapHeaderSize > MemoryManager::kMaxBlock) return loader;
    if (pixels == nullptr && pixelBytes != 0) return loader;

    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(pixelBytes + kBitmapHeaderSize)));
    Put32(block + kOffPixelData, kBitmapHeaderSize);
    Put32(block + kOffInfoSize, 40);
    Put32(block + kOffWidth, static_cast<uint32_t>(width));
    Put32(block + kOffHeight, static_cast<uint32_t>(height));
    Put16(block + kOffPlanes, 1);
    Put16(block + kOffBits, 32);
    Put32(block + kOffCompression, 0);
    if (pixelBytes != 0) std::memcpy(block + kBitmapHeaderSize, pixels, static_cast<size_t>(pixelBytes));
    loader->m_block = block;
    loader->m_frameCount = 1;
    loader->m_value0 = 0;
    loader->m_value1 = 1;
    return loader;
}

TBitmap* BitmapLoader::GetFrame(int index)
{
    if (index < 0 || index >= m_frameCount || m_block == nullptr) return nullptr;
    const uint64_t size =
        uint64_t(uint32_t(Get32(m_block + kOffWidth))) * uint64_t(uint32_t(Get32(m_block + kOffHeight))) * 4 +
        kBitmapHeaderSize;
    void* copy = ZK_ALLOC_NOCLEAR(static_cast<size_t>(size));
    std::memcpy(copy, m_block, static_cast<size_t>(size));
    TBitmap* bitmap = new TBitmap();
    bitmap->Attach(copy, static_cast<int>(size));
    return bitmap;
}
