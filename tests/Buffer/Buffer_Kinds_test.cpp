// Typed access across the buffer kinds, and the block operations.
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// The value goes in as a real whatever the type, so the conversion to bytes is the buffer's work.
// The result is the buffer's own code: 0 when the value was written, negative when it was refused.
int Write(IBuffer& b, int type, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    return b.Write(type, &s);
}

// The number is taken out before Value_Free releases the value. Some refusals show in the number
// itself (-3 for kind 0) and others only in the code, so callers that need to tell them apart pass
// code.
double Read(IBuffer& b, int type, int* code = nullptr)
{
    SValue s{};
    int c = b.Read(type, &s);
    if (code != nullptr) *code = c;
    double v = s.val;
    Value_Free(&s);
    return v;
}

double Peek(IBuffer& b, int offset, int type)
{
    // Zeroed first, so a peek that leaves the result alone reads as 0.
    SValue s{};
    b.Peek(offset, type, &s);
    double v = s.val;
    Value_Free(&s);
    return v;
}

void Poke(IBuffer& b, int offset, int type, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    b.Poke(offset, type, &s);
}

// Dumps m_Size bytes, not m_UsedSize, so padding and unwritten bytes show up too. Byte n starts at
// character 3 * n, which is what the substr calls below count on.
std::string Hex(const IBuffer& b)
{
    std::string out;
    char t[4];
    for (int i = 0; i < b.m_Size; ++i)
    {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b.m_pData[i]);
        out += t;
    }
    return out;
}

std::string Text(SValue& v)
{
    std::string s = Value_Kind(&v) == VALUE_STRING && v.str ? v.str : "<none>";
    Value_Free(&v);
    Value_SetReal(&v, 0.0);
    return s;
}
} // namespace

// The same sequence on every kind: writes past the end, reads past the end,
// peeks and pokes at the last byte and outside the block, and a bad type.
TEST(BufferKinds, EdgeCasesAcrossTypesAndKinds)
{
    struct Case
    {
        // As the rows show, 0 keeps its size, 1 and 5 grow, 2 wraps around, and 3 keeps its size
        // and takes single bytes only.
        int kind;
        int type;
        int writeCode;      // writing one value at offset 4 of a 4-byte block
        int sizeAfter;      // block size after that write
        double readAtEnd;   // reading that type from position 4 of a 4-byte block
        double peekLast;    // peek of the type at offset 3 (after poking bytes 11 22 33 44)
        double peekOutside; // peek at offset -1 and at the size
    };
    // Growth doubles the size: an F64 at 4 ends at 12, so kind 1 goes from 4 to 8 to 16. Kind 5
    // also doubles when the end only equals the size, so a U32 ending at 8 gives 16. On kind 2 a
    // U16 peeked at 3 takes 44 and then 11 from the start, low byte first: 0x1144.
    const Case cases[] = {
        {0, eBuffer_U8, -2, 4, -3, 0x44, 0},
        {0, eBuffer_U16, -2, 4, -3, 0, 0},
        {0, eBuffer_U32, -2, 4, -3, 0, 0},
        {1, eBuffer_U8, 0, 8, -3, 0x44, 0},
        {1, eBuffer_S16, 0, 8, -3, 0, 0},
        {1, eBuffer_F64, 0, 16, -3, 0, 0},
        {2, eBuffer_U8, 0, 4, 0x11, 0x44, 0},
        {2, eBuffer_U16, 0, 4, 0x2211, 0x1144, 0},
        {2, eBuffer_U32, 0, 4, 0x44332211, 0x33221144, 0},
        {3, eBuffer_U8, -2, 4, -2, 0x44, 0},
        {3, eBuffer_U16, -4, 4, -4, 0, 0},
        {5, eBuffer_U8, 0, 8, -2, 0x44, 0},
        {5, eBuffer_U16, 0, 8, -2, 0, 0},
        {5, eBuffer_U32, 0, 16, -2, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
        int index = Buffer_CreateOfKind(4, c.kind, 1);
        IBuffer* b = Buffer_Get(index);
        for (int i = 0; i < 4; ++i)
            Poke(*b, i, eBuffer_U8, 0x11 * (i + 1));
        // Set directly, so the position is 4 for every kind whatever its Seek would do. The read
        // comes before the write because the write may grow the block and make offset 4 valid.
        b->m_Pos = 4;
        int code = 0;
        double got = Read(*b, c.type, &code);
        // The fast kind reports its refusals as codes; the others give the value.
        EXPECT_EQ(c.kind == 3 || (c.kind == 5 && got == 0) ? code : got, c.readAtEnd);
        EXPECT_EQ(Peek(*b, 3, c.type), c.peekLast);
        EXPECT_EQ(Peek(*b, -1, c.type), c.peekOutside);
        // On the wrap kind offset 4 comes round to byte 0, so the same value as a peek at 0 is
        // expected.
        EXPECT_EQ(Peek(*b, 4, c.type), c.peekOutside + (c.kind == 2 ? Peek(*b, 0, c.type) : 0));
        b->m_Pos = 4;
        EXPECT_EQ(Write(*b, c.type, 1), c.writeCode);
        EXPECT_EQ(b->m_Size, c.sizeAfter);
        // Back at the start there is room, so the refusal that follows is about the type and not
        // about space.
        b->Seek(0, 0);
        EXPECT_EQ(Write(*b, eBuffer_F16, 1), c.kind == 3 ? -4 : -1);
        Poke(*b, -1, c.type, 9); // nothing happens
        Poke(*b, b->m_Size, c.type, 9);
        EXPECT_LE(b->m_UsedSize, b->m_Size);
        Buffer_Delete(index);
    }
}

TEST(BufferKinds, HexdumpOfAlignedWrites)
{
    Buffer_Standard b(8, 0, 4);
    Write(b, eBuffer_U8, 1);
    // The position is 1 after the byte, so alignment 4 moves this write to 4 and leaves three zero
    // bytes between. The value is stored low byte first.
    Write(b, eBuffer_U32, 0xDEADBEEF);
    EXPECT_EQ(Hex(b), "01 00 00 00 EF BE AD DE");

    // A 6-byte wrap buffer with alignment 4: the second u32 lands at 4, 5, 0, 1.
    Buffer_Standard w(6, 2, 4);
    Write(w, eBuffer_U32, 0x11111111);
    Write(w, eBuffer_U32, 0x44332211);
    EXPECT_EQ(Hex(w), "33 44 11 11 11 22");
    EXPECT_EQ(w.m_Pos, 2);
    EXPECT_EQ(w.m_WrapOffset, 2);
    // Starts at 2 with no padding up to 4: alignment counts from m_WrapOffset, which the last wrap
    // set to 2.
    Write(w, eBuffer_U32, 0xAABBCCDD);
    EXPECT_EQ(Hex(w), "33 44 DD CC BB AA");
    EXPECT_EQ(Peek(w, 5, eBuffer_U16), 0x33AA);
}

TEST(BufferKinds, NetworkKindIsBigEndianAndGrows)
{
    Buffer_Network b(4, 5, 1);
    // 258 is 0x0102, stored high byte first.
    Write(b, eBuffer_S16, 258);
    EXPECT_EQ(Hex(b).substr(0, 5), "01 02");
    b.Seek(0, 0);
    Write(b, eBuffer_U32, 4294967295.0);
    EXPECT_EQ(b.m_Size, 8); // position + length reached the size
    EXPECT_EQ(Hex(b).substr(0, 11), "FF FF FF FF");
    b.Seek(0, 0);
    EXPECT_EQ(Read(b, eBuffer_U32), 4294967295.0);
    // Lands at 4, after the U32 just read. The low half is stored first, and each half is
    // big-endian, so the 1 shows up in the fourth byte and not the eighth.
    Write(b, eBuffer_U64, 1);
    EXPECT_EQ(Hex(b).substr(12, 23), "00 00 00 01 00 00 00 00");
    b.Seek(0, 0);
    // Reals pass through single precision here, so 0.1 comes back as 0.1f.
    Write(b, eBuffer_F64, 0.1);
    b.Seek(0, 0);
    EXPECT_EQ(Read(b, eBuffer_F64), static_cast<double>(0.1f));

    // The read starts inside the 6 bytes but would end at 8. The value is -3, and the position
    // still moves on by the full four bytes.
    Buffer_Network r(6, 5, 1);
    r.Seek(0, 4);
    EXPECT_EQ(Read(r, eBuffer_U32), -3.0);
    EXPECT_EQ(r.m_Pos, 8);
}

TEST(BufferKinds, FastKindServesBytesOnly)
{
    Buffer_Fast b(2, 3, 1);
    // Set by hand to show that the writes below leave it alone: it is still 1 after both bytes are
    // filled.
    b.m_UsedSize = 1;
    // Only the low byte is kept: 300 - 256 = 44, as the last peek shows.
    EXPECT_EQ(Write(b, eBuffer_U8, 300), 0);
    EXPECT_EQ(Write(b, eBuffer_U16, 1), -4);
    EXPECT_EQ(Write(b, eBuffer_U8, 2), 0);
    EXPECT_EQ(Write(b, eBuffer_U8, 3), -2);
    EXPECT_EQ(b.m_UsedSize, 1);
    EXPECT_EQ(Peek(b, 0, eBuffer_U8), 44.0);
}

TEST(BufferBlock, CopiesWrapClampAndGrow)
{
    Buffer_Standard src(8, 2, 1);
    for (int i = 0; i < 8; ++i)
        src.m_pData[i] = static_cast<unsigned char>(i);
    Buffer_Standard fixed20(20, 0, 1);
    // Starts at 6 and runs over the end of the 8-byte source, so it gives 6, 7, then 0 to 7.
    src.Copy(6, 10, &fixed20, 0);
    EXPECT_EQ(Hex(fixed20).substr(0, 29), "06 07 00 01 02 03 04 05 06 07");

    Buffer_Standard ten(10, 0, 1);
    Buffer_Standard fixed8(8, 0, 1);
    // Only four of the ten bytes fit after offset 4. The result is the end of the copied range, 4
    // + 4 = 8, not a byte count.
    EXPECT_EQ(ten.Copy(0, 10, &fixed8, 4), 8);
    Buffer_Standard grow8(8, 1, 1);
    // The target grows to exactly 4 + 10 = 14, without the doubling that single writes use.
    ten.Copy(0, 10, &grow8, 4);
    EXPECT_EQ(grow8.m_Size, 14);

    unsigned char byte = 1;
    // An empty source and a null target both give -1.
    EXPECT_EQ(Buffer_CopyIn(&fixed8, &byte, 0, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyIn(nullptr, &byte, 1, 0, 1, 0, false, false, false), -1);
    // Absurd offsets and counts stay inside the block.
    EXPECT_EQ(Buffer_CopyIn(&fixed8, &byte, 1, -50, 1000, 1 << 30, false, false, false), 8);
    EXPECT_EQ(fixed8.m_pData[7], 1);
    // One byte at this offset would end past the largest 32-bit int. The result is 0, not the -1
    // given for a missing source or target.
    EXPECT_EQ(Buffer_CopyIn(&grow8, &byte, 1, 0, 1, 0x7FFFFFFF, true, false, false), 0);
}

TEST(BufferBlock, FillPlacesValuesOnTheAlignment)
{
    SValue seven;
    Value_SetReal(&seven, 7);
    Buffer_Standard a4(8, 0, 4);
    // The 0xEE background tells padding that Fill writes as zero from bytes it leaves alone.
    std::memset(a4.m_pData, 0xEE, 8);
    a4.Fill(0, 8, eBuffer_U8, &seven, -1, true);
    EXPECT_EQ(Hex(a4), "07 00 00 00 07 00 00 00");

    Buffer_Standard a1(6, 0, 1);
    std::memset(a1.m_pData, 0xEE, 6);
    // Only whole values are placed: one U32 fits in 6 bytes, and the last two keep their
    // background.
    a1.Fill(0, 6, eBuffer_U32, &seven, -1, true);
    EXPECT_EQ(Hex(a1), "07 00 00 00 EE EE");

    a1.Fill(99, 4, eBuffer_U8, &seven, -1, true); // outside: nothing
    a1.Fill(0, 6, eBuffer_F16, &seven, -1, true);
    EXPECT_EQ(Hex(a1), "07 00 00 00 EE EE");

    Buffer_Standard w(5, 2, 1);
    w.Fill(3, 7, eBuffer_U8, &seven, -1, true); // runs on across the end
    EXPECT_EQ(Hex(w), "07 07 07 07 07");
}

TEST(BufferBlock, DigestsMatchTheSystemTools)
{
    const char text[] =
        "The quick brown fox jumps over the lazy dog, twice over for a longer block of bytes.";
    const int n = static_cast<int>(sizeof text - 1);
    Buffer_Standard b(n, 0, 1);
    std::memcpy(b.m_pData, text, n);
    char path[] = "/tmp/zk_digestXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file holds the text from offset 4 on, the same range the buffer is asked to digest
    // below.
    ASSERT_EQ(write(fd, text + 4, n - 4), n - 4);
    close(fd);
    auto tool = [&](const char* name)
    {
        std::string cmd = std::string(name) + " " + path;
        FILE* p = popen(cmd.c_str(), "r");
        char out[64] = {};
        if (p != nullptr)
        {
            // The tools print the digest first and the file name after it, so the first word is
            // enough. If nothing can be read the result is empty and the comparison fails.
            if (std::fscanf(p, "%63s", out) != 1) out[0] = 0;
            pclose(p);
        }
        return std::string(out);
    };
    SValue v{};
    b.MD5(&v, 4, -1);
    EXPECT_EQ(Text(v), tool("md5sum"));
    // The explicit length names the same range as the -1 above, which means up to the end.
    b.SHA1(&v, 4, n - 4);
    EXPECT_EQ(Text(v), tool("sha1sum"));
    unlink(path);

    Buffer_Standard empty(0, 0, 1);
    empty.SHA1(&v, 0, -1);
    EXPECT_EQ(Text(v), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    empty.MD5(&v, 0, -1);
    EXPECT_EQ(Text(v), "<none>"); // untouched
    // A wrap range covers the buffer more than once.
    Buffer_Standard w(3, 2, 1);
    std::memcpy(w.m_pData, "abc", 3);
    w.MD5(&v, 1, 6);
    EXPECT_EQ(Text(v), "d586d229f80205fa6a043968831ccd43"); // md5 of "bcabca"
}

TEST(BufferBlock, Base64RoundTripAndBadText)
{
    Buffer_Standard b(3, 0, 1);
    std::memcpy(b.m_pData, "\x01\x02\xFF", 3);
    SValue v{};
    // The bits 00000001 00000010 11111111 regroup in sixes as 0, 16, 11 and 63, which are A, Q, L
    // and /.
    b.Base64Encode(&v, 0, -1);
    std::string text = Text(v);
    EXPECT_EQ(text, "AQL/");

    Buffer_Standard fresh;
    // The default-constructed buffer is resized by the decode: three decoded bytes followed by
    // four zero bytes.
    EXPECT_EQ(fresh.Base64Decode(text.c_str(), 0, -1), 1);
    EXPECT_EQ(Hex(fresh), "01 02 FF 00 00 00 00");
    EXPECT_EQ(fresh.Base64Decode(nullptr, 0, -1), 0);

    // Decoding stops at the first character outside the alphabet.
    Buffer_Standard bad;
    bad.Base64Decode("QUJD*QUJD", 0, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bad.m_pData), 3), "ABC");
    EXPECT_EQ(bad.m_pData[3], 0);

    Buffer_Standard empty(0, 0, 1);
    empty.Base64Encode(&v, 0, -1);
    EXPECT_EQ(Text(v), "");
}

// A remote name fails just as a missing file does: the result is 0 and the buffer stays empty.
TEST(BufferBlock, RemoteNamesAreNotLoaded)
{
    Buffer_Standard b;
    EXPECT_EQ(b.Load("https://example.invalid/x", 0, -1, 0), 0);
    EXPECT_EQ(b.Load("no such file here", 0, -1, 0), 0);
    EXPECT_EQ(b.m_Size, 0);
}
