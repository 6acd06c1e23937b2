// The priority queue object: removal order over grown storage, and damaged
// string forms that must leave the queue as it was.
#include "DS/DS_Priority.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}

std::string WriteHex(const CDS_Priority& q)
{
    CStream s;
    q.Write(&s);
    char* text = DsStream_ToHex(&s);
    std::string out = text != nullptr ? text : "";
    ZK_FREE(text);
    return out;
}
} // namespace

TEST(DsPriority, RemovesInPriorityOrderAcrossGrowth)
{
    // 40 pairs (storage grows twice) with priorities in a scrambled order;
    // value i has priority i, so removing the least gives 0, 1, 2, ...
    CDS_Priority q;
    for (int k = 0; k < 40; ++k)
    {
        int i = (k * 17) % 40;
        SValue v = Real(i), p = Real(i);
        q.Add(&v, &p);
    }
    CDS_Priority copy;
    copy.Copy(&q);
    SValue out = Real(0);
    for (int i = 0; i < 20; ++i)
    {
        q.DeleteMin(&out);
        EXPECT_EQ(out.val, i);
    }
    for (int i = 39; i >= 20; --i)
    {
        q.DeleteMax(&out);
        EXPECT_EQ(out.val, i);
    }
    EXPECT_EQ(q.Size(), 0);
    q.DeleteMin(&out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, 0);
    // The copy is independent and survives a round trip through its string form.
    ASSERT_EQ(copy.Size(), 40);
    CDS_Priority back;
    ASSERT_TRUE(back.Read(WriteHex(copy).c_str(), false));
    EXPECT_EQ(WriteHex(back), WriteHex(copy));
    ASSERT_NE(back.FindMax(), nullptr);
    EXPECT_EQ(back.FindMax()->val, 39);
}

TEST(DsPriority, DamagedFormsLeaveQueueUnchanged)
{
    const char* damaged[] = {
        "F5010000FFFFFF7F",                                                // a count far beyond the data
        "F5010000FFFFFFFF",                                                // a negative count
        "F5010000010000000900000000000000",                                // a priority of unknown kind
        "F50100000100000000000000000000000000F03F09000000",                // a value of unknown kind
        "F50100000100000001000000FFFFFF7F00000000",                        // a priority text beyond the data
        ("F501000001000000010000000200000061620100000005000000" "61"),     // a value text beyond the data
        "2D0100000100000000000000000000000000F03F",                        // a list's form
    };
    for (const char* text : damaged)
    {
        CDS_Priority q;
        SValue v = Real(7), p = Real(3);
        q.Add(&v, &p);
        std::string before = WriteHex(q);
        EXPECT_FALSE(q.Read(text, false)) << text;
        EXPECT_EQ(WriteHex(q), before) << text;
    }
    // The legacy value form: kind, real, text for each priority and value.
    std::string legacy = "F501000001000000";
    legacy += "00000000" "0000000000000040" "00000000"; // priority 2
    legacy += "01000000" "0000000000000000" "02000000" "6869"; // value "hi"
    CDS_Priority q;
    ASSERT_TRUE(q.Read(legacy.c_str(), true));
    ASSERT_NE(q.FindMin(), nullptr);
    EXPECT_STREQ(q.FindMin()->str, "hi");
    SValue hi;
    Value_SetString(&hi, "hi");
    ASSERT_NE(q.FindPriority(&hi), nullptr);
    EXPECT_EQ(q.FindPriority(&hi)->val, 2);
    Value_Free(&hi);
}
