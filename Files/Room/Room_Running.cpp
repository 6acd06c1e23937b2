// Running rooms: building a room from a resource or another room, the
// instance lists (adding, removing, activation changes), run-time additions to
// a resource's entry, background scrolling and the saved-game room record.
#include <cmath>
#include <cstring>

#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Physics.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Table.h"

namespace
{
// Truncation towards zero that stays defined for reals beyond the s32 range.
int32_t TruncS32(double v)
{
    // NaN is the one value not equal to itself, so it gives 0 here, before the range tests it
    // would slip through.
    if (!(v == v)) return 0;
    // A cast of a double outside the s32 range is undefined, so the limits are returned instead:
    // 3e9 gives 2147483647, while -2.7 passes both tests and becomes -2.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Builds a live instance from one resource record but puts it in no list and no hash.
// Room_CopyFrom does both, so that it can insert the whole batch at once.
CInstance* NewInstanceFromEntry(CRoom* room, const RoomInstanceEntry& e)
{
    CInstance* inst =
        new CInstance(static_cast<float>(e.x), static_cast<float>(e.y), e.id, e.objectIndex, true);
    inst->i_creationcode = Code_Get(e.creationCode);
    inst->i_imagescalex = e.xscale;
    inst->i_imagescaley = e.yscale;
    // The colour word holds the blend in its low 24 bits and the alpha in its top byte: 0x80FF0000
    // gives blend 0xFF0000 and alpha 128/255, about 0.502.
    inst->i_imageblend = static_cast<int>(e.colour & 0xFFFFFF);
    inst->i_imagealpha = static_cast<float>((e.colour >> 24) / 255.0);
    inst->i_imageangle = e.rotation;
    // Scale and angle were written straight into the fields, so the bounding box has to be marked
    // as out of date by hand.
    inst->i_bboxdirty = true;
    inst->CreatePhysicsBody(room);
    return inst;
}
} // namespace

// Resets the destination, then fills it from the source. With fromEntry set and an entry present,
// instances and tiles are built from the resource records; otherwise the source's live tiles are
// copied. The source's live instances are copied in both cases. A null source leaves just a reset
// room.
void Room_CopyFrom(CRoom* destination, CRoom* source, bool fromEntry)
{
    CRoom* d = destination;
    d->Reset();
    if (source == nullptr) return;
    const CRoom* s = source;
    // A destination that owns its entry gets a new one of its own, and its contents are then built
    // from the source's entry whatever the caller asked for.
    if (d->m_ownsEntry)
    {
        d->CreateOwnEntry();
        fromEntry = true;
    }

    d->SetCaption(s->m_pCaption);
    d->m_width = s->m_width;
    d->m_height = s->m_height;
    d->m_speed = s->m_speed;
    d->m_persistent = s->m_persistent;
    d->m_colour = s->m_colour;
    d->m_showColour = s->m_showColour;
    // The text is duplicated because each room frees its own, while the code object on the next
    // lines is shared by pointer.
    ZK_FREE(d->m_pCreationCodeText);
    d->m_pCreationCodeText = s->m_pCreationCodeText ? ZK_STRDUP(s->m_pCreationCodeText) : nullptr;
    d->m_pCreationCode = s->m_pCreationCode;
    d->m_physicsWorld = s->m_physicsWorld;
    d->m_physicsGravityX = s->m_physicsGravityX;
    d->m_physicsGravityY = s->m_physicsGravityY;
    d->m_physicsPixToMeters = s->m_physicsPixToMeters;
    for (int i = 0; i < kRoomBackgrounds; ++i)
        d->m_Backgrounds[i] = s->m_Backgrounds[i];
    d->m_enableViews = s->m_enableViews;
    d->m_clearViewBackground = s->m_clearViewBackground;
    d->m_clearDisplayBuffer = s->m_clearDisplayBuffer;
    for (int i = 0; i < kRoomViews; ++i)
        d->m_Views[i] = s->m_Views[i];

    if (s->m_pPhysicsWorld != nullptr)
    {
        // A world left from an earlier use of the record is replaced, not leaked.
        delete d->m_pPhysicsWorld;
        d->m_pPhysicsWorld = s->m_pPhysicsWorld->CopySettings();
    }
    // Without an entry of its own the destination points at the source's, so both rooms see later
    // additions to it.
    if (!d->m_ownsEntry) d->m_pEntry = s->m_pEntry;

    const RoomEntry* entry = s->m_pEntry;
    if (fromEntry && entry != nullptr)
    {
        if (entry->hasInstances)
        {
            // The id list is sized for the whole entry, although records without an object add
            // nothing to it. m_createdIdCount tells how much of it is filled.
            d->FreeCreatedIds();
            if (entry->instanceCount > 0)
                d->m_pCreatedIds = static_cast<int32_t*>(ZK_ALLOC(sizeof(int32_t) * entry->instanceCount));
            // The new instances join the active list in one sorted insert (one
            // walk of the list instead of one per instance).
            CInstance** batch =
                entry->instanceCount > 0
                    ? static_cast<CInstance**>(ZK_ALLOC_NOCLEAR(sizeof(CInstance*) * entry->instanceCount))
                    : nullptr;
            int batched = 0;
            for (int i = 0; i < entry->instanceCount; ++i)
            {
                const RoomInstanceEntry& e = entry->instances[i];
                // A negative object index marks a record with nothing to create. Of five records
                // with one such, four instances reach the batch and four ids are noted, so the
                // insert must use batched and not instanceCount.
                if (e.objectIndex < 0) continue;
                CInstance* inst = NewInstanceFromEntry(d, e);
                batch[batched++] = inst;
                Instance_AddToHash(inst);
                d->m_pCreatedIds[d->m_createdIdCount++] = inst->i_id;
            }
            d->m_Active.InsertAllByDepth(batch, batched);
            ZK_FREE(batch);
        }
        if (entry->hasTiles)
        {
            // The array gets its full size first, as the loop writes the tiles by index rather
            // than adding them. Tiles keep the ids of their records and take none from the
            // counter.
            d->SetTileArray(entry->tileCount);
            for (int i = 0; i < entry->tileCount; ++i)
            {
                const RoomTileEntry& e = entry->tiles[i];
                RoomTile& t = d->m_pTiles[i];
                t.x = static_cast<float>(e.x);
                t.y = static_cast<float>(e.y);
                t.background = e.background;
                t.left = e.left;
                t.top = e.top;
                t.width = e.width;
                t.height = e.height;
                t.depth = static_cast<float>(e.depth);
                t.id = e.id;
                t.xscale = e.xscale;
                t.yscale = e.yscale;
                t.blend = e.colour & 0xFFFFFF;
                t.alpha = static_cast<float>((e.colour >> 24) / 255.0);
                t.visible = true;
            }
        }
    }
    else
    {
        d->SetTileArray(s->m_tileCount);
        // With no tiles either array may be null, and memcpy must not be given null pointers even
        // for zero bytes.
        if (s->m_tileCount > 0) memcpy(d->m_pTiles, s->m_pTiles, sizeof(RoomTile) * s->m_tileCount);
    }

    // Each copy keeps the id of its original and is a separate object, which the destination will
    // delete itself. Insertion by depth keeps the active list sorted.
    for (CInstance* src = s->m_Active.m_pFirst; src != nullptr; src = src->i_next)
    {
        CInstance* inst = new CInstance(src->i_x, src->i_y, src->i_id, src->i_objindex, false);
        inst->CopyFrom(src, true);
        d->m_Active.InsertByDepth(inst);
        Instance_AddToHash(inst);
    }
    // The deactivated list is not sorted by depth: appending keeps the source's order.
    for (CInstance* src = s->m_Deactive.m_pFirst; src != nullptr; src = src->i_next)
    {
        CInstance* inst = new CInstance(src->i_x, src->i_y, src->i_id, src->i_objindex, false);
        inst->CopyFrom(src, false);
        d->m_Deactive.Append(inst);
        Instance_AddToHash(inst);
    }
}

// Adds an instance to the resource record only and returns its new id. Nothing appears in the live
// lists until a room is built from the entry with Room_CopyFrom.
int CRoom::AddEntryInstance(double x, double y, int objectIndex)
{
    // An entry that is already there is extended in place, so the addition also shows in other
    // rooms that point at the same entry.
    if (m_pEntry == nullptr) CreateOwnEntry();
    RoomInstanceEntry* e = RoomEntry_AppendInstance(m_pEntry);
    int id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    e->x = TruncS32(x);
    e->y = TruncS32(y);
    e->objectIndex = objectIndex;
    e->id = id;
    e->creationCode = -1; // no creation code
    e->xscale = 1.0f;
    e->yscale = 1.0f;
    // All bits set means a white blend of 0xFFFFFF and an alpha of 255/255, so the instance is
    // drawn unchanged.
    e->colour = 0xFFFFFFFF;
    e->rotation = 0.0f;
    return id;
}

// The tile counterpart of AddEntryInstance, with ids from the separate tile counter. The colour
// must carry the alpha in its top byte, because Room_CopyFrom splits it that way; a plain 0xFFFFFF
// would give an alpha of 0.
int CRoom::AddEntryTile(int background, int left, int top, int width, int height, int x, int y, int depth,
                        double xscale, double yscale, uint32_t colour)
{
    if (m_pEntry == nullptr) CreateOwnEntry();
    RoomTileEntry* t = RoomEntry_AppendTile(m_pEntry);
    int id = Room_GetLastTileId() + 1;
    Room_SetLastTileId(id);
    t->x = x;
    t->y = y;
    t->background = background;
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
    t->depth = depth;
    t->id = id;
    t->xscale = static_cast<float>(xscale);
    t->yscale = static_cast<float>(yscale);
    t->colour = colour;
    return id;
}

// Creates a live instance in the running room and leaves the entry alone, so a room rebuilt from
// its entry will not have it. The room owns the result and frees it through DeleteInstance or the
// list freeing below.
CInstance* CRoom::AddInstance(double x, double y, int objectIndex)
{
    int id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    CInstance* inst = new CInstance(static_cast<float>(x), static_cast<float>(y), id, objectIndex, true);
    inst->CreatePhysicsBody(this);
    m_Active.InsertByDepth(inst);
    Instance_AddToHash(inst);
    return inst;
}

// Takes over an instance made elsewhere, keeping its id and creating no physics body. It must not
// be in a list already, since the links are stored in the instance itself and a second insert
// would overwrite them.
void CRoom::AddExistingInstance(CInstance* instance)
{
    m_Active.InsertByDepth(instance);
    Instance_AddToHash(instance);
}

// Takes the instance out of the hash and its list before freeing it, so neither is left with a
// dead pointer. The caller's pointer is invalid afterwards.
void CRoom::DeleteInstance(CInstance* instance)
{
    Instance_RemoveFromHash(instance);
    // The list the instance is really in decides: its deactivated flag may
    // already have changed while the move to the other list is still pending.
    if (!m_Deactive.Unlink(instance)) m_Active.Unlink(instance);
    instance->Free();
    delete instance;
}

// Deletes the instances flagged with i_marked, but walks the active list only: a marked instance
// that is deactivated stays until it is active again.
void CRoom::RemoveMarkedInstances()
{
    CInstance* inst = m_Active.m_pFirst;
    while (inst != nullptr)
    {
        // The next link is read first because DeleteInstance destroys the instance that holds it.
        CInstance* next = inst->i_next;
        if (inst->i_marked)
        {
            // The instance may still be waiting in the depth change array, which would otherwise
            // keep a pointer to freed memory.
            PtrArray_Remove(&g_InstanceChangeDepth, inst);
            DeleteInstance(inst);
        }
        inst = next;
    }
}

// Moves instances to the list that their i_deactivated flag asks for. Changing the flag does not
// move anything by itself, so one that is deactivated and activated again before this call ends
// with its old flag and stays where it is.
void CRoom::ApplyActivationChanges()
{
    CInstance* inst = m_Deactive.m_pFirst;
    while (inst != nullptr)
    {
        CInstance* next = inst->i_next;
        if (!inst->i_deactivated)
        {
            m_Deactive.Unlink(inst);
            m_Active.InsertByDepth(inst);
            // The object's own instance list follows the active list: an instance joins it here
            // and leaves it in the second walk.
            if (inst->i_object != nullptr) inst->i_object->AddInstance(inst);
        }
        inst = next;
    }
    // Instances activated in the first walk have a clear flag and are passed over here. Those
    // moved out now land in a list that has already been walked, so none is handled twice.
    inst = m_Active.m_pFirst;
    while (inst != nullptr)
    {
        CInstance* next = inst->i_next;
        if (inst->i_deactivated)
        {
            m_Active.Unlink(inst);
            m_Deactive.Append(inst);
            if (inst->i_object != nullptr) inst->i_object->RemoveInstance(inst);
        }
        inst = next;
    }
}

// Empties a list by deleting its instances. Each one leaves the hash while it still exists, and
// its next link is saved before the removal deletes it.
static void FreeList(InstanceList& list)
{
    CInstance* inst = list.m_pFirst;
    while (inst != nullptr)
    {
        CInstance* next = inst->i_next;
        Instance_RemoveFromHash(inst);
        list.Remove(inst, InstanceList::DELETE);
        inst = next;
    }
}

void CRoom::FreeActiveInstances()
{
    FreeList(m_Active);
}

void CRoom::FreeDeactivatedInstances()
{
    FreeList(m_Deactive);
}

void CRoom::DumpActiveList()
{
    DebugConsole->Output("Dump active list\n");
    int n = 0;
    // The limit of 1000 keeps the dump finite even if damaged links make the list run in a circle.
    for (CInstance* inst = m_Active.m_pFirst; inst != nullptr && n < 1000; inst = inst->i_next, ++n)
        DebugConsole->Output("0x%p\t%f\t%s\n", static_cast<void*>(inst), inst->i_sortdepth,
                             inst->i_object ? inst->i_object->GetName() : "");
}

// Moves each background by its speed once per call, so an hspeed of 0.5 shifts x by 2 after four
// calls. The position is not wrapped to the image size here.
void CRoom::ScrollBackgrounds()
{
    for (RoomBackground& b : m_Backgrounds)
    {
        b.x = static_cast<float>(b.x + static_cast<double>(b.hspeed));
        b.y = static_cast<float>(b.y + static_cast<double>(b.vspeed));
    }
}

// ---- saved-game record ----

namespace
{
// Every number goes to the buffer as a real. A double holds all s32, u32 and float values exactly,
// so nothing is lost on the way.
void Put(IBuffer* b, int type, double v)
{
    SValue value;
    Value_SetReal(&value, v);
    b->Write(type, &value);
}
void PutS32(IBuffer* b, int32_t v)
{
    Put(b, eBuffer_S32, v);
}
// Flags take a full s32, which keeps to the four bytes per number that Reader::Get checks for.
void PutBool(IBuffer* b, bool v)
{
    Put(b, eBuffer_S32, v ? 1 : 0);
}
void PutU32(IBuffer* b, uint32_t v)
{
    Put(b, eBuffer_U32, v);
}
void PutF32(IBuffer* b, float v)
{
    Put(b, eBuffer_F32, v);
}

// Reads past the end of the data fail the record instead of giving -3.
struct Reader
{
    IBuffer* b;
    // Once false it stays false, and later reads return 0 or null without touching the buffer.
    // Load can therefore read long runs of fields and look at the result afterwards.
    bool ok = true;

    double Get(int type)
    {
        // Four bytes is the width of each type requested below; a wider type would need a larger
        // check.
        if (!ok || b->Remaining() < 4)
        {
            ok = false;
            return 0.0;
        }
        SValue value;
        Value_SetReal(&value, 0.0);
        b->Read(type, &value);
        double v = Value_Kind(&value) == VALUE_REAL ? value.val : 0.0;
        Value_Free(&value);
        return v;
    }
    int32_t S32() { return TruncS32(Get(eBuffer_S32)); }
    bool Bool() { return Get(eBuffer_S32) != 0.0; }
    uint32_t U32() { return static_cast<uint32_t>(Get(eBuffer_U32)); }
    float F32() { return static_cast<float>(Get(eBuffer_F32)); }
    char* Text()
    {
        // The terminator has to lie within the remaining bytes, or reading the string would run
        // past the end of the data. The text returned belongs to the caller.
        if (!ok || b->Remaining() < 1 || memchr(b->m_pData + b->m_Pos, 0, b->Remaining()) == nullptr)
        {
            ok = false;
            return nullptr;
        }
        return b->ReadString();
    }
    // A count that is not negative and whose records, each at least recordSize
    // bytes, fit in what is left.
    int32_t Count(int recordSize)
    {
        int32_t n = S32();
        // Dividing the space left avoids the overflow that multiplying a huge count could cause.
        // With 1000 bytes left and 56 per tile, 17 tiles are accepted and 18 fail, before anything
        // is allocated.
        if (!ok || n < 0 || n > b->Remaining() / recordSize)
        {
            ok = false;
            return 0;
        }
        return n;
    }
};

// Smallest saved instance record: 63 four-byte fields and a variable count.
constexpr int kMinInstanceRecord = 64 * 4;
// The 14 fields that Save writes for a tile, 56 bytes in all. A field added there has to be
// counted here too.
constexpr int kTileRecord = 14 * 4;
} // namespace

// Writes the room as a plain run of values with no tags or version, so Load must read the same
// fields in the same order and types. The creation code goes out as text only, and neither the
// entry nor the two clear flags are stored.
void CRoom::Save(IBuffer* buffer)
{
    if (m_physicsWorld) Error_Show("ERROR: game_save unavailable for rooms using physics", true);
    buffer->WriteString(m_pCaption);
    PutS32(buffer, m_width);
    PutS32(buffer, m_height);
    PutS32(buffer, m_speed);
    PutBool(buffer, m_persistent);
    PutU32(buffer, m_colour);
    PutBool(buffer, m_showColour);
    buffer->WriteString(m_pCreationCodeText);
    for (const RoomBackground& b : m_Backgrounds)
    {
        PutBool(buffer, b.visible);
        PutBool(buffer, b.foreground);
        PutS32(buffer, b.index);
        PutF32(buffer, b.x);
        PutF32(buffer, b.y);
        PutBool(buffer, b.htiled);
        PutBool(buffer, b.vtiled);
        PutF32(buffer, b.hspeed);
        PutF32(buffer, b.vspeed);
        PutF32(buffer, b.xscale);
        PutF32(buffer, b.yscale);
        PutS32(buffer, static_cast<int32_t>(b.blend));
        PutF32(buffer, b.alpha);
    }
    PutBool(buffer, m_enableViews);
    for (const RoomView& v : m_Views)
    {
        PutBool(buffer, v.visible);
        // View positions and sizes are floats in the room but whole numbers in the record: a viewX
        // of 10.75 comes back as 10.
        PutS32(buffer, TruncS32(v.viewX));
        PutS32(buffer, TruncS32(v.viewY));
        PutS32(buffer, TruncS32(v.viewWidth));
        PutS32(buffer, TruncS32(v.viewHeight));
        PutS32(buffer, v.portX);
        PutS32(buffer, v.portY);
        PutS32(buffer, v.portWidth);
        PutS32(buffer, v.portHeight);
        PutF32(buffer, v.angle);
        PutS32(buffer, v.hborder);
        PutS32(buffer, v.vborder);
        PutS32(buffer, v.hspeed);
        PutS32(buffer, v.vspeed);
        PutS32(buffer, v.followObject);
        PutS32(buffer, v.surfaceId);
    }
    PutS32(buffer, m_tileCount);
    for (int i = 0; i < m_tileCount; ++i)
    {
        const RoomTile& t = m_pTiles[i];
        PutF32(buffer, t.x);
        PutF32(buffer, t.y);
        PutS32(buffer, t.background);
        PutS32(buffer, t.left);
        PutS32(buffer, t.top);
        PutS32(buffer, t.width);
        PutS32(buffer, t.height);
        PutF32(buffer, t.depth);
        PutS32(buffer, t.id);
        PutF32(buffer, t.xscale);
        PutF32(buffer, t.yscale);
        // The cast keeps the bits, and Load casts back, so even a blend with its top bit set
        // survives the signed field.
        PutS32(buffer, static_cast<int32_t>(t.blend));
        PutF32(buffer, t.alpha);
        PutBool(buffer, t.visible);
    }
    // The count must agree with the number of linked instances, because Load relies on it to find
    // where the active records end and the deactivated count begins.
    PutS32(buffer, m_Active.m_Count);
    for (CInstance* inst = m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        Instance_Save(inst, buffer);
    PutS32(buffer, m_Deactive.m_Count);
    for (CInstance* inst = m_Deactive.m_pFirst; inst != nullptr; inst = inst->i_next)
        Instance_Save(inst, buffer);
}

// Fills the room from a record made by Save. On false, whatever was read before the failure stays
// in the room, and the remaining plain fields are 0, so the caller must not run it as it stands.
// registerInstances decides whether the instances enter the hash.
bool CRoom::Load(IBuffer* buffer, bool registerInstances)
{
    Reader r{buffer};
    char* caption = r.Text();
    SetCaption(caption);
    // The text read is released here, so SetCaption has to keep a copy of its own.
    ZK_FREE(caption);
    m_width = r.S32();
    m_height = r.S32();
    m_speed = r.S32();
    m_persistent = r.Bool();
    m_colour = r.U32();
    m_showColour = r.Bool();
    ZK_FREE(m_pCreationCodeText);
    // Unlike the caption, this text is handed to the room, which is why the old one is freed
    // first.
    m_pCreationCodeText = r.Text();
    for (RoomBackground& b : m_Backgrounds)
    {
        b.visible = r.Bool();
        b.foreground = r.Bool();
        b.index = r.S32();
        b.x = r.F32();
        b.y = r.F32();
        b.htiled = r.Bool();
        b.vtiled = r.Bool();
        b.hspeed = r.F32();
        b.vspeed = r.F32();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.blend = static_cast<uint32_t>(r.S32());
        b.alpha = r.F32();
    }
    m_enableViews = r.Bool();
    for (RoomView& v : m_Views)
    {
        v.visible = r.Bool();
        v.viewX = static_cast<float>(r.S32());
        v.viewY = static_cast<float>(r.S32());
        v.viewWidth = static_cast<float>(r.S32());
        v.viewHeight = static_cast<float>(r.S32());
        v.portX = r.S32();
        v.portY = r.S32();
        v.portWidth = r.S32();
        v.portHeight = r.S32();
        v.angle = r.F32();
        v.hborder = r.S32();
        v.vborder = r.S32();
        v.hspeed = r.S32();
        v.vspeed = r.S32();
        v.followObject = r.S32();
        v.surfaceId = r.S32();
    }
    // These three are not in the record, so values from an earlier use of the room must not
    // linger.
    m_pCreationCode = nullptr;
    m_clearViewBackground = false;
    m_clearDisplayBuffer = false;

    int32_t tiles = r.Count(kTileRecord);
    ClearTiles();
    if (tiles > 0)
    {
        // Space for all the tiles is reserved at once, and AddTile then fills it. The count has
        // already been checked against the data left, so the size is bounded by the file.
        m_pTiles = static_cast<RoomTile*>(ZK_ALLOC(sizeof(RoomTile) * tiles));
        m_tileCapacity = tiles;
    }
    for (int i = 0; i < tiles && r.ok; ++i)
    {
        RoomTile t{};
        t.x = r.F32();
        t.y = r.F32();
        t.background = r.S32();
        t.left = r.S32();
        t.top = r.S32();
        t.width = r.S32();
        t.height = r.S32();
        t.depth = r.F32();
        int32_t id = r.S32();
        t.xscale = r.F32();
        t.yscale = r.F32();
        t.blend = static_cast<uint32_t>(r.S32());
        t.alpha = r.F32();
        t.visible = r.Bool();
        // Added as a new tile, then given back its saved id: loading uses up no tile ids.
        int index = AddTile(t);
        m_pTiles[index].id = id;
        Room_SetLastTileId(Room_GetLastTileId() - 1);
    }

    // The first pass reads the active instances and the second the deactivated ones, the order in
    // which Save wrote them.
    for (int pass = 0; pass < 2 && r.ok; ++pass)
    {
        int32_t count = r.Count(kMinInstanceRecord);
        for (int i = 0; i < count && r.ok; ++i)
        {
            CInstance* inst = new CInstance(0, 0, 0, 0, false);
            if (!Instance_Load(inst, buffer, registerInstances))
            {
                r.ok = false;
                // The instance has not joined a list yet, so nothing else would free it.
                inst->Free();
                delete inst;
                break;
            }
            if (pass == 0)
                m_Active.InsertByDepth(inst);
            else
                m_Deactive.Append(inst);
            if (registerInstances) Instance_AddToHash(inst);
        }
    }
    if (!r.ok) ReleaseConsole->Output("Room record damaged or truncated in the saved game\n");
    return r.ok;
}
