#include "support/GameFileSprites.h"

namespace zktest
{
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
        c.S32(s.xorigin).S32(s.yorigin).S32(s.frames);
        for (int32_t f = 0; f < s.frames; ++f)
            c.U32(0);
        c.U32(s.maskCountOverride >= 0 ? (uint32_t)s.maskCountOverride : (uint32_t)s.masks.size());
        const size_t rowBytes = ((size_t)s.width + 7) / 8;
        for (const std::vector<uint8_t>& mask : s.masks)
            for (int32_t y = 0; y < s.height; ++y)
                for (size_t b = 0; b < rowBytes; ++b)
                {
                    uint8_t byte = 0;
                    for (int k = 0; k < 8; ++k)
                    {
                        const size_t x = b * 8 + (size_t)k, at = (size_t)y * (size_t)s.width + x;
                        if (x < (size_t)s.width && at < mask.size() && mask[at] != 0)
                            byte |= (uint8_t)(0x80 >> k);
                    }
                    c.U8(byte);
                }
    }
}
} // namespace zktest
