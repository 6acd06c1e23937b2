// Time lines: moment lookups and edits, the table, the TMLN chunk and the
// moment hook of event dispatch.
#include "Code/Code_Code.h"
#include "Object/Object_Event.h"
#include "Run/Run_GameFile.h"
#include "Timeline/Timeline_Class.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Path.h"

#include <gtest/gtest.h>

using namespace zktest;

namespace
{
// A time line with script moments at the given steps (script index = step).
void Steps(CTimeLine& t, std::initializer_list<int> steps)
{
    // The steps are handed over as listed, not sorted first; placing them in order is the work of
    // InsertScriptMoment.
    for (int s : steps)
        t.InsertScriptMoment(s, s);
}

// The files in these tests carry moments as source text, so the global flag for compiled code is
// cleared before each load. The loader gets the caller's own buffer, not a copy.
bool LoadFile(std::vector<uint8_t>& bytes)
{
    g_GameCode.hasCode = false;
    return GameFile_LoadChunks(bytes.data(), (uint32_t)bytes.size());
}

// The time line table and g_GameCode are global, so each test starts from an initialised table and
// gives both back empty. Tests that need only a CTimeLine of their own do without this fixture.
class TimeLineTable : public ::testing::Test
{
  protected:
    void SetUp() override { TimeLine_Init(); }
    void TearDown() override
    {
        TimeLine_FreeAll();
        g_GameCode = GameCodeTables{};
    }
};
} // namespace

TEST(TimeLine, Lookups)
{
    CTimeLine t;
    Steps(t, {20, 0, 10}); // inserted in ascending place
    ASSERT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.GetTime(0), 0);
    EXPECT_EQ(t.GetTime(1), 10);
    EXPECT_EQ(t.GetTime(2), 20);
    // An index outside the list gives 0, which is also a valid step, so a caller can't tell the
    // two apart without GetCount.
    EXPECT_EQ(t.GetTime(3), 0);
    EXPECT_EQ(t.GetTime(-1), 0);
    // A script moment is stored as script index * 2 + 1, so script 10 gives 21. The result is odd,
    // and never 0, which stands for no event.
    EXPECT_EQ(t.GetEvent(1), 10 * 2 + 1);
    EXPECT_EQ(t.GetEvent(3), 0);
    EXPECT_EQ(t.FindMoment(10), 1);
    EXPECT_EQ(t.FindMoment(11), -1);

    struct Case
    {
        double position;
        int first, last;
    };
    // At 10.5 the next moment is index 2 (step 20) and the previous one index 1 (step 10). Past
    // the last step the first lookup gives the count, 3; before the first step the last lookup
    // gives -1.
    const Case cases[] = {{10, 1, 1}, {10.5, 2, 1}, {21, 3, 2}, {9.9, 1, 0}, {-1, 0, -1}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(t.FirstMomentFrom(c.position), c.first) << c.position;
        EXPECT_EQ(t.LastMomentUpTo(c.position), c.last) << c.position;
    }
    // The moments a pass from p with speed v performs: p <= step < p + v.
    EXPECT_EQ(t.FirstMomentFrom(9 + 1) - t.FirstMomentFrom(9), 0);
    // FirstMomentFrom(15) is 2 and FirstMomentFrom(0) is 0, so steps 0 and 10 are performed. In
    // the line above both lookups give 1: a pass from 9 at speed 1 leaves step 10 to the next
    // pass, so it isn't run twice.
    EXPECT_EQ(t.FirstMomentFrom(0 + 15) - t.FirstMomentFrom(0), 2);

    // With no moments the two lookups give 0 and -1, an empty range, and asking for the last step
    // through index -1 still gives 0.
    CTimeLine empty;
    EXPECT_EQ(empty.FirstMomentFrom(3), 0);
    EXPECT_EQ(empty.LastMomentUpTo(3), -1);
    EXPECT_EQ(empty.GetTime(empty.GetCount() - 1), 0);
}

TEST(TimeLine, MomentEdits)
{
    CTimeLine t;
    Steps(t, {0, 10, 20});
    // A new step is inserted in order; an existing one keeps its single moment.
    t.InsertScriptMoment(5, 7);
    ASSERT_EQ(t.GetCount(), 4);
    EXPECT_EQ(t.GetTime(1), 5);
    EXPECT_EQ(t.GetEvent(1), 15);
    // Step 10 already has a moment, so the count stays at 4. SetMomentScript is then used to give
    // that step script 8, seen as 8 * 2 + 1 = 17.
    t.InsertScriptMoment(10, 8);
    EXPECT_EQ(t.GetCount(), 4);
    t.SetMomentScript(10, 8);
    EXPECT_EQ(t.GetEvent(2), 17);
    EXPECT_EQ(t.GetCount(), 4);

    // Code moments are owned and released with the moment.
    t.AddMoment(15);
    t.AddMoment(15);
    // The second AddMoment(15) adds nothing, so there are 4 + 1 moments: 0, 5, 10, 15, 20. Index 3
    // is the new one.
    ASSERT_EQ(t.GetCount(), 5);
    // A code moment's entry is the address of its event. The clear low bit tells it apart from a
    // script entry, and non-zero shows that an event exists.
    EXPECT_EQ(t.GetEvent(3) & 1, 0);
    EXPECT_NE(t.GetEvent(3), 0);
    t.SetMomentScript(15, 2);
    EXPECT_EQ(t.GetEvent(3), 5);
    // Negative steps are accepted and sort before 0.
    t.AddMoment(-4);
    EXPECT_EQ(t.GetTime(0), -4);

    t.DeleteMoment(10);
    // Six moments stood here, -4, 0, 5, 10, 15 and 20, and one has gone. Deleting step 11, which
    // has none, changes nothing.
    ASSERT_EQ(t.GetCount(), 5);
    EXPECT_EQ(t.FindMoment(10), -1);
    t.DeleteMoment(11);
    EXPECT_EQ(t.GetCount(), 5);
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
}

TEST_F(TimeLineTable, AddDeleteAndNames)
{
    // These take indices 0 to 3, so the next call returns 4. The default name carries the index
    // the time line had when it was added.
    for (int i = 0; i < 4; ++i)
        TimeLine_Add();
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
    EXPECT_EQ(TimeLine_FindByName("__newtimeline4"), 4);
    EXPECT_STREQ(TimeLine_GetName(5), "<undefined>");
    // Marks the time line at index 3 with one moment, so that it can be recognised at index 2
    // after the deletion.
    TimeLine_Get(3)->InsertScriptMoment(1, 1);

    // Later time lines and names move down one index.
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_STREQ(TimeLine_GetName(1), "__newtimeline2");
    EXPECT_EQ(TimeLine_Get(2)->GetCount(), 1);
    EXPECT_FALSE(TimeLine_Delete(4));
    EXPECT_FALSE(TimeLine_Exists(-1));
    // Names are not renumbered, so a new time line may repeat one.
    EXPECT_EQ(TimeLine_Add(), 4);
    // Indices 3 and 4 now both bear this name, and the search gives the lower one.
    EXPECT_EQ(TimeLine_FindByName("__newtimeline4"), 3);
}

TEST_F(TimeLineTable, LoadsTheChunkAndFeedsEventDispatch)
{
    GameFileWriter w;
    w.AddHeader();
    TimeLineInfo a;
    a.name = "tl_intro";
    // The moment at step 45 has no event to run. It still counts as a moment and keeps its step,
    // but its entry is 0.
    a.moments = {{0, -1, "x = 1;"}, {30, -1, "x = 2;"}, {45, -1, "", true}};
    TimeLineInfo gap;
    // An absent time line keeps its place in the table, so tl_empty is found at index 2 and not at
    // 1.
    gap.present = false;
    TimeLineInfo b;
    b.name = "tl_empty";
    AddTimeLines(w, {a, gap, b});
    std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(LoadFile(bytes));
    ASSERT_EQ(TimeLine_Count(), 3);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_EQ(TimeLine_FindByName("tl_empty"), 2);
    EXPECT_STREQ(TimeLine_GetName(0), "tl_intro");
    CTimeLine* t = TimeLine_Get(0);
    ASSERT_EQ(t->GetCount(), 3);
    EXPECT_EQ(t->GetTime(1), 30);
    // The cast holds only for a code moment; a script entry is an odd number and not an address.
    CEvent* e = reinterpret_cast<CEvent*>(t->GetEvent(1));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->m_pSource, "x = 2;");
    EXPECT_EQ(t->GetEvent(2), 0);

    // TimeLine_GetMoment is a function pointer, the hook through which event dispatch asks for
    // moments, so it has to be set before the calls below.
    ASSERT_NE(TimeLine_GetMoment, nullptr);
    TimeLineMoment m{};
    EXPECT_TRUE(TimeLine_GetMoment(0, 1, &m));
    EXPECT_EQ(m.step, 30);
    EXPECT_EQ(m.entry, t->GetEvent(1));
    EXPECT_FALSE(TimeLine_GetMoment(0, 2, &m)); // nothing to run
    EXPECT_FALSE(TimeLine_GetMoment(0, 3, &m));
    EXPECT_FALSE(TimeLine_GetMoment(1, 0, &m));
    EXPECT_FALSE(TimeLine_GetMoment(7, 0, &m));

    // A moment may remove itself while it runs: its event outlives the removal
    // until the table is released.
    t->DeleteMoment(30);
    EXPECT_EQ(t->GetCount(), 2);
    EXPECT_STREQ(e->m_pSource, "x = 2;");
    // Deleting the whole time line doesn't release the event either; that waits for
    // TimeLine_FreeAll in TearDown.
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_STREQ(e->m_pSource, "x = 2;");
}

TEST_F(TimeLineTable, MalformedChunksFailTheLoad)
{
    struct Case
    {
        const char* what;
        TimeLineInfo timeline;
    };
    TimeLineInfo tooMany;
    tooMany.moments = {{0, -1, "a = 1;"}};
    tooMany.momentCountOverride = 0x10000000;
    TimeLineInfo wrapped = tooMany;
    // 0xFFFFFFFF * 8 has the low 32 bits 0xFFFFFFF8, which is -8: added to an offset in 32 bits,
    // it would give an end before the start and seem to fit.
    wrapped.momentCountOverride = 0xFFFFFFFFu;
    TimeLineInfo unordered;
    // Steps must rise strictly, so 10 then 5 is refused, and so is 10 twice.
    unordered.moments = {{10, -1, "a = 1;"}, {5, -1, "a = 2;"}};
    TimeLineInfo repeated;
    repeated.moments = {{10, -1, "a = 1;"}, {10, -1, "a = 2;"}};
    for (const Case& c : {Case{"count beyond the file", tooMany}, Case{"count near 2^32", wrapped},
                          Case{"steps out of order", unordered}, Case{"a repeated step", repeated}})
    {
        GameFileWriter w;
        w.AddHeader();
        // An ordinary time line stands before the damaged one, so the count of 0 afterwards shows
        // that a failed load keeps none of the earlier entries.
        AddTimeLines(w, {TimeLineInfo{}, c.timeline});
        std::vector<uint8_t> bytes = w.Build();
        EXPECT_FALSE(LoadFile(bytes)) << c.what;
        EXPECT_EQ(TimeLine_Count(), 0) << c.what;
    }

    GameFileWriter w;
    w.AddHeader();
    TimeLineInfo ok;
    ok.moments = {{3, -1, "a = 1;"}};
    AddTimeLines(w, {ok});
    std::vector<uint8_t> good = w.Build();
    uint32_t at, size;
    ASSERT_TRUE(FindChunk(good, "TMLN", &at, &size));
    // The chunk starts with its count, so the first entry offset is at + 4. In the entry, name,
    // moment count and first step take 12 bytes before the event offset; in the event record,
    // sub-number and action count take 8 before the action offset.
    const uint32_t entry = ReadU32(good, at + 4);
    const uint32_t record = ReadU32(good, entry + 12);
    const uint32_t outside = (uint32_t)good.size() + 64;
    struct Poke
    {
        uint32_t where, value;
    };
    // Entry, name, event record, action record and the table's own count.
    for (Poke poke : {Poke{at + 4, outside}, Poke{entry, outside}, Poke{entry + 12, outside},
                      Poke{record + 8, outside}, Poke{at, 500}})
    {
        // A fresh copy for each poke keeps the damage to one field at a time.
        std::vector<uint8_t> bad = good;
        WriteU32(bad, poke.where, poke.value);
        EXPECT_FALSE(LoadFile(bad)) << poke.where;
        EXPECT_EQ(TimeLine_Count(), 0);
    }
}
