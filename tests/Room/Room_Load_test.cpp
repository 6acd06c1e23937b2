#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Object/Object_Physics.h"
#include "Physics/Physics_Services.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Load.h"
#include "Room/Room_Table.h"
#include "Run/Run_GameFile.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zktest;

namespace
{
// Runs the main pass over a built file; code says whether creation codes are
// code indices (the file has compiled code).
bool LoadFile(std::vector<uint8_t>& bytes, bool code)
{
    // These globals are set before the load because it reads them to tell code indices from source
    // text. The file pointer refers to the caller's vector and is not a copy, so the vector has to
    // outlive any use of g_GameCode.
    g_GameCode.hasCode = code;
    g_GameCode.file = bytes.data();
    g_GameCode.fileLength = bytes.size();
    return GameFile_LoadChunks(bytes.data(), (uint32_t)bytes.size());
}

// Joins a header and a room chunk into one file. Versions below 6 are written without the physics
// fields, and the code flag must match the one later given to LoadFile, since it decides whether
// creation codes are written as indices or as text. The default order names room 0 only.
std::vector<uint8_t> BuildFile(const std::vector<RoomInfo>& rooms, uint8_t version = 13, bool code = true,
                               std::vector<uint32_t> order = {0})
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.version = version;
    h.roomOrder = order;
    w.AddHeader(h);
    AddRooms(w, rooms, version >= 6, code);
    return w.Build();
}

// Frees the global rooms after each test and then resets g_GameCode. By that time the test body's
// byte vector is gone, so the file pointer left in g_GameCode would dangle without the reset.
class RoomLoad : public ::testing::Test
{
  protected:
    void SetUp() override { Physics_InstallHooks(); }
    void TearDown() override
    {
        Room_FreeAll();
        g_GameCode = GameCodeTables{};
    }
};
} // namespace

// Uses a bare CRoom with no file or fixture, so the values come from the constructor alone. The
// loader tests lean on them: fields that a file does not carry keep these defaults.
TEST(RoomRecord, NewRoomHasItsDefaults)
{
    CRoom room;
    EXPECT_EQ(room.m_width, 640);
    EXPECT_EQ(room.m_height, 480);
    EXPECT_EQ(room.m_speed, 30);
    EXPECT_EQ(room.m_colour, 0xC0C0C0u);
    EXPECT_TRUE(room.m_showColour);
    EXPECT_FALSE(room.m_enableViews);
    EXPECT_EQ(room.m_pSelf, &room);
    for (const RoomView& v : room.m_Views)
    {
        EXPECT_FALSE(v.visible);
        EXPECT_EQ(v.viewX, 0.0f);
        EXPECT_EQ(v.viewWidth, 640.0f);
        EXPECT_EQ(v.viewHeight, 480.0f);
        EXPECT_EQ(v.portWidth, 640);
        EXPECT_EQ(v.portHeight, 480);
        EXPECT_EQ(v.hborder, 32);
        EXPECT_EQ(v.vborder, 32);
        EXPECT_EQ(v.hspeed, -1);
        EXPECT_EQ(v.vspeed, -1);
        EXPECT_EQ(v.followObject, -1);
        EXPECT_EQ(v.surfaceId, -1);
    }
    for (const RoomBackground& b : room.m_Backgrounds)
    {
        EXPECT_FALSE(b.visible);
        EXPECT_EQ(b.index, -1);
        EXPECT_TRUE(b.htiled && b.vtiled);
        EXPECT_EQ(b.xscale, 1.0f);
        EXPECT_EQ(b.yscale, 1.0f);
        EXPECT_EQ(b.blend, 0xFFFFFFu);
        EXPECT_EQ(b.alpha, 1.0f);
    }
    // Reset keeps each view's surface id.
    room.m_Views[2].surfaceId = 7;
    // Set as the contrast to the surface id: Reset puts this one back to 0.
    room.m_Views[2].viewX = 5;
    room.Reset();
    EXPECT_EQ(room.m_Views[2].surfaceId, 7);
    EXPECT_EQ(room.m_Views[2].viewX, 0.0f);
}

// Loads three slots: a full record, an empty one and a nearly bare one. The first shows that
// fields arrive in the right place, the second that an empty slot still counts and keeps the later
// indices in place, the third what missing lists, caption and code look like.
TEST_F(RoomLoad, EntryFieldsListsAndEmptySlots)
{
    RoomInfo a;
    a.name = "rm_first";
    a.caption = "Level One";
    a.width = 800;
    a.height = 600;
    a.speed = 60;
    a.persistent = true;
    a.colour = 0x123456;
    a.showColour = false;
    a.code = 4;
    a.flags = 0;
    a.backgrounds[1].visible = true;
    a.backgrounds[1].index = 3;
    a.backgrounds[1].x = -5;
    a.backgrounds[1].hspeed = 2;
    a.backgrounds[1].stretch = true; // names no background: scale stays 1
    a.views[0].visible = true;
    a.views[0].viewW = 320;
    a.views[0].portX = 10;
    a.views[0].follow = 2;
    a.physics = true;
    a.gravityX = 9.8f;
    a.gravityY = -3.7f;
    a.pixelsToMetres = 0.25f;
    RoomInstanceInfo i1;
    i1.x = 10;
    i1.object = 0;
    i1.id = 100001;
    i1.code = 2;
    RoomInstanceInfo i2;
    i2.object = -1;
    i2.id = 100002;
    a.instances = {i1, i2};
    RoomTileInfo t;
    t.id = 10000001;
    t.depth = 100;
    a.tiles = {t};

    RoomInfo empty;
    empty.present = false;
    RoomInfo c;
    c.name = "rm_third";
    // The opposite of the first room's flags 0, so the same three booleans are seen both ways.
    // Note that the display buffer is cleared when its flag is absent.
    c.flags = 4 | 2 | 1;

    // The order list holds room indices and is separate from the table: with {2, 0} the game
    // starts in slot 2 and ends in slot 0, and the empty slot 1 is left out.
    auto bytes = BuildFile({a, empty, c}, 13, true, {2, 0});
    ASSERT_TRUE(LoadFile(bytes, true));
    ASSERT_EQ(Room_Count(), 3);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(0), "rm_first");
    EXPECT_EQ(Room_FindByName("rm_third"), 2);
    // Name lookup is case-sensitive and gives -1 when nothing matches.
    EXPECT_EQ(Room_FindByName("RM_third"), -1);
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 0);

    CRoom* r = Room_Get(0);
    EXPECT_STREQ(r->m_pName, "rm_first");
    EXPECT_STREQ(r->m_pCaption, "Level One");
    EXPECT_EQ(r->m_width, 800);
    EXPECT_EQ(r->m_height, 600);
    EXPECT_EQ(r->m_speed, 60);
    EXPECT_TRUE(r->m_persistent);
    EXPECT_EQ(r->m_colour, 0x123456u);
    EXPECT_FALSE(r->m_showColour);
    EXPECT_NE(r->m_pCreationCode, nullptr);
    // With compiled code the creation code comes from the index, so the source text stays empty
    // but is not null.
    EXPECT_STREQ(r->m_pCreationCodeText, "");
    // Flags 0: no views, no view clearing, the display buffer is cleared.
    EXPECT_FALSE(r->m_enableViews);
    EXPECT_FALSE(r->m_clearViewBackground);
    EXPECT_TRUE(r->m_clearDisplayBuffer);
    EXPECT_TRUE(r->m_physicsWorld);
    // Gravity is a float in the file but an integer in the room, cut toward zero: 9.8 becomes 9
    // and -3.7 becomes -3. The physics world is then given the cut values.
    EXPECT_EQ(r->m_physicsGravityX, 9);
    EXPECT_EQ(r->m_physicsGravityY, -3);
    EXPECT_FLOAT_EQ(r->m_physicsPixToMeters, 0.25f);
    ASSERT_NE(r->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(r->m_pPhysicsWorld->GetGravity().x, 9.0f);
    EXPECT_EQ(r->m_pPhysicsWorld->GetGravity().y, -3.0f);
    // The world steps at the room's speed, 60 here.
    EXPECT_EQ(r->m_pPhysicsWorld->m_updateSpeed, 60);
    EXPECT_TRUE(r->m_Backgrounds[1].visible);
    EXPECT_EQ(r->m_Backgrounds[1].index, 3);
    EXPECT_EQ(r->m_Backgrounds[1].x, -5.0f);
    EXPECT_EQ(r->m_Backgrounds[1].hspeed, 2.0f);
    EXPECT_EQ(r->m_Backgrounds[1].xscale, 1.0f);
    EXPECT_EQ(r->m_Views[0].viewWidth, 320.0f);
    EXPECT_EQ(r->m_Views[0].portX, 10);
    EXPECT_EQ(r->m_Views[0].followObject, 2);

    // Both instance records take a slot in the room-instance code table.
    const RoomEntry* e = r->m_pEntry;
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->hasInstances);
    ASSERT_EQ(e->instanceCount, 2);
    EXPECT_EQ(e->instances[0].x, 10);
    EXPECT_EQ(e->instances[0].id, 100001);
    EXPECT_EQ(e->instances[1].objectIndex, -1);
    EXPECT_NE(Code_Get(e->instances[0].creationCode), nullptr);
    // The second record has no code, yet it gets its own index, one after the first. Looking that
    // index up gives null, so users of creationCode must test the result.
    EXPECT_EQ(Code_Get(e->instances[1].creationCode), nullptr);
    EXPECT_EQ(e->instances[1].creationCode, e->instances[0].creationCode + 1);
    ASSERT_TRUE(e->hasTiles);
    EXPECT_EQ(e->tiles[0].depth, 100);
    EXPECT_EQ(e->tiles[0].id, 10000001);

    CRoom* third = Room_Get(2);
    EXPECT_TRUE(third->m_enableViews);
    EXPECT_TRUE(third->m_clearViewBackground);
    EXPECT_FALSE(third->m_clearDisplayBuffer);
    // No caption in the record gives a null pointer, not an empty string.
    EXPECT_EQ(third->m_pCaption, nullptr);
    EXPECT_EQ(third->m_pCreationCode, nullptr); // code index -1
    EXPECT_FALSE(third->m_physicsWorld);
    EXPECT_FALSE(third->m_pEntry->hasInstances); // an empty list counts as none
    EXPECT_FALSE(third->m_pEntry->hasTiles);
}

// Converting a float that does not fit an int32_t is undefined in C++, so the loader must check
// the range first. The cases cover NaN, values far beyond both ends, infinity, and -2.5, which
// fits and is cut to -2.
TEST_F(RoomLoad, GravityOutsideTheIntRangeIsClampedAndNaNIsZero)
{
    struct Case
    {
        float in;
        int32_t out;
    };
    const Case cases[] = {{std::nanf(""), 0},
                          {1e34f, INT32_MAX},
                          {-1e34f, INT32_MIN},
                          {std::numeric_limits<float>::infinity(), INT32_MAX},
                          {-2.5f, -2}};
    for (const Case& c : cases)
    {
        RoomInfo a;
        a.physics = true;
        a.gravityX = c.in;
        a.gravityY = c.in;
        auto bytes = BuildFile({a});
        ASSERT_TRUE(LoadFile(bytes, true));
        EXPECT_EQ(Room_Get(0)->m_physicsGravityX, c.out) << c.in;
        EXPECT_EQ(Room_Get(0)->m_physicsGravityY, c.out) << c.in;
        // TearDown runs once, after the whole loop, so each case drops its own room here.
        Room_FreeAll();
    }
}

// The room asks for physics, but version 5 has no place for it in the record. The loader has to go
// by the header version and leave the defaults, not read the bytes that follow as physics fields.
TEST_F(RoomLoad, FormatBeforeSixHasNoPhysicsFields)
{
    RoomInfo a;
    a.physics = true;
    auto bytes = BuildFile({a}, 5);
    ASSERT_TRUE(LoadFile(bytes, true));
    EXPECT_FALSE(Room_Get(0)->m_physicsWorld);
    EXPECT_EQ(Room_Get(0)->m_pPhysicsWorld, nullptr);
}

// With hasCode false the creation codes are source strings. A room or instance with text gets a
// code object at load, while the instance without text gives null on lookup.
TEST_F(RoomLoad, SourceTextCreationCodesWithoutCompiledCode)
{
    RoomInfo a;
    a.name = "rm_text";
    a.codeText = "x = 1;";
    RoomInstanceInfo i;
    i.codeText = "y = 2;";
    a.instances = {i, RoomInstanceInfo{}};
    auto bytes = BuildFile({a}, 13, false);
    ASSERT_TRUE(LoadFile(bytes, false));
    CRoom* r = Room_Get(0);
    EXPECT_STREQ(r->m_pCreationCodeText, "x = 1;");
    ASSERT_NE(r->m_pCreationCode, nullptr);
    EXPECT_NE(Code_Get(r->m_pEntry->instances[0].creationCode), nullptr);
    EXPECT_EQ(Code_Get(r->m_pEntry->instances[1].creationCode), nullptr);
}

TEST_F(RoomLoad, RoomOrderPlaceFollowsTheHeaderVersion)
{
    for (uint8_t version : {7, 8, 9, 10, 11, 12, 13, 14, 15})
    {
        // The file holds only room 0, yet the order names 3, 1 and 2: the order is stored as it
        // stands and not checked against the room table.
        auto bytes = BuildFile({RoomInfo{}}, version, true, {3, 1, 2});
        ASSERT_TRUE(LoadFile(bytes, true)) << (int)version;
        ASSERT_EQ(Room_OrderCount(), 3) << (int)version;
        // Before version 8 the first index shares its word with the game name's offset.
        if (version >= 8)
        {
            EXPECT_EQ(Room_First(), 3);
        }
        EXPECT_EQ(Room_OrderGet(1), 1);
        EXPECT_EQ(Room_Last(), 2);
    }
}

// Changes one word at a time in a file that is known to load, and expects each change to be
// refused. The offsets in the file count from its first byte, which is why they can be used
// directly as positions in the vector.
TEST_F(RoomLoad, MalformedEntriesFailTheLoad)
{
    RoomInfo a;
    RoomInstanceInfo i;
    a.instances = {i};
    RoomTileInfo t;
    a.tiles = {t};
    auto good = BuildFile({a});
    // The undamaged file has to load first, or the failures below would prove nothing.
    ASSERT_TRUE(LoadFile(good, true));
    CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);

    // Find the ROOM chunk and the entry inside it.
    size_t at = 8;
    uint32_t roomData = 0, roomSize = 0;
    while (at + 8 <= good.size())
    {
        uint32_t size = ReadU32(good, at + 4);
        if (memcmp(&good[at], "ROOM", 4) == 0)
        {
            roomData = (uint32_t)at + 8;
            roomSize = size;
        }
        at += 8 + size;
    }
    ASSERT_NE(roomData, 0u);
    // The chunk data starts with the room count, followed by one offset for each room. The word
    // after the count therefore leads to the first entry.
    uint32_t entry = ReadU32(good, roomData + 4);
    uint32_t instList = ReadU32(good, entry + 48);
    uint32_t tileList = ReadU32(good, entry + 52);
    uint32_t fileSize = (uint32_t)good.size();

    // Each case writes one value at one place. Caption offset 2 lies inside the file, so a range
    // check alone would let it through. The instance count 0x40000000 times four bytes wraps to 0
    // in 32 bits, so a size check must not multiply in that width. The last case leaves 47 bytes,
    // too few for a tile record.
    struct Case
    {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"room count beyond the chunk", roomData, 1000},
        {"entry offset beyond the file", roomData + 4, fileSize - 10},
        {"name offset beyond the file", entry + 0, fileSize + 100},
        {"caption not a string", entry + 4, 2},
        {"background list beyond the file", entry + 40, fileSize - 2},
        {"instance count too large", instList, 0x40000000},
        {"instance record offset 0", instList + 4, 0},
        {"instance record past the end", instList + 4, fileSize - 20},
        {"tile count too large", tileList, 0xFFFFFFFF},
        {"tile record past the end", tileList + 4, fileSize - 47},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for each case keeps the damage from adding up.
        std::vector<uint8_t> bad = good;
        WriteU32(bad, c.at, c.value);
        EXPECT_FALSE(LoadFile(bad, true)) << c.what;
    }
    (void)roomSize;

    // A text creation code whose offset leads nowhere, in a file without code.
    RoomInfo text;
    text.codeText = "a = 1;";
    auto textFile = BuildFile({text}, 13, false);
    ASSERT_TRUE(LoadFile(textFile, false));
    uint32_t textEntry = 0;
    at = 8;
    while (at + 8 <= textFile.size())
    {
        if (memcmp(&textFile[at], "ROOM", 4) == 0) textEntry = ReadU32(textFile, at + 8 + 4);
        at += 8 + ReadU32(textFile, at + 4);
    }
    // The offset is the file's last byte: still inside, but with no room for a string behind it.
    WriteU32(textFile, textEntry + 32, (uint32_t)textFile.size() - 1);
    EXPECT_FALSE(LoadFile(textFile, false));
}

TEST_F(RoomLoad, RoomOrderThatDoesNotFitFailsTheLoad)
{
    auto bytes = BuildFile({RoomInfo{}}, 13, true, {0});
    // The header is the first chunk; its order count lies at data offset 124.
    WriteU32(bytes, 8 + 8 + 124, 5000);
    EXPECT_FALSE(LoadFile(bytes, true));
    // A refused order leaves the count at 0, so no partly read list remains.
    EXPECT_EQ(Room_OrderCount(), 0);
}

// Loads 2000 randomly damaged copies of a file with two rooms, three instances and three tiles
// each. The rooms are not freed in between, so each load also has to cope with what the previous
// one left behind.
TEST_F(RoomLoad, CorruptedCopiesNeverCrash)
{
    RoomInfo a;
    a.caption = "cap";
    for (int n = 0; n < 3; ++n)
    {
        RoomInstanceInfo i;
        i.id = 100001 + n;
        i.object = -1;
        a.instances.push_back(i);
        RoomTileInfo t;
        t.id = n;
        a.tiles.push_back(t);
    }
    RoomInfo b = a;
    b.name = "second";
    auto good = BuildFile({a, b}, 13, true, {0, 1});
    // The fixed seed gives the same sequence of edits on each run, so a crash can be repeated.
    std::mt19937 rng(12345);
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        std::vector<uint8_t> bad = good;
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // Starts at 8 to leave the file head intact, so the damage falls on the chunks
            // themselves.
            size_t pos = 8 + rng() % (bad.size() - 8);
            if (rng() % 2)
                bad[pos] = (uint8_t)rng();
            else if (pos + 4 <= bad.size())
                WriteU32(bad, pos & ~(size_t)3, rng() % (bad.size() + 64));
        }
        LoadFile(bad, true); // may fail; must not crash or read outside the file
    }
}

namespace
{
std::vector<std::string> g_compiled;
// Stands in for the compiler: records the names and fails on the text "bad".
bool FakeBuildTree(CCode* code)
{
    g_compiled.push_back(code->name ? code->name : "");
    if (code->source != nullptr && strcmp(code->source, "bad") == 0)
    {
        Code_CompileError(code, 0, "broken");
        return false;
    }
    return true;
}
} // namespace

// Rooms are compiled in table order, a room's own code before those of its instances. The empty
// slot, the instance without text and the missing code of rm_b are passed over. The failure in
// rm_b ends the work, so rm_c is not reached.
TEST_F(RoomLoad, PrepareCompilesRoomAndInstanceCodesUntilTheFirstFailure)
{
    RoomInfo a;
    a.name = "rm_a";
    a.codeText = "ok";
    RoomInstanceInfo withCode;
    withCode.codeText = "fine";
    a.instances = {RoomInstanceInfo{}, withCode};
    RoomInfo empty;
    empty.present = false;
    RoomInfo b;
    b.name = "rm_b"; // no room code
    RoomInstanceInfo broken;
    broken.codeText = "bad";
    b.instances = {broken};
    RoomInfo c;
    c.name = "rm_c";
    c.codeText = "never";
    auto bytes = BuildFile({a, empty, b, c}, 13, false);
    ASSERT_TRUE(LoadFile(bytes, false));

    // The hooks and flags are global, so the old hooks and display setting are kept for the end of
    // the test. Turning the display off keeps the expected error from being shown.
    CodeCompilerHooks saved = g_CodeCompiler;
    bool display = Error_DisplayEnabled;
    g_CodeCompiler = CodeCompilerHooks{};
    g_CodeCompiler.buildTree = FakeBuildTree;
    Error_DisplayEnabled = false;
    Code_ErrorFlag = false;
    g_compiled.clear();
    EXPECT_FALSE(Room_Prepare());
    // The number in an instance's name is its place in the room's list, counting those without
    // code: rm_a's coded instance is second, hence 1.
    EXPECT_EQ(g_compiled, (std::vector<std::string>{"Room.rm_a", "Instance.rm_a.1", "Instance.rm_b.0"}));
    ASSERT_NE(Error_Last, nullptr);
    // Compares just the 33 characters of the heading, newline included, and leaves the details
    // after it open.
    EXPECT_EQ(strncmp(Error_Last, "COMPILATION ERROR in room script\n", 33), 0);

    // With compiled code in the file there is nothing to compile.
    g_GameCode.hasCode = true;
    g_compiled.clear();
    EXPECT_TRUE(Room_Prepare());
    EXPECT_TRUE(g_compiled.empty());

    g_CodeCompiler = saved;
    Error_DisplayEnabled = display;
    Code_ErrorFlag = false;
}
