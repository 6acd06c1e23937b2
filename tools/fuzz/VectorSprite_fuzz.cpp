// libFuzzer target: vector sprite data (a SPRT record's vector block or a
// ".zks" file) read, every mask decoded, and every triangle, fringe edge and
// gradient stop of the result walked; then the same data loaded into a sprite
// record (embedded images decoded, masks built, box and frame bounds taken).
#include "Fuzz_Support.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Vector.h"

#include <memory>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    VectorData v;
    std::string why;
    if (!Vector_Parse(data, size, &v, &why)) return 0;
    for (const std::vector<uint8_t>& runs : v.maskRuns)
        if (Vector_DecodeMask(runs, v.maskWidth, v.maskHeight).size() != (size_t)v.maskWidth * v.maskHeight)
            std::abort();
    for (const VectorItem& item : v.items)
        for (const VectorSubShape& s : item.shapes)
        {
            for (const VectorFillStyle& f : s.fills)
                (void)Vector_GradientColourAt(f, 128);
            for (const VectorPath& p : s.paths)
            {
                size_t fillPoints = p.fillPoints.size() / 2, strokePoints = p.strokePoints.size() / 2;
                for (uint16_t i : p.fillTriangles)
                    if (i >= fillPoints) std::abort();
                for (uint16_t i : p.strokeTriangles)
                    if (i >= strokePoints) std::abort();
                for (uint16_t i : p.fillFringe)
                    if (i >= fillPoints || i >= p.fillOffsets.size() / 2) std::abort();
                for (uint16_t i : p.strokeFringe)
                    if (i >= strokePoints || i >= p.strokeOffsets.size() / 2) std::abort();
            }
        }
    for (const VectorItem& item : v.items)
        for (int k = 0; k < 3; ++k)
            if ((uint64_t)item.partOffset[k] + item.partLength[k] > size) std::abort();

    std::unique_ptr<CSprite> sprite(Sprite_NewRecord());
    sprite->Clear();
    sprite->m_kind = 1;
    if (!sprite->LoadVector(data, size, 3, 4, &why)) std::abort(); // the reader took it above
    int32_t bounds[4];
    for (int f = 0; f < sprite->m_numb && f < 64; ++f)
    {
        sprite->GetFrameBounds(f, bounds);
        if (const uint8_t* m = sprite->MaskForFrame(f))
        {
            volatile uint8_t last = m[(size_t)sprite->m_width * (size_t)sprite->m_height - 1];
            (void)last;
        }
    }
    sprite->ComputeBoundingBox();
    return 0;
}
