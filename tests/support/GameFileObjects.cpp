/*
 * Writes the OBJT chunk of a test game file from ObjectInfo descriptions: a count, a table of
 * references, then one record per object. Each record ends in a tree of tables, from event types
 * to entries to actions. At each level the reference slots are reserved first and filled in when
 * the writer reaches the target, so SetLocalRef must run just before the target's first field is
 * written.
 */
#include "support/GameFileObjects.h"

#include <cstring>

namespace zktest
{

namespace
{
// Gives the float's exact bits for writing as a word: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

void AddObjects(GameFileWriter& writer, const std::vector<std::optional<ObjectInfo>>& objects, int version)
{
    ChunkBuilder& c = writer.AddChunk("OBJT");
    c.U32((uint32_t)objects.size());
    // The slot of an absent object is never used: the table holds 0 for it and the second loop
    // skips it.
    std::vector<uint32_t> slots(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i])
            slots[i] = c.LocalRefSlot();
        else
            c.U32(0);
    }
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (!objects[i]) continue;
        const ObjectInfo& o = *objects[i];
        c.SetLocalRef(slots[i], c.Pos());
        if (o.noName)
            c.U32(0);
        else
            c.StringRef(o.name);
        c.U32(o.spriteField)
            .U32(o.visible)
            .U32(o.solid)
            .S32(o.depth)
            .U32(o.persistent)
            .S32(o.parent)
            .S32(o.mask);
        // The layout depends on the version: physics fields exist from 6, and three more from 9,
        // placed between the point count and the points.
        if (version >= 6)
        {
            const ObjectPhysicsInfo& p = o.physics;
            // Two floats make a point, so six floats give a count of 3. An override of 0 or more
            // is written instead, even if it disagrees with the points that follow.
            int32_t count = p.pointCountOverride >= 0 ? p.pointCountOverride : (int32_t)(p.points.size() / 2);
            c.U32(p.uses).U32(p.sensor).S32(p.shape).U32(FloatBits(p.density)).U32(FloatBits(p.restitution));
            c.S32(p.group).U32(FloatBits(p.linearDamping)).U32(FloatBits(p.angularDamping)).S32(count);
            if (version >= 9) c.U32(FloatBits(p.friction)).U32(p.awake).U32(p.kinematic);
            for (float f : p.points)
                c.U32(FloatBits(f));
        }
        // Event block: 12 types, each a list of entries.
        c.U32(12);
        std::vector<const ObjectEventInfo*> lists[12];
        // Events with a type outside 0 to 11 are left out; the others keep their order within each
        // type.
        for (const ObjectEventInfo& e : o.events)
            if (e.type >= 0 && e.type < 12) lists[e.type].push_back(&e);
        // Set only for types that have events; the loop below skips the same empty types, so no
        // unset slot is read.
        uint32_t typeSlots[12];
        for (int t = 0; t < 12; ++t)
        {
            if (lists[t].empty())
                c.U32(0);
            else
                typeSlots[t] = c.LocalRefSlot();
        }
        for (int t = 0; t < 12; ++t)
        {
            const std::vector<const ObjectEventInfo*>& list = lists[t];
            if (list.empty()) continue;
            c.SetLocalRef(typeSlots[t], c.Pos());
            c.U32((uint32_t)list.size());
            std::vector<uint32_t> entrySlots;
            for (size_t k = 0; k < list.size(); ++k)
                entrySlots.push_back(c.LocalRefSlot());
            for (size_t k = 0; k < list.size(); ++k)
            {
                const ObjectEventInfo& e = *list[k];
                c.SetLocalRef(entrySlots[k], c.Pos());
                c.S32(e.sub);
                if (e.noAction)
                {
                    c.U32(0);
                    continue;
                }
                const int actions = e.actionCount > 0 ? e.actionCount : 1;
                c.U32((uint32_t)actions);
                std::vector<uint32_t> actionSlots;
                for (int a = 0; a < actions; ++a)
                    actionSlots.push_back(c.LocalRefSlot());
                for (int a = 0; a < actions; ++a)
                {
                    // 32 zero bytes, the 4-byte code index and 24 more zeros bring the record to
                    // offset 60. Only the first action carries the code and source; later ones get
                    // -1 and 0.
                    c.SetLocalRef(actionSlots[a], c.Pos());
                    // Action record: code index at 32, source text at 60.
                    c.Zeros(32).S32(a == 0 ? e.code : -1).Zeros(24);
                    if (a > 0 || e.source.empty())
                        c.U32(0);
                    else
                        c.StringRef(e.source);
                }
            }
        }
    }
}

} // namespace zktest
