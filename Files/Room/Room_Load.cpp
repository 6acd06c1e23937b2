// The ROOM chunk, its entries and the room order of the game header.
//
// Every count and offset is checked against the bytes that are there before it
// is used; the records are copied into the entry's side record, so the loaded
// file is read only.
#include <cstdint>
#include <cstring>

#include "Code/Code_Code.h"
#include "Object/Object_Physics.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Load.h"
#include "Room/Room_Table.h"
#include "Object/Object_Sprite.h"

namespace
{
// Sizes of the entry and its records in the file.
constexpr uint32_t kEntrySize = 56;        // up to the tile-list offset
constexpr uint32_t kEntrySizePhysics = 88; // format version 6 and later
constexpr uint32_t kBackgroundSize = 40;
constexpr uint32_t kViewSize = 56;
constexpr uint32_t kInstanceSize = 36;
constexpr uint32_t kTileSize = 48;

struct EntryReader
{
    const GameFileView& f;
    int index;
    const char* room; // name for messages, once known

    bool Fail(const char* what, uint32_t offset) const
    {
        ReleaseConsole->Output("Room %d (%s): %s (offset %u)\n", index, room ? room : "?", what, offset);
        return false;
    }
    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(f.U32At(offset)); }
    uint32_t U32(uint32_t offset) const { return f.U32At(offset); }
    float F32(uint32_t offset) const
    {
        uint32_t bits = f.U32At(offset);
        float v;
        memcpy(&v, &bits, 4);
        return v;
    }
    // A string of the file (length word before it, NUL after it); offset 0 is none.
    bool Text(uint32_t offset, const char** out, const char* what) const
    {
        *out = nullptr;
        if (offset == 0) return true;
        *out = f.String(offset);
        return *out != nullptr || Fail(what, offset);
    }
    // A list at the offset: a count and count record offsets, each record of
    // recordSize bytes inside the file. Offset 0 is an absent list.
    bool List(uint32_t offset, uint32_t recordSize, uint32_t* count, const char* what) const
    {
        *count = 0;
        uint32_t n = 0;
        if (offset == 0) return true;
        if (!f.Table(offset, 4, &n)) return Fail(what, offset);
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t record = U32(offset + 4 + 4 * i);
            // A record at offset 0 would be the file's own header.
            if (record == 0 || !f.Has(record, recordSize)) return Fail(what, record);
        }
        *count = n;
        return true;
    }
    uint32_t Record(uint32_t list, uint32_t i) const { return U32(list + 4 + 4 * i); }
};

// Scale that stretches a background of the given size over the room.
void StretchBackground(RoomBackground& b, const CRoom& room)
{
    if (!Background_Exists(b.index)) return;
    CBackground* bg = Background_Get(b.index);
    if (bg == nullptr) return;
    if (bg->GetWidth() > 0) b.xscale = static_cast<float>(static_cast<double>(room.m_width) / bg->GetWidth());
    if (bg->GetHeight() > 0)
        b.yscale = static_cast<float>(static_cast<double>(room.m_height) / bg->GetHeight());
}

// Creation code of a room or room instance: a code index with compiled code,
// else the offset of its source text. Checked before the code table sees it.
bool CheckCodeReference(const EntryReader& f, int32_t reference, const char* what)
{
    if (g_GameCode.hasCode) return true; // an index outside the CODE entries makes a code without bytecode
    const char* text;
    return f.Text(static_cast<uint32_t>(reference), &text, what);
}
// The gravity of a room's physics world is kept in whole numbers: the
// entry's single is truncated, NaN gives 0 and values beyond the range of
// an int stop at its ends.
int32_t GravityToInt(float g)
{
    if (g != g) return 0;
    if (g >= 2147483648.0f) return INT32_MAX;
    if (g <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(g);
}
} // namespace

bool Room_LoadEntry(CRoom* room, const GameFileView& file, uint32_t offset, int index)
{
    EntryReader f{file, index, nullptr};
    int version = g_GameFile.formatVersion;
    uint32_t entrySize = version >= 6 ? kEntrySizePhysics : kEntrySize;
    room->Reset();
    if (!file.Has(offset, entrySize)) return f.Fail("entry lies outside the file", offset);

    const char* name;
    const char* caption;
    if (!f.Text(f.U32(offset + 0), &name, "name lies outside the file") ||
        !f.Text(f.U32(offset + 4), &caption, "caption lies outside the file"))
        return false;
    f.room = name;

    // Check every list before anything is built, so a bad entry builds nothing.
    uint32_t bgList = f.U32(offset + 40), viewList = f.U32(offset + 44);
    uint32_t instList = f.U32(offset + 48), tileList = f.U32(offset + 52);
    uint32_t bgCount, viewCount, instCount, tileCount;
    if (!f.List(bgList, kBackgroundSize, &bgCount, "bad background list") ||
        !f.List(viewList, kViewSize, &viewCount, "bad view list") ||
        !f.List(instList, kInstanceSize, &instCount, "bad instance list") ||
        !f.List(tileList, kTileSize, &tileCount, "bad tile list"))
        return false;
    int32_t codeRef = f.I32(offset + 32);
    if (!CheckCodeReference(f, codeRef, "creation code text lies outside the file")) return false;
    for (uint32_t i = 0; i < instCount; ++i)
        if (!CheckCodeReference(f, f.I32(f.Record(instList, i) + 16),
                                "instance creation code text lies outside the file"))
            return false;

    room->SetName(name);
    room->SetCaption(caption);
    room->m_width = f.I32(offset + 8);
    room->m_height = f.I32(offset + 12);
    room->m_speed = f.I32(offset + 16);
    room->m_persistent = f.U32(offset + 20) != 0;
    room->m_colour = f.U32(offset + 24);
    room->m_showColour = f.U32(offset + 28) != 0;

    CCode* code = nullptr;
    if (g_GameCode.hasCode)
    {
        room->m_pCreationCodeText = ZK_STRDUP("");
        if (codeRef != -1) code = new CCode(codeRef, false);
        Room_KeepCode(code);
    }
    else
    {
        const char* text;
        f.Text(static_cast<uint32_t>(codeRef), &text, "");
        room->m_pCreationCodeText = text ? ZK_STRDUP(text) : nullptr;
        // The code keeps its own copy of the text: it is shared by copies of
        // the room and may outlive this one. Room_Prepare compiles it. A room
        // without creation code has nothing to run.
        if (text != nullptr && text[0] != 0) code = Room_MakeTextCode(text);
    }
    room->m_pCreationCode = code;

    uint32_t flags = f.U32(offset + 36);
    room->m_enableViews = (flags & 1) != 0;
    room->m_clearViewBackground = (flags & 2) != 0;
    room->m_clearDisplayBuffer = (flags & 4) == 0;

    room->m_physicsWorld = false;
    if (version >= 6)
    {
        room->m_physicsWorld = f.U32(offset + 56) != 0;
        room->m_physicsGravityX = GravityToInt(f.F32(offset + 76));
        room->m_physicsGravityY = GravityToInt(f.F32(offset + 80));
        room->m_physicsPixToMeters = f.F32(offset + 84);
        if (room->m_physicsWorld)
        {
            room->m_pPhysicsWorld = PhysicsWorld_Create(room->m_physicsPixToMeters, room->m_speed);
            if (room->m_pPhysicsWorld != nullptr)
                room->m_pPhysicsWorld->SetGravity((float)room->m_physicsGravityX, (float)room->m_physicsGravityY);
        }
    }

    // Backgrounds and views: eight each; records beyond the eighth are ignored.
    for (uint32_t i = 0; i < bgCount && i < kRoomBackgrounds; ++i)
    {
        uint32_t r = f.Record(bgList, i);
        RoomBackground& b = room->m_Backgrounds[i];
        b.visible = f.U32(r + 0) != 0;
        b.foreground = f.U32(r + 4) != 0;
        b.index = f.I32(r + 8);
        b.x = static_cast<float>(f.I32(r + 12));
        b.y = static_cast<float>(f.I32(r + 16));
        b.htiled = f.U32(r + 20) != 0;
        b.vtiled = f.U32(r + 24) != 0;
        b.hspeed = static_cast<float>(f.I32(r + 28));
        b.vspeed = static_cast<float>(f.I32(r + 32));
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        if (f.U32(r + 36) != 0) StretchBackground(b, *room);
    }
    for (uint32_t i = 0; i < viewCount && i < kRoomViews; ++i)
    {
        uint32_t r = f.Record(viewList, i);
        RoomView& v = room->m_Views[i];
        v.visible = f.U32(r + 0) != 0;
        v.viewX = static_cast<float>(f.I32(r + 4));
        v.viewY = static_cast<float>(f.I32(r + 8));
        v.viewWidth = static_cast<float>(f.I32(r + 12));
        v.viewHeight = static_cast<float>(f.I32(r + 16));
        v.portX = f.I32(r + 20);
        v.portY = f.I32(r + 24);
        v.portWidth = f.I32(r + 28);
        v.portHeight = f.I32(r + 32);
        v.angle = 0.0f;
        v.hborder = f.I32(r + 36);
        v.vborder = f.I32(r + 40);
        v.hspeed = f.I32(r + 44);
        v.vspeed = f.I32(r + 48);
        v.followObject = f.I32(r + 52);
    }

    RoomEntry* entry = RoomEntry_New();
    room->m_pEntry = entry;
    // An empty list counts as no list.
    if (instCount > 0)
    {
        entry->hasInstances = true;
        entry->instanceCount = static_cast<int32_t>(instCount);
        entry->instances = static_cast<RoomInstanceEntry*>(ZK_ALLOC(sizeof(RoomInstanceEntry) * instCount));
        for (uint32_t i = 0; i < instCount; ++i)
        {
            uint32_t r = f.Record(instList, i);
            RoomInstanceEntry& e = entry->instances[i];
            e.x = f.I32(r + 0);
            e.y = f.I32(r + 4);
            e.objectIndex = f.I32(r + 8);
            e.id = f.I32(r + 12);
            e.creationCode = Code_AddToRoomTable(f.I32(r + 16), false);
            e.xscale = f.F32(r + 20);
            e.yscale = f.F32(r + 24);
            e.colour = f.U32(r + 28);
            e.rotation = f.F32(r + 32);
        }
    }
    if (tileCount > 0)
    {
        entry->hasTiles = true;
        entry->tileCount = static_cast<int32_t>(tileCount);
        entry->tiles = static_cast<RoomTileEntry*>(ZK_ALLOC(sizeof(RoomTileEntry) * tileCount));
        for (uint32_t i = 0; i < tileCount; ++i)
        {
            uint32_t r = f.Record(tileList, i);
            RoomTileEntry& t = entry->tiles[i];
            t.x = f.I32(r + 0);
            t.y = f.I32(r + 4);
            t.background = f.I32(r + 8);
            t.left = f.I32(r + 12);
            t.top = f.I32(r + 16);
            t.width = f.I32(r + 20);
            t.height = f.I32(r + 24);
            t.depth = f.I32(r + 28);
            t.id = f.I32(r + 32);
            t.xscale = f.F32(r + 36);
            t.yscale = f.F32(r + 40);
            t.colour = f.U32(r + 44);
        }
    }
    return true;
}

namespace
{
// Reads of the older room stream that note when the stream ends early, and
// counts checked against the bytes left.
struct RoomStreamReader
{
    CStream* in;
    bool ok = true;
    bool Has(int64_t n)
    {
        if (ok && (int64_t)in->GetSize() - in->GetPosition() < n) ok = false;
        return ok;
    }
    int32_t Int() { return Has(4) ? in->ReadInt32() : 0; }
    bool Bool() { return Int() != 0; }
    // A new text (null for an empty one).
    char* Text()
    {
        const int32_t length = Int();
        if (!ok) return nullptr;
        if (length < 0 || !Has(length))
        {
            ok = false;
            return nullptr;
        }
        in->Seek(-4, 1);
        char* text = nullptr;
        in->ReadString(&text);
        return text;
    }
    // A count of records of at least recordSize bytes each.
    int32_t Count(int32_t recordSize)
    {
        const int32_t n = Int();
        if (ok && (n < 0 || n > ((int64_t)in->GetSize() - in->GetPosition()) / recordSize)) ok = false;
        return ok ? n : 0;
    }
};
} // namespace

bool CRoom::LoadFromStream(CStream* stream)
{
    constexpr int32_t kStreamVersion = 541;
    Reset();
    m_pCreationCode = nullptr;
    if (stream == nullptr) return false;
    RoomStreamReader r{stream};
    if (r.Int() != kStreamVersion || !r.ok) return false;
    char* caption = r.Text();
    SetCaption(caption);
    ZK_FREE(caption);
    m_width = r.Int();
    m_height = r.Int();
    m_speed = r.Int();
    m_persistent = r.Bool();
    m_colour = static_cast<uint32_t>(r.Int());
    m_showColour = r.Bool();
    char* code = r.Text();

    const int32_t backgrounds = r.Count(40);
    for (int32_t i = 0; i < backgrounds && r.ok; ++i)
    {
        RoomBackground b;
        b.visible = r.Bool();
        b.foreground = r.Bool();
        b.index = r.Int();
        b.x = static_cast<float>(r.Int());
        b.y = static_cast<float>(r.Int());
        b.htiled = r.Bool();
        b.vtiled = r.Bool();
        b.hspeed = static_cast<float>(r.Int());
        b.vspeed = static_cast<float>(r.Int());
        const bool stretch = r.Bool();
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        if (stretch) StretchBackground(b, *this);
        // Records beyond the eighth are read and dropped.
        if (i < kRoomBackgrounds) m_Backgrounds[i] = b;
    }

    m_enableViews = r.Bool();
    const int32_t views = r.Count(56);
    for (int32_t i = 0; i < views && r.ok; ++i)
    {
        RoomView v;
        v.visible = r.Bool();
        v.viewX = static_cast<float>(r.Int());
        v.viewY = static_cast<float>(r.Int());
        v.viewWidth = static_cast<float>(r.Int());
        v.viewHeight = static_cast<float>(r.Int());
        v.portX = r.Int();
        v.portY = r.Int();
        v.portWidth = r.Int();
        v.portHeight = r.Int();
        v.hborder = r.Int();
        v.vborder = r.Int();
        v.hspeed = r.Int();
        v.vspeed = r.Int();
        v.followObject = r.Int();
        if (i < kRoomViews)
        {
            v.surfaceId = m_Views[i].surfaceId;
            m_Views[i] = v;
        }
    }

    // Instances are made without object lists or ids registered, and carry
    // no creation code: the text is read and dropped.
    const int32_t instances = r.Count(20);
    for (int32_t i = 0; i < instances && r.ok; ++i)
    {
        const int32_t x = r.Int();
        const int32_t y = r.Int();
        const int32_t object = r.Int();
        const int32_t id = r.Int();
        ZK_FREE(r.Text());
        if (!r.ok) break;
        m_Active.InsertByDepth(new CInstance((float)x, (float)y, id, object, false));
    }

    const int32_t tiles = r.Count(36);
    if (r.ok)
    {
        SetTileArray(tiles);
        for (int32_t i = 0; i < tiles; ++i)
        {
            RoomTile& t = m_pTiles[i];
            t.x = static_cast<float>(r.Int());
            t.y = static_cast<float>(r.Int());
            t.background = r.Int();
            t.left = r.Int();
            t.top = r.Int();
            t.width = r.Int();
            t.height = r.Int();
            t.depth = static_cast<float>(r.Int());
            t.id = r.Int();
            t.xscale = 1.0f;
            t.yscale = 1.0f;
            t.blend = 0xFFFFFF;
            t.alpha = 1.0f;
            t.visible = true;
        }
    }

    if (!r.ok)
    {
        ZK_FREE(code);
        DebugConsole->Output("CRoom::LoadFromStream: the room data are damaged\n");
        Reset();
        m_pCreationCode = nullptr;
        return false;
    }
    ZK_FREE(m_pCreationCodeText);
    m_pCreationCodeText = code;
    // The code pool keeps the code (and its own copy of the text).
    m_pCreationCode = code != nullptr && code[0] != 0 ? Room_MakeTextCode(code) : nullptr;
    m_physicsWorld = false;
    return true;
}

bool Room_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    uint32_t count;
    if (chunk.size < 4 || (count = file.U32At(chunk.offset)) > (chunk.size - 4) / 4)
    {
        ReleaseConsole->Output("ROOM chunk: the room count does not fit the chunk\n");
        return false;
    }
    Room_TableResize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t offset = file.U32At(chunk.offset + 4 + 4 * i);
        CRoom* room = nullptr;
        if (offset != 0)
        {
            room = new CRoom();
            if (!Room_LoadEntry(room, file, offset, static_cast<int>(i)))
            {
                delete room;
                Room_TableSet(static_cast<int>(i), nullptr, nullptr);
                return false;
            }
        }
        Room_TableSet(static_cast<int>(i), room, room ? room->m_pName : nullptr);
    }
    return true;
}

bool Room_LoadOrder(const GameFileView& file, const GameFileChunk& header, int version)
{
    uint32_t at;
    if (version < 8)
        at = 36;
    else if (version == 10)
        at = 104;
    else if (version == 11)
        at = 112;
    else if (version == 12)
        at = 120;
    else if (version == 13)
        at = 124;
    else
        at = 100; // 8, 9 and 14 or later
    uint32_t count = 0;
    if (header.size < at + 4 || (count = file.U32At(header.offset + at)) > (header.size - at - 4) / 4)
    {
        ReleaseConsole->Output("Game file: the room order does not fit the header\n");
        Room_SetOrder(nullptr, 0);
        return false;
    }
    Room_SetOrder(file.base + header.offset + at + 4, static_cast<int>(count));
    return true;
}
