// The OBJT reader: entries, the physics block by header version, events, and
// malformed chunks that must fail cleanly.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Load.h"
#include "Run/Run_GameFile.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using zktest::ObjectEventInfo;
using zktest::ObjectInfo;

// Builds small game files in memory at a chosen header version, loads just their OBJT chunk and
// inspects the object table that results. Build writes the file and Load finds the chunk,
// optionally damages it, sets the global state and runs the reader. Both must be given the same
// version, because one shapes the bytes and the other tells the reader how to take them. Each Load
// starts the table afresh, so object pointers have to be looked up again after it.
class ObjectLoadTest : public ::testing::Test
{
  protected:
    void SetUp() override { Object_Init(); }
    void TearDown() override
    {
        Object_FreeAll();
        // The marker and the header fields are globals that outlive the fixture, so they are put
        // back to keep one test's load from leaking into the next.
        g_ObjectMarker = false;
        g_GameFile.formatVersion = 0;
        g_GameFile.codePresent = false;
    }

    // An empty optional writes a slot without an object, so later objects keep their position in
    // the list as their index. The version goes into the header as one byte and also picks the
    // entry layout.
    std::vector<uint8_t> Build(const std::vector<std::optional<ObjectInfo>>& objects, int version)
    {
        zktest::GameFileWriter w;
        zktest::GameHeaderInfo h;
        h.version = (uint8_t)version;
        w.AddHeader(h);
        zktest::AddObjects(w, objects, version);
        return w.Build();
    }

    // Loads the OBJT chunk of a built file (after an optional edit of its bytes).
    bool Load(std::vector<uint8_t>& file, int version, bool codePresent = true,
              const std::function<void(std::vector<uint8_t>&, uint32_t)>& edit = nullptr)
    {
        uint32_t offset = 0, size = 0;
        // Not an ASSERT, since those need a function returning void; after a failure here the load
        // still runs with offset and size 0.
        EXPECT_TRUE(zktest::FindChunk(file, "OBJT", &offset, &size));
        if (edit) edit(file, offset);
        Object_Init();
        // The header chunk is not read here, so the fields the reader depends on are set by hand.
        g_GameFile.formatVersion = version;
        g_GameFile.codePresent = codePresent;
        // The view borrows the vector's buffer, so it is made after the edit, which could resize
        // the vector.
        GameFileView view{file.data(), (uint32_t)file.size()};
        return Object_LoadChunk(view, GameFileChunk{GameFile_Tag("OBJT"), offset, size});
    }
};

TEST_F(ObjectLoadTest, EntriesParentsAndEvents)
{
    ObjectInfo a;
    a.name = "obj_parent";
    a.spriteField = 0x80000005u; // sprite 5 with the marker bit
    a.solid = 1;
    a.depth = -10;
    // Type and sub-number come first. Alarm 4 appears twice, and as the highest alarm it gives a
    // table length of 4 + 1 = 5.
    a.events = {{0, 0, 3}, {2, 4, 7}, {2, 4, 8}, {4, 2, 1}};
    ObjectInfo b;
    b.name = "obj_child";
    b.parent = 0;
    b.visible = 0;
    b.persistent = 1;
    b.mask = 2;
    b.events = {{3, 1, -1, "", true}};
    ObjectInfo c;
    c.noName = true;
    // The marker bit is set here too, yet the field must read as -1 and not as 0x7FFFFFFF.
    c.spriteField = 0xFFFFFFFFu;
    // The gap takes slot 1, which puts the child in slot 2 and the nameless object in slot 3.
    std::vector<uint8_t> file = Build({a, std::nullopt, b, c}, 13);
    ASSERT_TRUE(Load(file, 13));

    EXPECT_EQ(Object_Count(), 4);
    EXPECT_FALSE(Object_Exists(1));
    CObject* pa = Object_Find(0);
    CObject* pb = Object_Find(2);
    CObject* pc = Object_Find(3);
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_STREQ(pa->GetName(), "obj_parent");
    EXPECT_EQ(pc->GetName(), nullptr);
    EXPECT_EQ(pa->m_spriteIndex, 5);
    EXPECT_TRUE(g_ObjectMarker);
    EXPECT_EQ(pc->m_spriteIndex, -1);
    // Comparing the whole word also shows that no other flag was set; visible is on by default in
    // the builder.
    EXPECT_EQ(pa->m_flags, (uint32_t)(OBJECT_SOLID | OBJECT_VISIBLE));
    EXPECT_EQ(pb->m_flags, (uint32_t)OBJECT_PERSISTENT);
    EXPECT_EQ(pa->m_depth, -10);
    EXPECT_EQ(pb->m_parentIndex, 0);
    EXPECT_EQ(pb->m_pParent, pa);
    EXPECT_EQ(pb->m_maskIndex, 2);
    EXPECT_EQ(Object_FindByName("obj_child"), 2);

    // Events: a repeated sub-number loads into the same event; slots in
    // between stay empty.
    EXPECT_EQ(pa->m_eventTable[EVENT_ALARM].length, 5);
    EXPECT_EQ(pa->m_eventTable[EVENT_ALARM].events[3], nullptr);
    ASSERT_NE(pa->GetEvent(EVENT_ALARM, 4), nullptr);
    EXPECT_STREQ(pa->GetEvent(EVENT_ALARM, 4)->m_pSource, "");
    EXPECT_NE(pa->GetEvent(EVENT_COLLISION, 2), nullptr);
    // An event without actions still counts as a handler with compiled code.
    EXPECT_NE(pb->GetEvent(EVENT_STEP, 1), nullptr);
    int owner = -1;
    // The child has no create event of its own, so the search climbs to the parent and reports
    // slot 0 as the owner.
    EXPECT_EQ(Object_FindEvent(pb, EVENT_CREATE, 0, &owner), pa->GetEvent(EVENT_CREATE, 0));
    EXPECT_EQ(owner, 0);
}

TEST_F(ObjectLoadTest, SourceTextEventsWithoutCompiledCode)
{
    ObjectInfo a;
    a.name = "src";
    // Type 1 is the destroy event; its empty text is written as offset 0.
    a.events = {{0, 0, -1, "x = 1;"}, {1, 0, -1, ""}};
    std::vector<uint8_t> file = Build({a}, 13);
    ASSERT_TRUE(Load(file, 13, false));
    CObject* o = Object_Find(0);
    ASSERT_NE(o->GetEvent(EVENT_CREATE, 0), nullptr);
    EXPECT_STREQ(o->GetEvent(EVENT_CREATE, 0)->m_pSource, "x = 1;");
    // A text offset of 0 leaves no handler.
    EXPECT_EQ(o->GetEvent(EVENT_DESTROY, 0), nullptr);
}

TEST_F(ObjectLoadTest, PhysicsBlockByVersion)
{
    ObjectInfo a;
    a.name = "phys";
    a.physics.uses = 1;
    a.physics.shape = 1;
    a.physics.group = -3;
    // Friction, awake and kinematic all differ from the values expected when the file lacks them,
    // so the version 8 checks can tell a default from a value read.
    a.physics.friction = 0.7f;
    a.physics.awake = 0;
    a.physics.kinematic = 1;
    // Six floats are three x, y pairs, hence a point count of 3 with index 5 as the last y.
    a.physics.points = {1, 2, 3, 4, 5, 6};
    a.events = {{8, 0, 1}};

    std::vector<uint8_t> v13 = Build({a}, 13);
    ASSERT_TRUE(Load(v13, 13));
    CObject* o = Object_Find(0);
    EXPECT_TRUE(o->m_physicsObject);
    EXPECT_EQ(o->m_physicsShape, 1);
    EXPECT_EQ(o->m_physicsGroup, -3);
    EXPECT_EQ(o->m_physicsFriction, 0.7f);
    EXPECT_FALSE(o->m_physicsAwake);
    EXPECT_TRUE(o->m_physicsKinematic);
    ASSERT_EQ(o->m_physicsShapePointCount, 3);
    EXPECT_EQ(o->m_pPhysicsShapePoints[5], 6.0f);
    // Events lie behind the physics block, so finding this one shows that the reader stepped over
    // exactly the right number of bytes. The older versions repeat the check with shorter layouts.
    EXPECT_NE(o->GetEvent(EVENT_DRAW, 0), nullptr);

    // Before version 9: no friction, awake or kinematic in the file.
    std::vector<uint8_t> v8 = Build({a}, 8);
    ASSERT_TRUE(Load(v8, 8));
    o = Object_Find(0);
    uint32_t bits;
    std::memcpy(&bits, &o->m_physicsFriction, 4);
    // The bit pattern of 0.2f, compared as an integer so that the default must match exactly.
    EXPECT_EQ(bits, 0x3E4CCCCDu);
    EXPECT_TRUE(o->m_physicsAwake);
    EXPECT_FALSE(o->m_physicsKinematic);
    EXPECT_EQ(o->m_pPhysicsShapePoints[0], 1.0f);
    EXPECT_NE(o->GetEvent(EVENT_DRAW, 0), nullptr);

    // Before version 6: no physics block at all.
    std::vector<uint8_t> v5 = Build({a}, 5);
    ASSERT_TRUE(Load(v5, 5));
    o = Object_Find(0);
    EXPECT_FALSE(o->m_physicsObject);
    EXPECT_NE(o->GetEvent(EVENT_DRAW, 0), nullptr);
}

// Counts, sub-numbers and offsets from the file are checked; a bad chunk
// loads nothing and the reader says so.
TEST_F(ObjectLoadTest, MalformedChunksFailCleanly)
{
    // The chunk data opens with the slot count, so the offset of the first entry is at +4. Offsets
    // are absolute positions in the file.
    auto entryOf = [](std::vector<uint8_t>& f, uint32_t chunk) { return zktest::ReadU32(f, chunk + 4); };
    // Offsets within an entry (version 13): physics at 32, points count at
    // 64, event block at 80 (no points); first event list via +84.
    auto firstEvent = [&](std::vector<uint8_t>& f, uint32_t chunk)
    {
        uint32_t list = zktest::ReadU32(f, entryOf(f, chunk) + 84);
        // A list holds its event count and then the event offsets, so the first event is at +4.
        return zktest::ReadU32(f, list + 4);
    };
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&, uint32_t)> edit;
    };
    // Several values catch checks that wrap in 32 bits: 0x40000000 slots of 4 bytes come to 0, as
    // does 0xFFFFFFF0 + 16. Size minus 8 starts inside the file but leaves too little room for an
    // entry.
    const Case cases[] = {
        {"slot count beyond the chunk",
         [](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, c, 0x40000000); }},
        {"entry offset beyond the file",
         [](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, c + 4, (uint32_t)f.size() - 8); }},
        {"name offset beyond the file",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, entryOf(f, c), 0xFFFFFF00u); }},
        {"negative shape point count",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, entryOf(f, c) + 64, 0xFFFFFFFFu); }},
        {"huge shape point count",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, entryOf(f, c) + 64, 0x10000000u); }},
        {"event list offset beyond the file",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, entryOf(f, c) + 84, 0xFFFFFFF0u); }},
        {"huge event count", [&](std::vector<uint8_t>& f, uint32_t c)
         { zktest::WriteU32(f, zktest::ReadU32(f, entryOf(f, c) + 84), 0x3FFFFFFFu); }},
        {"negative sub-number",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, firstEvent(f, c), 0xFFFFFFFEu); }},
        {"huge sub-number",
         [&](std::vector<uint8_t>& f, uint32_t c) { zktest::WriteU32(f, firstEvent(f, c), 0x7FFFFFFFu); }},
        {"action offset beyond the file", [&](std::vector<uint8_t>& f, uint32_t c)
         { zktest::WriteU32(f, firstEvent(f, c) + 8, (uint32_t)f.size() - 4); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ObjectInfo a;
        a.name = "a";
        a.events = {{0, 0, 1}};
        ObjectInfo b;
        b.name = "b";
        // Built anew for each case because the edit changes the bytes in place.
        std::vector<uint8_t> file = Build({a, b}, 13);
        EXPECT_FALSE(Load(file, 13, true, c.edit));
        EXPECT_FALSE(Object_Exists(0));
        // Only the first entry is damaged, yet the intact second one must not remain either.
        EXPECT_FALSE(Object_Exists(1));
    }
    // The same file unedited loads.
    ObjectInfo a;
    a.name = "a";
    a.events = {{0, 0, 1}};
    std::vector<uint8_t> file = Build({a}, 13);
    // Without a load that succeeds, a reader refusing every file would pass the loop above.
    EXPECT_TRUE(Load(file, 13));
}

} // namespace
