// The standard buffer kinds and the buffer table.
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstring>

namespace
{
int Write(IBuffer& b, int type, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    return b.Write(type, &s);
}

// The read's status is dropped, so a failure shows only in the value left behind: at the end of a
// fixed buffer that is -3, as the first test checks. The number is copied out before the record is
// freed.
double Read(IBuffer& b, int type)
{
    SValue s{};
    b.Read(type, &s);
    double v = s.val;
    Value_Free(&s);
    return v;
}
} // namespace

TEST(Buffer, FixedBufferStopsAtItsEnd)
{
    Buffer_Standard b(4, 0, 1);
    EXPECT_EQ(Write(b, eBuffer_U32, 0xDEADBEEF), 0);
    EXPECT_EQ(Write(b, eBuffer_U8, 1), -2);
    EXPECT_EQ(b.m_Pos, 4);
    EXPECT_EQ(Read(b, eBuffer_U8), -3.0);
    b.Seek(0, 0);
    EXPECT_EQ(Read(b, eBuffer_U32), 3735928559.0);
}

TEST(Buffer, GrowBufferDoublesUntilTheValueFits)
{
    // One byte is too small for a write at position 10, which needs 11, so the size doubles 1, 2,
    // 4, 8, 16.
    Buffer_Standard b(1, 1, 1);
    b.Seek(0, 10);
    EXPECT_EQ(Write(b, eBuffer_U8, 7), 0);
    EXPECT_EQ(b.m_Size, 16);
    // Bytes 1 to 9 were skipped by the seek and never written, so the growth must have zeroed
    // them.
    b.Seek(0, 1);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(Read(b, eBuffer_U8), 0.0) << i;
    EXPECT_EQ(Read(b, eBuffer_U8), 7.0);
}

TEST(Buffer, AlignmentPadsTypedAccess)
{
    Buffer_Standard b(16, 0, 4);
    // The byte takes position 0; the U32 is then padded from 1 to 4 and ends at 8. Reading pads
    // the same way, so no seek is needed between the two reads.
    Write(b, eBuffer_U8, 5);
    Write(b, eBuffer_U32, 77);
    EXPECT_EQ(b.m_Pos, 8);
    b.Seek(0, 0);
    EXPECT_EQ(Read(b, eBuffer_U8), 5.0);
    EXPECT_EQ(Read(b, eBuffer_U32), 77.0);
    // An alignment that is no power of two is rounded up to the next one, and 0 becomes 1.
    for (auto [asked, got] : {std::pair{3, 4}, {512, 512}, {1000, 1024}, {0, 1}})
        EXPECT_EQ(Buffer_Standard(1, 0, asked).m_Alignment, got) << asked;
}

TEST(Buffer, WrapBufferWritesAcrossItsEnd)
{
    Buffer_Standard b(6, 2, 4);
    Write(b, eBuffer_U32, 0x11111111);
    Write(b, eBuffer_U32, 0x22222222);
    // The second value starts at 4, puts two bytes at 4 and 5 and the other two at 0 and 1.
    EXPECT_EQ(b.m_Pos, 2);
    EXPECT_EQ(b.m_WrapOffset, 2);
    unsigned char expect[6] = {0x22, 0x22, 0x11, 0x11, 0x22, 0x22};
    EXPECT_EQ(std::memcmp(b.m_pData, expect, 6), 0);
    // Padding counts from m_WrapOffset: position 2 with offset 2 is already aligned, so the value
    // fills 2 to 5. Aligned from 0 it would have started at 4.
    Write(b, eBuffer_U32, 0x33333333);
    unsigned char after[6] = {0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
    EXPECT_EQ(std::memcmp(b.m_pData, after, 6), 0);

    Buffer_Standard w(10, 2, 1);
    EXPECT_EQ(w.Seek(1, -1), 9);
}

TEST(Buffer, StringsAndTheNullText)
{
    Buffer_Standard b(1, 1, 1);
    b.WriteString(nullptr);
    b.WriteString("a");
    // A null text is stored as the bytes 04 00, which keeps it apart from an empty string and lets
    // ReadString give back nullptr.
    EXPECT_EQ(b.m_pData[0], 0x04);
    EXPECT_EQ(b.m_pData[1], 0x00);
    b.Seek(0, 0);
    EXPECT_EQ(b.ReadString(), nullptr);
    char* a = b.ReadString();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "a");
    ZK_FREE(a);
}

TEST(Buffer, ResizeBelowThePositionRewinds)
{
    Buffer_Standard b(16, 0, 1);
    for (int i = 0; i < 8; ++i)
        Write(b, eBuffer_U8, i + 1);
    b.Resize(4);
    EXPECT_EQ(b.m_Pos, 0);
    EXPECT_EQ(b.m_Size, 4);
    EXPECT_EQ(Read(b, eBuffer_U8), 1.0);
    EXPECT_EQ(Read(b, eBuffer_U8), 2.0);
}

TEST(Buffer, ByteRunsStopAtAFixedEndAndGrowAGrowBuffer)
{
    unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Buffer_Standard fixed(4, 0, 1);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 10), 4);
    Buffer_Standard grow(2, 1, 1);
    EXPECT_EQ(grow.WriteBytes(bytes, 1, 10), 10);
    // A byte run grows the buffer to just the size needed; doubling from 2 would have given 16.
    EXPECT_EQ(grow.m_Size, 10);
    grow.Seek(0, 0);
    unsigned char back[12] = {};
    EXPECT_EQ(grow.ReadBytes(back, 1, 12), 10);
    EXPECT_EQ(std::memcmp(back, bytes, 10), 0);
}

TEST(Buffer, TableReusesTheLowestFreeSlot)
{
    int a = Buffer_CreateOfKind(8, 1, 1);
    int b = Buffer_CreateOfKind(8, 1, 1);
    EXPECT_NE(Buffer_Get(a), nullptr);
    Buffer_Delete(a);
    EXPECT_EQ(Buffer_Get(a), nullptr);
    EXPECT_EQ(Buffer_CreateOfKind(8, 1, 1), a);
    EXPECT_EQ(Buffer_Get(-1), nullptr);
    EXPECT_EQ(Buffer_Get(1 << 20), nullptr);
    Buffer_Delete(a);
    Buffer_Delete(b);
    Buffer_Delete(1 << 20); // outside the table: nothing
}
