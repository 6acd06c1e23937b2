/*
 * Writes sprite and background chunks through ChunkBuilder and encodes small PNG images in memory
 * with libpng. Both chunks have one shape: a count, a table with an offset per slot, then the
 * records of the filled slots. The table comes before the record positions are known, so its words
 * are reserved first and pointed at the records as these are written. The offsets become file
 * offsets only when the GameFileWriter builds the file.
 */
#include "support/GameFileSprites.h"

#include <png.h>

namespace zktest
{
// The width is that of the first row, and the mask is one flat run of cells read as y * width + x,
// so rows must have equal length or later rows shift. Box edges are inclusive: 8 columns give
// right = 7.
SpriteInfo SpriteFromRows(const std::string& name, const std::vector<std::string>& rows, bool precise)
{
    SpriteInfo s;
    s.name = name;
    s.height = (int32_t)rows.size();
    s.width = rows.empty() ? 0 : (int32_t)rows[0].size();
    s.right = s.width - 1;
    s.bottom = s.height - 1;
    s.precise = precise ? 1 : 0;
    std::vector<uint8_t> cells;
    for (const std::string& row : rows)
        for (char c : row)
            cells.push_back(c == '#' ? 1 : 0);
    s.masks.push_back(cells);
    return s;
}

void AddSprites(GameFileWriter& writer, const std::vector<std::optional<SpriteInfo>>& sprites)
{
    ChunkBuilder& c = writer.AddChunk("SPRT");
    c.U32((uint32_t)sprites.size());
    // Holds fixup indexes, not byte positions. An empty slot pushes a 0 that only keeps the
    // indexes in step; the second loop skips it before using the value.
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < sprites.size(); ++i)
    {
        slots.push_back(sprites[i] ? c.LocalRefSlot() : 0);
        if (!sprites[i]) c.U32(0);
    }
    for (size_t i = 0; i < sprites.size(); ++i)
    {
        if (!sprites[i]) continue;
        const SpriteInfo& s = *sprites[i];
        c.SetLocalRef(slots[i], c.Pos());
        c.StringRef(s.name);
        c.S32(s.width).S32(s.height).S32(s.left).S32(s.right).S32(s.bottom).S32(s.top);
        c.S32(s.transparent).S32(s.smooth).S32(s.preload).S32(s.bboxMode).S32(s.precise);
        c.S32(s.xorigin).S32(s.yorigin);
        // Skeleton data win over vector data when both are set, and either kind ends the record
        // here, without frames or masks.
        if (!s.skeletonJson.empty())
        {
            c.S32(-1).U32(1).S32(2).U32(0); // frame count -1, version, kind 2, a word the reader steps over
            c.S32((int32_t)s.skeletonJson.size()).S32((int32_t)s.skeletonAtlas.size());
            c.S32((int32_t)s.skeletonImage.size()).S32(s.pageWidth).S32(s.pageHeight);
            // Scrambled one by one, because the key starts again at 0x5D for each text.
            const std::string texts = ScrambleSkeletonText(s.skeletonJson) + ScrambleSkeletonText(s.skeletonAtlas);
            c.Bytes(reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
            c.Bytes(s.skeletonImage.data(), s.skeletonImage.size());
            continue;
        }
        if (!s.vector.empty())
        {
            // Frame count -1, record version, kind 1, a word the reader steps over, the data.
            c.S32(-1).U32(3).S32(1).U32(0).Bytes(s.vector.data(), s.vector.size());
            continue;
        }
        c.S32(s.pages.empty() ? s.frames : (int32_t)s.pages.size());
        if (s.pages.empty())
            for (int32_t f = 0; f < s.frames; ++f)
                c.U32(0);
        for (int page : s.pages)
            if (page < 0)
                c.U32(0);
            else
                c.PageRef((uint32_t)page);
        c.U32(s.maskCountOverride >= 0 ? (uint32_t)s.maskCountOverride : (uint32_t)s.masks.size());
        // Rows are padded to whole bytes with the leftmost pixel in the top bit. A width of 10
        // takes 2 bytes, and x = 9 is bit 0x40 of the second.
        const size_t rowBytes = ((size_t)s.width + 7) / 8;
        for (const std::vector<uint8_t>& mask : s.masks)
            for (int32_t y = 0; y < s.height; ++y)
                for (size_t b = 0; b < rowBytes; ++b)
                {
                    uint8_t byte = 0;
                    for (int k = 0; k < 8; ++k)
                    {
                        const size_t x = b * 8 + (size_t)k, at = (size_t)y * (size_t)s.width + x;
                        // Padding bits and cells past the end of a short mask stay 0, so they are
                        // free.
                        if (x < (size_t)s.width && at < mask.size() && mask[at] != 0)
                            byte |= (uint8_t)(0x80 >> k);
                    }
                    c.U8(byte);
                }
    }
}

std::string ScrambleSkeletonText(const std::string& text)
{
    std::string out = text;
    // The keys run 0x5D, 0x26, 0xCA: 93 * 94 = 8742, which is 38 modulo 256. "AA" is thus stored
    // as 0x9E 0x67.
    uint8_t k = 0x5D;
    for (char& c : out)
    {
        c = (char)(uint8_t)((uint8_t)c + k);
        k = (uint8_t)(k * (k + 1));
    }
    return out;
}

void AddBackgrounds(GameFileWriter& writer, const std::vector<std::optional<BackgroundInfo>>& backgrounds)
{
    ChunkBuilder& c = writer.AddChunk("BGND");
    c.U32((uint32_t)backgrounds.size());
    std::vector<uint32_t> slots;
    for (const auto& b : backgrounds)
    {
        slots.push_back(b ? c.LocalRefSlot() : 0);
        if (!b) c.U32(0);
    }
    for (size_t i = 0; i < backgrounds.size(); ++i)
    {
        if (!backgrounds[i]) continue;
        const BackgroundInfo& b = *backgrounds[i];
        c.SetLocalRef(slots[i], c.Pos());
        c.StringRef(b.name).S32(b.transparent).S32(b.smooth).S32(b.preload);
        if (b.page < 0)
            c.U32(0);
        else
            c.PageRef((uint32_t)b.page);
    }
}

namespace
{
void AppendPng(png_structp png, png_bytep data, png_size_t n)
{
    // The io pointer is the output vector that PngFromPixels registers.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
} // namespace

std::vector<uint8_t> PngFromPixels(int width, int height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row((size_t)width * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Reorders the word into the R, G, B, A bytes PNG wants: 0x80FF2010 becomes FF 20 10
            // 80. There must be width * height pixels, as the index is not checked.
            const uint32_t p = pixels[(size_t)y * width + x];
            row[(size_t)x * 4 + 0] = (uint8_t)(p >> 16);
            row[(size_t)x * 4 + 1] = (uint8_t)(p >> 8);
            row[(size_t)x * 4 + 2] = (uint8_t)p;
            row[(size_t)x * 4 + 3] = (uint8_t)(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
} // namespace zktest
