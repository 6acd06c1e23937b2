/*
 * Turns path and time line descriptions into two chunks of a game file. Each chunk opens with an
 * entry count and one offset per entry, reserved before the records exist. A second pass then
 * points each reserved slot at the current position and writes that entry's fields. Entries marked
 * as not present keep a zero offset and get no record.
 */
#include "support/GameFileWriter_Path.h"

#include <cstring>

namespace zktest
{

namespace
{
// Copies the bit pattern rather than converting the value: 100.0f becomes 0x42C80000, not 100.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A table of entry offsets (0 for an empty slot); returns the slot of each.
template <typename Info> std::vector<uint32_t> EntryTable(ChunkBuilder& c, const std::vector<Info>& list)
{
    c.U32((uint32_t)list.size());
    // An absent entry keeps slot 0 here, which is no real slot, so callers test present before
    // they use it.
    std::vector<uint32_t> slots(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].present)
            slots[i] = c.LocalRefSlot();
        else
            c.U32(0);
    }
    return slots;
}
} // namespace

void AddPaths(GameFileWriter& writer, const std::vector<PathInfo>& paths)
{
    ChunkBuilder& c = writer.AddChunk("PATH");
    std::vector<uint32_t> slots = EntryTable(c, paths);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        const PathInfo& p = paths[i];
        if (!p.present) continue;
        c.SetLocalRef(slots[i], c.Pos());
        c.StringRef(p.name).S32(p.kind).U32(p.closed).S32(p.precision);
        // The override changes the count alone: two points with an override of 5 write 5, followed
        // by just two points.
        c.U32(p.pointCountOverride >= 0 ? (uint32_t)p.pointCountOverride : (uint32_t)p.points.size());
        for (const PathPointInfo& q : p.points)
            c.U32(FloatBits(q.x)).U32(FloatBits(q.y)).U32(FloatBits(q.speed));
    }
}

void AddTimeLines(GameFileWriter& writer, const std::vector<TimeLineInfo>& timelines)
{
    ChunkBuilder& c = writer.AddChunk("TMLN");
    std::vector<uint32_t> slots = EntryTable(c, timelines);
    for (size_t i = 0; i < timelines.size(); ++i)
    {
        const TimeLineInfo& t = timelines[i];
        if (!t.present) continue;
        c.SetLocalRef(slots[i], c.Pos());
        c.StringRef(t.name);
        c.U32(t.momentCountOverride >= 0 ? (uint32_t)t.momentCountOverride : (uint32_t)t.moments.size());
        // Holds one element per moment, a placeholder 0 included, so that index k below matches
        // t.moments. The step and offset pairs must all be written before the first event record.
        std::vector<uint32_t> records;
        for (const TimeLineMomentInfo& m : t.moments)
        {
            c.S32(m.step);
            if (m.noRecord)
            {
                c.U32(0);
                records.push_back(0);
            }
            else
                records.push_back(c.LocalRefSlot());
        }
        for (size_t k = 0; k < t.moments.size(); ++k)
        {
            const TimeLineMomentInfo& m = t.moments[k];
            if (m.noRecord) continue;
            c.SetLocalRef(records[k], c.Pos());
            // An event entry: sub-number 0, then an action list of one action;
            // the action record has the code index at 32 and the source text at 60.
            c.S32(0);
            c.U32(1);
            uint32_t action = c.LocalRefSlot();
            c.SetLocalRef(action, c.Pos());
            // The offsets add up as 32 zero bytes, 4 for the code index and 24 more zeros, which
            // puts the source text at 60.
            c.Zeros(32).S32(m.code).Zeros(24);
            if (m.source.empty())
                c.U32(0);
            else
                c.StringRef(m.source);
        }
    }
}

} // namespace zktest
