// The OBJT reader.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Load.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
// Bit 31 of an entry's sprite field marks the object unless bits 28-30 say
// the field is a negative index.
constexpr uint32_t kMarkerBit = 0x80000000u;
// All three bits are clear in a plain index and all set in a small negative one. 0x80000005
// therefore gives sprite 5 and raises the marker, while 0xFFFFFFFF is kept whole and reads as -1.
constexpr uint32_t kNegativeBits = 0x70000000u;

// Returns false so that a caller can log the object and give up in a single return statement.
bool Fail(int index, const char* what)
{
    DebugConsole->Output("Object_LoadChunk: object %d: %s\n", index, what);
    return false;
}

// The bits go through memcpy because reading an integer as a float through a cast pointer is
// undefined in C++. On failure *out is left untouched.
bool ReadF32(const GameFileView& file, uint64_t offset, float* out)
{
    uint32_t bits;
    if (!file.U32(offset, &bits)) return false;
    std::memcpy(out, &bits, 4);
    return true;
}

// Reads one OBJT entry into a reset record. False on malformed data.
bool LoadEntry(const GameFileView& file, CObject* o, uint64_t entry, int slotCount)
{
    const int version = g_GameFile.formatVersion;
    o->Reset();
    const int index = o->m_index;
    uint32_t nameOffset, spriteField, visible, solid, persistent;
    int32_t depth, parent, mask;
    // All eight fields are read before any is stored, so a short entry leaves the record as Reset
    // made it. The name offset is only checked for being readable here; Object_LoadChunk sets the
    // name once the whole entry has loaded.
    if (!file.U32(entry + 0, &nameOffset) || !file.U32(entry + 4, &spriteField) ||
        !file.U32(entry + 8, &visible) || !file.U32(entry + 12, &solid) || !file.S32(entry + 16, &depth) ||
        !file.U32(entry + 20, &persistent) || !file.S32(entry + 24, &parent) || !file.S32(entry + 28, &mask))
        return Fail(index, "entry lies outside the file");

    if ((spriteField & kNegativeBits) == 0)
    {
        // Only ever raised in this reader, so one marked entry is enough, whatever the entries
        // after it hold.
        if (spriteField & kMarkerBit) g_ObjectMarker = true;
        o->m_spriteIndex = (int)(spriteField & ~kMarkerBit);
    }
    else
        o->m_spriteIndex = (int)spriteField;
    o->SetVisible(visible != 0);
    o->SetSolid(solid != 0);
    o->m_depth = depth;
    o->SetPersistent(persistent != 0);
    o->m_parentIndex = parent;
    o->m_maskIndex = mask;

    // The eight fixed fields take 32 bytes. From here on the position moves, because the physics
    // block is optional and varies in length.
    uint64_t at = entry + 32;
    // Below version 6 the event block follows the fixed fields directly, and the physics fields
    // keep the values they had after Reset.
    if (version >= 6)
    {
        uint32_t uses, sensor;
        int32_t shape, group, points;
        float density, restitution, linear, angular;
        if (!file.U32(at + 0, &uses) || !file.U32(at + 4, &sensor) || !file.S32(at + 8, &shape) ||
            !ReadF32(file, at + 12, &density) || !ReadF32(file, at + 16, &restitution) ||
            !file.S32(at + 20, &group) || !ReadF32(file, at + 24, &linear) ||
            !ReadF32(file, at + 28, &angular) || !file.S32(at + 32, &points))
            return Fail(index, "physics block lies outside the file");
        o->m_physicsObject = uses != 0;
        o->m_physicsSensor = sensor != 0;
        o->m_physicsShape = shape;
        o->m_physicsDensity = density;
        o->m_physicsRestitution = restitution;
        o->m_physicsGroup = group;
        o->m_physicsLinearDamping = linear;
        o->m_physicsAngularDamping = angular;
        // Nine 4-byte fields come before the points. From version 9 three more follow them, which
        // moves the points from 36 to 48.
        uint64_t pointsAt = at + 36;
        if (version >= 9)
        {
            uint32_t awake, kinematic;
            float friction;
            if (!ReadF32(file, at + 36, &friction) || !file.U32(at + 40, &awake) ||
                !file.U32(at + 44, &kinematic))
                return Fail(index, "physics block lies outside the file");
            o->m_physicsFriction = friction;
            o->m_physicsAwake = awake != 0;
            o->m_physicsKinematic = kinematic != 0;
            pointsAt = at + 48;
        }
        else
        {
            // Versions 6 to 8 store no friction, awake or kinematic field, so fixed values stand
            // in: friction 0.2, awake, not kinematic.
            uint32_t bits = 0x3E4CCCCDu; // 0.2f
            std::memcpy(&o->m_physicsFriction, &bits, 4);
            o->m_physicsAwake = true;
            o->m_physicsKinematic = false;
        }
        // The sign is tested first because a negative count would turn into a huge one in the
        // cast. Each point is two floats, 8 bytes, and the check comes before the allocation so
        // that a damaged count cannot ask for more than the file holds.
        if (points < 0 || !file.Has(pointsAt, (uint64_t)points * 8))
            return Fail(index, "physics shape points lie outside the file");
        // The pointer is cleared as well as freed, so a shape without points ends with null and a
        // count of 0.
        ZK_FREE(o->m_pPhysicsShapePoints);
        o->m_pPhysicsShapePoints = nullptr;
        o->m_physicsShapePointCount = points;
        if (points > 0)
        {
            o->m_pPhysicsShapePoints =
                static_cast<float*>(ZK_ALLOC_NOCLEAR(sizeof(float) * 2 * (size_t)points));
            std::memcpy(o->m_pPhysicsShapePoints, file.base + pointsAt, sizeof(float) * 2 * (size_t)points);
        }
        // The event block starts right behind the points: three points put it 24 bytes after
        // pointsAt.
        at = pointsAt + (uint64_t)points * 8;
    }

    uint32_t typeCount;
    if (!file.U32(at, &typeCount)) return Fail(index, "event block lies outside the file");
    // Types beyond the known ones are ignored. Nothing is read after the type table, so they need
    // no skipping.
    if (typeCount > (uint32_t)EVENT_TYPE_COUNT) typeCount = EVENT_TYPE_COUNT;
    // Collision events are numbered by the other object; every other kind of
    // event has sub-numbers below 256.
    const int subLimit = slotCount > 256 ? slotCount : 256;
    for (uint32_t t = 0; t < typeCount; ++t)
    {
        uint32_t listOffset, count;
        if (!file.U32(at + 4 + 4 * (uint64_t)t, &listOffset))
            return Fail(index, "event block lies outside the file");
        // An offset of 0 means that the object has no events of this type.
        if (listOffset == 0) continue;
        // Checks the whole offset list at once, which is why the read of each eventOffset below
        // can ignore its result.
        if (!file.U32(listOffset, &count) || !file.Has((uint64_t)listOffset + 4, (uint64_t)count * 4))
            return Fail(index, "event list lies outside the file");
        for (uint32_t e = 0; e < count; ++e)
        {
            uint32_t eventOffset;
            int32_t sub;
            file.U32((uint64_t)listOffset + 4 + 4 * (uint64_t)e, &eventOffset);
            if (!file.S32(eventOffset, &sub)) return Fail(index, "event entry lies outside the file");
            // Must come before LoadEventSlot, which is handed the number as a slot. With 300
            // objects the highest accepted number is 299, with 40 objects it is 255.
            if (sub < 0 || sub >= subLimit) return Fail(index, "event sub-number out of range");
            CEvent* ev = o->LoadEventSlot((int)t, sub);
            if (!ev->Load(file, (uint64_t)eventOffset + 4))
                return Fail(index, "event action lies outside the file");
        }
    }
    return true;
}
} // namespace

bool Object_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    if (g_ObjectHash == nullptr) Object_Init();
    const uint64_t chunkOffset = chunk.offset;
    const uint32_t chunkSize = chunk.size;
    uint32_t count;
    // The size is tested against 4 first, so the subtraction cannot wrap below zero. A chunk of 12
    // bytes has room for the count and two offsets. The last test keeps the count within an int,
    // which it is cast to below.
    if (chunkSize < 4 || !file.Has(chunkOffset, chunkSize) || !file.U32(chunkOffset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunkSize - 4 || count > 0x7FFFFFFFu)
    {
        DebugConsole->Output("Object_LoadChunk: the object table lies outside the chunk\n");
        return false;
    }
    // Counts empty slots too, so it is the range of indices and not the number of objects loaded.
    g_ObjectNumber = (int)count;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t entry = file.U32At(chunkOffset + 4 + 4 * (uint64_t)i);
        // An empty slot gets no object, but the entries after it keep their own index.
        if (entry == 0) continue;
        CObject* o = new CObject((int)i);
        // The object enters the table before it is filled, so the failure path below resets the
        // table and does not delete the object by itself.
        g_ObjectHash->Add((int)i, o);
        bool ok = LoadEntry(file, o, entry, (int)count);
        if (ok)
        {
            // LoadEntry has already read this offset with a check, so it can be read directly
            // here.
            uint32_t nameOffset = file.U32At(entry);
            if (nameOffset != 0)
            {
                const char* name = file.String(nameOffset);
                if (name == nullptr)
                    ok = Fail((int)i, "name lies outside the file");
                else
                    o->SetName(name);
            }
        }
        if (!ok)
        {
            // A malformed file loads no objects at all.
            Object_Init();
            return false;
        }
    }
    // Has to wait until the loop is done, because an object may name a parent with a higher index
    // than its own.
    Object_LinkParents();
    Object_InvalidateEventCache();
    return true;
}
