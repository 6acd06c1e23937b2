/*
 * Writes room descriptions as one chunk: a table of entry offsets, then each present room as a
 * fixed block followed by its lists. List positions are unknown while the fixed block is written,
 * so ListField reserves a slot for each and WriteList fills it once the block is complete. The
 * order of the write calls is the binary layout, so moving one shifts the fields after it.
 * Creation code takes one field in either form, an index or a text reference.
 */
#include "support/GameFileWriter_Room.h"

#include <cstring>

namespace zktest
{
namespace
{
uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// An index is written even when it is -1, while missing source text becomes a 0 reference. Both
// forms have the same width, so later fields keep their offsets.
void CodeField(ChunkBuilder& c, bool withCode, int32_t index, const std::string& text)
{
    if (withCode)
        c.S32(index);
    else if (text.empty())
        c.U32(0);
    else
        c.StringRef(text);
}

// A list field: 0 for an absent list, else a reference filled by WriteList.
template <typename T> uint32_t ListField(ChunkBuilder& c, const std::vector<T>& records, bool writeEmpty)
{
    // UINT32_MAX marks a list that has no slot, and WriteList returns at once on it. With
    // writeEmpty set, an empty list still gets a slot and is later written as a bare count of 0.
    if (records.empty() && !writeEmpty)
    {
        c.U32(0);
        return UINT32_MAX;
    }
    return c.LocalRefSlot();
}

// A list: count, then one reference per record; the records follow.
template <typename T, typename F>
void WriteList(ChunkBuilder& c, uint32_t field, const std::vector<T>& records, F writeRecord)
{
    if (field == UINT32_MAX) return;
    c.SetLocalRef(field, c.Pos());
    c.U32((uint32_t)records.size());
    std::vector<uint32_t> slots;
    // The whole reference table is reserved before the first record, since the references must lie
    // side by side after the count.
    for (size_t i = 0; i < records.size(); ++i)
        slots.push_back(c.LocalRefSlot());
    for (size_t i = 0; i < records.size(); ++i)
    {
        c.SetLocalRef(slots[i], c.Pos());
        writeRecord(records[i]);
    }
}
} // namespace

void AddRooms(GameFileWriter& writer, const std::vector<RoomInfo>& rooms, bool withPhysics, bool withCode)
{
    ChunkBuilder& c = writer.AddChunk("ROOM");
    c.U32((uint32_t)rooms.size());
    std::vector<uint32_t> entrySlots;
    for (const RoomInfo& r : rooms)
    {
        if (r.present)
            entrySlots.push_back(c.LocalRefSlot());
        else
        {
            // The placeholder keeps entrySlots in step with rooms, so that n indexes both; it is
            // skipped below and never filled.
            entrySlots.push_back(UINT32_MAX);
            c.U32(0);
        }
    }
    for (size_t n = 0; n < rooms.size(); ++n)
    {
        const RoomInfo& r = rooms[n];
        if (!r.present) continue;
        c.SetLocalRef(entrySlots[n], c.Pos());
        c.StringRef(r.name);
        if (r.caption.empty())
            c.U32(0);
        else
            c.StringRef(r.caption);
        c.S32(r.width).S32(r.height).S32(r.speed).U32(r.persistent).U32(r.colour).U32(r.showColour);
        CodeField(c, withCode, r.code, r.codeText);
        c.U32(r.flags);
        // These four references belong to the fixed block, ahead of the physics fields, so the
        // lists themselves have to wait until those are written.
        uint32_t bgField = ListField(c, r.backgrounds, r.writeEmptyLists);
        uint32_t viewField = ListField(c, r.views, r.writeEmptyLists);
        uint32_t instField = ListField(c, r.instances, r.writeEmptyLists);
        uint32_t tileField = ListField(c, r.tiles, r.writeEmptyLists);
        // Up to here an entry takes 56 bytes: 14 fields of 4. The physics part adds 4 + 16 + 12 =
        // 32, which makes 88.
        if (withPhysics)
        {
            c.U32(r.physics);
            c.Zeros(16);
            c.U32(FloatBits(r.gravityX)).U32(FloatBits(r.gravityY)).U32(FloatBits(r.pixelsToMetres));
        }
        WriteList(
            c, bgField, r.backgrounds,
            [&](const RoomBackgroundInfo& b)
            {
                c.U32(b.visible).U32(b.foreground).S32(b.index).S32(b.x).S32(b.y).U32(b.htiled).U32(b.vtiled);
                c.S32(b.hspeed).S32(b.vspeed).U32(b.stretch);
            });
        WriteList(c, viewField, r.views,
                  [&](const RoomViewInfo& v)
                  {
                      c.U32(v.visible).S32(v.viewX).S32(v.viewY).S32(v.viewW).S32(v.viewH);
                      c.S32(v.portX).S32(v.portY).S32(v.portW).S32(v.portH);
                      c.S32(v.hborder).S32(v.vborder).S32(v.hspeed).S32(v.vspeed).S32(v.follow);
                  });
        WriteList(
            c, instField, r.instances,
            [&](const RoomInstanceInfo& i)
            {
                // The order gives 36 bytes per instance: four integers, the code field, then four
                // more words.
                c.S32(i.x).S32(i.y).S32(i.object).S32(i.id);
                CodeField(c, withCode, i.code, i.codeText);
                c.U32(FloatBits(i.xscale)).U32(FloatBits(i.yscale)).U32(i.colour).U32(FloatBits(i.rotation));
            });
        WriteList(
            c, tileField, r.tiles,
            [&](const RoomTileInfo& t)
            {
                c.S32(t.x).S32(t.y).S32(t.background).S32(t.left).S32(t.top).S32(t.width).S32(t.height);
                c.S32(t.depth).S32(t.id).U32(FloatBits(t.xscale)).U32(FloatBits(t.yscale)).U32(t.colour);
            });
    }
}

} // namespace zktest
