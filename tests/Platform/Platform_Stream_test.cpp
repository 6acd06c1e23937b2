// The memory stream: growth, typed values, hexadecimal text, sub-streams,
// compression, keyed unscrambling and files, with streams whose stored
// lengths lie about the bytes that follow.
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const CStream& s, int32_t n)
{
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + n);
}

std::unique_ptr<CStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<CStream>();
    s->Write(bytes.data(), int32_t(bytes.size()));
    s->SetPosition(0);
    return s;
}

void Append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
} // namespace

TEST(Stream, GrowsToTheFirstWriteThenDoubles)
{
    CStream s;
    EXPECT_EQ(s.GetBuffer(), nullptr);
    const int32_t sizes[] = {4, 8, 16, 16, 32};
    for (int32_t expected : sizes)
    {
        s.WriteInt32(7);
        EXPECT_EQ(s.GetSize(), expected);
    }
    EXPECT_EQ(s.GetPosition(), 20);
    // Growth slack is zero.
    EXPECT_EQ(s.GetBuffer()[20], 0);
    EXPECT_EQ(s.GetBuffer()[31], 0);

    CStream big(3);
    EXPECT_EQ(big.Write("abcdefghij", 10), 10); // doubling (6) is not enough: exactly 10
    EXPECT_EQ(big.GetSize(), 10);
    EXPECT_EQ(big.Write(nullptr, 4), 0);
    EXPECT_EQ(big.Write("x", 0), 0);
    EXPECT_EQ(big.Reserve(0), 0);
    EXPECT_EQ(big.Reserve(5), 5);
    EXPECT_EQ(big.GetSize(), 20);
    EXPECT_EQ(big.GetPosition(), 10);
}

TEST(Stream, TypedValuesRoundTrip)
{
    CStream s;
    s.WriteInt32(-123456);
    s.WriteDouble(2.5);
    s.WriteInt64(0x89ABCDEFu, 0x01234567u);
    s.WriteBool(1);
    s.WriteBool(2); // only exactly 1 counts as true
    s.WriteString("hello");
    s.WriteString(nullptr);
    s.WriteString("");
    const int32_t end = s.GetPosition();
    EXPECT_EQ(end, 4 + 8 + 8 + 4 + 4 + 9 + 4 + 4);
    // Little-endian bytes of the first integer.
    EXPECT_EQ(Bytes(s, 4), (std::vector<uint8_t>{0xC0, 0x1D, 0xFE, 0xFF}));

    s.SetPosition(0);
    EXPECT_EQ(s.ReadInt32(), -123456);
    EXPECT_EQ(s.ReadDouble(), 2.5);
    uint8_t raw[8];
    ASSERT_EQ(s.Read(raw, 8), 8);
    EXPECT_EQ(raw[0], 0xEF);
    EXPECT_EQ(raw[7], 0x01);
    EXPECT_TRUE(s.ReadBool());
    EXPECT_FALSE(s.ReadBool());
    char* text = nullptr;
    EXPECT_EQ(s.ReadString(&text), 5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    ZK_FREE(text);
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ReadString(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.ReadNewString(), nullptr);
    EXPECT_EQ(s.GetPosition(), end);
}

TEST(Stream, ReadsAtOrPastTheEndGiveZeroAndKeepThePosition)
{
    auto s = StreamOf({1, 2, 3, 4, 5, 6});
    s->SetPosition(6);
    EXPECT_EQ(s->ReadInt32(), 0);
    EXPECT_EQ(s->ReadDouble(), 0.0);
    EXPECT_FALSE(s->ReadBool());
    EXPECT_EQ(s->GetPosition(), 6);
    // A typed read that starts inside but needs more than remains.
    s->SetPosition(3);
    EXPECT_EQ(s->ReadInt32(), 0);
    EXPECT_EQ(s->ReadDouble(), 0.0);
    EXPECT_EQ(s->GetPosition(), 3);
    // Positions before the block read nothing.
    s->SetPosition(-2);
    uint8_t b[4];
    EXPECT_EQ(s->Read(b, 4), 0);
    EXPECT_EQ(s->ReadInt32(), 0);
    EXPECT_EQ(s->GetPosition(), -2);
    // Partial raw read takes what is there.
    s->SetPosition(4);
    EXPECT_EQ(s->Read(b, 4), 2);
    EXPECT_EQ(s->GetPosition(), 6);
}

TEST(Stream, StringLengthsThatLieReadOnlyTheBytesThatAreThere)
{
    struct Case
    {
        uint32_t length;
        std::string tail;
        const char* text; // null: none
        int32_t read;
    } cases[] = {
        {10, "abc", "abc", 3},           // longer than the block
        {0x7FFFFFFFu, "xy", "xy", 2},    // absurdly long
        {0xFFFFFFF0u, "zz", nullptr, 0}, // negative
        {2, "abcd", "ab", 2},            // shorter: the rest stays
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> b;
        Append32(b, c.length);
        b.insert(b.end(), c.tail.begin(), c.tail.end());
        auto s = StreamOf(b);
        char* text = nullptr;
        EXPECT_EQ(s->ReadString(&text), c.read) << c.length;
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr);
        else
        {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
        ZK_FREE(text);
    }
}

TEST(Stream, SeekOrigins)
{
    auto s = StreamOf(std::vector<uint8_t>(20, 0));
    s->SetPosition(8);
    EXPECT_EQ(s->Seek(5, 0), 5);
    EXPECT_EQ(s->Seek(3, 1), 8);
    EXPECT_EQ(s->Seek(-4, 2), 16);
    EXPECT_EQ(s->Seek(100, 7), 16); // unknown origin: unchanged
    // Writing beyond the end grows the block up to the position.
    s->Seek(30, 0);
    s->WriteInt32(1);
    EXPECT_EQ(s->GetSize(), 40);
    EXPECT_EQ(s->GetBuffer()[29], 0);
    EXPECT_EQ(s->GetBuffer()[30], 1);
}

TEST(Stream, HexText)
{
    CStream s;
    const uint8_t bytes[] = {0x00, 0xAB, 0x10};
    s.Write(bytes, 3);
    char* hex = nullptr;
    EXPECT_EQ(s.ToHex(&hex), 3);
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "00AB10");
    ZK_FREE(hex);

    CStream back;
    back.FromHex("00ab10");
    EXPECT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back.GetPosition(), 0);
    EXPECT_EQ(Bytes(back, 3), (std::vector<uint8_t>{0x00, 0xAB, 0x10}));

    // An odd last character is ignored; a pair with a non-digit is not counted.
    CStream odd;
    odd.FromHex("FF0");
    EXPECT_EQ(odd.GetSize(), 1);
    EXPECT_EQ(odd.GetBuffer()[0], 0xFF);
    CStream bad;
    bad.FromHex("zz41");
    EXPECT_EQ(bad.GetSize(), 1); // one valid pair: the first pair is decoded anyway

    // The empty text and an empty stream change and give nothing.
    CStream empty;
    empty.WriteInt32(5);
    empty.FromHex("");
    EXPECT_EQ(empty.GetPosition(), 4);
    CStream none;
    hex = reinterpret_cast<char*>(1);
    EXPECT_EQ(none.ToHex(&hex), 0);
    EXPECT_EQ(hex, nullptr);
}

TEST(Stream, CompressedSubStreamsRoundTrip)
{
    // More than one 16 KB chunk each way.
    CStream source;
    for (int i = 0; i < 20000; ++i)
        source.WriteInt32(i * 7919);
    const int32_t sourceEnd = source.GetPosition();
    source.SetPosition(123);

    CStream packed;
    packed.WriteInt32(0x51);
    packed.WriteCompressed(&source);
    packed.WriteInt32(0x52);
    EXPECT_EQ(source.GetPosition(), 123);
    EXPECT_LT(packed.GetPosition(), sourceEnd);

    packed.SetPosition(0);
    EXPECT_EQ(packed.ReadInt32(), 0x51);
    CStream* out = packed.ReadCompressedSubStream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    ASSERT_GE(out->GetSize(), source.GetSize());
    EXPECT_EQ(std::memcmp(out->GetBuffer(), source.GetBuffer(), size_t(source.GetSize())), 0);
    CStream_Delete(out);
    EXPECT_EQ(packed.ReadInt32(), 0x52);
    CStream_Delete(nullptr);
}

TEST(Stream, BrokenCompressedSubStreamsGiveNull)
{
    CStream source;
    source.WriteString("some text that compresses");
    CStream packed;
    packed.WriteCompressed(&source);
    const std::vector<uint8_t> good = Bytes(packed, packed.GetPosition());
    const uint32_t n = uint32_t(good.size() - 4);

    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> zero;
    Append32(zero, 0);
    inputs.push_back(zero);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 6);
    inputs.push_back(truncated);
    std::vector<uint8_t> garbage;
    Append32(garbage, 8);
    for (int i = 0; i < 8; ++i)
        garbage.push_back(uint8_t(0x55 + i));
    inputs.push_back(garbage);
    std::vector<uint8_t> negative;
    Append32(negative, 0xFFFFFF00u);
    negative.insert(negative.end(), good.begin() + 4, good.end());
    inputs.push_back(negative);

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        auto s = StreamOf(inputs[i]);
        EXPECT_EQ(s->ReadCompressedSubStream(), nullptr) << i;
        EXPECT_LE(s->GetPosition(), s->GetSize()) << i;
    }

    // A stored length beyond the block: only the bytes that are there are
    // inflated, and here they hold the whole zlib stream.
    std::vector<uint8_t> longer(good);
    longer[0] = uint8_t(n + 50);
    auto s = StreamOf(longer);
    CStream* out = s->ReadCompressedSubStream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(s->GetPosition(), s->GetSize());
    CStream_Delete(out);
}

TEST(Stream, SubStreamsAndSharing)
{
    std::vector<uint8_t> b;
    Append32(b, 3);
    b.insert(b.end(), {9, 8, 7, 6});
    Append32(b, 100); // claims more than is left
    b.insert(b.end(), {1, 2});
    auto s = StreamOf(b);
    CStream* sub = s->ReadSubStream();
    EXPECT_EQ(sub->GetPosition(), 0);
    EXPECT_EQ(Bytes(*sub, 3), (std::vector<uint8_t>{9, 8, 7}));
    CStream_Delete(sub);
    EXPECT_EQ(s->GetPosition(), 7);
    s->SetPosition(8);
    sub = s->ReadSubStream();
    EXPECT_EQ(sub->GetSize(), 2);
    EXPECT_EQ(s->GetPosition(), s->GetSize());
    CStream_Delete(sub);

    // Sharing refers to the source's bytes; writing into the sharer takes a
    // copy and leaves the source alone.
    s->SetPosition(4);
    CStream view;
    view.WriteInt32(77); // an owned block that sharing must release
    EXPECT_EQ(view.CopyFrom(s.get(), 2, true), 2);
    EXPECT_TRUE(view.IsExternal());
    EXPECT_EQ(view.GetBuffer(), s->GetBuffer() + 4);
    EXPECT_EQ(s->GetPosition(), 6);
    view.SetPosition(0);
    view.WriteInt32(-1);
    EXPECT_FALSE(view.IsExternal());
    EXPECT_EQ(s->GetBuffer()[4], 9);
    // Sharing more than remains shares what is there.
    s->SetPosition(12);
    CStream tail;
    EXPECT_EQ(tail.CopyFrom(s.get(), 1000, true), 2);
    EXPECT_EQ(s->GetPosition(), 14);
    // Count 0 without sharing copies the whole block.
    CStream whole;
    EXPECT_EQ(whole.CopyFrom(s.get(), 0, false), 14);
    EXPECT_EQ(s->GetPosition(), 14);
    EXPECT_EQ(Bytes(whole, 14), b);
}

TEST(Stream, BitmapForm)
{
    CStream none;
    none.WriteInt32(0);
    none.SetPosition(0);
    EXPECT_EQ(none.ReadTBitmap(), nullptr);
    CStream empty;
    EXPECT_EQ(empty.ReadTBitmap(), nullptr);

    // A 1 x 1 24-bit .bmp file.
    std::vector<uint8_t> bmp(58, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[2] = 58;
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 1;
    bmp[22] = 1;
    bmp[26] = 1;
    bmp[28] = 24;
    bmp[54] = 0x11;
    auto image = StreamOf(bmp);
    CStream s;
    s.WriteInt32(1);
    s.WriteCompressed(image.get());
    s.SetPosition(0);
    TBitmap* loaded = s.ReadTBitmap();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 1);
    EXPECT_EQ(loaded->GetHeight(), 1);
    delete loaded;
}

TEST(Stream, SubstitutionTablesOfKnownSeeds)
{
    // The first and last entries of the forward and inverse tables, worked out
    // by hand from the exchange rule.
    struct Case
    {
        int32_t seed;
        uint8_t forward[16], inverse[16], forwardTail[6];
    } cases[] = {
        {99,
         {0, 57, 58, 55, 60, 61, 54, 63, 64, 65, 53, 67, 68, 51, 70, 71},
         {0, 131, 135, 128, 125, 138, 121, 118, 142, 115, 111, 108, 145, 104, 101, 148},
         {117, 134, 130, 120, 127, 123}},
        {-250,
         {0, 1, 2, 3, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14},
         {0, 1, 2, 3, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14},
         {250, 251, 253, 252, 255, 254}},
        {27413,
         {0, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233},
         {0, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55},
         {210, 211, 212, 213, 214, 215}},
    };
    for (const Case& c : cases)
    {
        uint8_t forward[256], inverse[256];
        CStream_BuildSubstitution(c.seed, forward, inverse);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(forward[i], c.forward[i]) << c.seed << " " << i;
            EXPECT_EQ(inverse[i], c.inverse[i]) << c.seed << " " << i;
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(forward[250 + i], c.forwardTail[i]) << c.seed << " " << 250 + i;
    }
}

TEST(Stream, UnscrambleInvertsTheSubstitution)
{
    const int32_t seeds[] = {0, 1, 12345, -1, -250, -99999999, 2147483647, -2147483647 - 1};
    for (int32_t seed : seeds)
    {
        uint8_t forward[256], inverse[256];
        CStream_BuildSubstitution(seed, forward, inverse);
        EXPECT_EQ(forward[0], 0) << seed;
        std::vector<uint8_t> plain(300);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = uint8_t(i * 37);
        std::vector<uint8_t> scrambled(plain.size());
        for (size_t i = 0; i < plain.size(); ++i)
            scrambled[i] = forward[plain[i]];
        auto s = StreamOf(scrambled);
        s->Unscramble(seed, 0, 0);
        EXPECT_EQ(Bytes(*s, 300), plain) << seed;
    }
    // Only the range is touched; ranges reaching outside the block are cut.
    auto s = StreamOf({5, 6, 7, 8});
    s->Unscramble(99, 1, 2);
    uint8_t forward[256], inverse[256];
    CStream_BuildSubstitution(99, forward, inverse);
    EXPECT_EQ(s->GetBuffer()[0], 5);
    EXPECT_EQ(s->GetBuffer()[1], inverse[6]);
    EXPECT_EQ(s->GetBuffer()[3], 8);
    s->Unscramble(99, -5, 1000);
    s->Unscramble(99, 1000, 5);
    s->UnscrambleIndexed(99, 3, 0);
    EXPECT_EQ(s->GetBuffer()[3], uint8_t(inverse[inverse[8]] - 3));
    // Ranges at the ends of the int range are cut without overflowing.
    s->Unscramble(99, INT32_MAX, INT32_MAX);
    EXPECT_EQ(s->GetBuffer()[3], uint8_t(inverse[inverse[8]] - 3));
    const uint8_t first = s->GetBuffer()[0];
    s->Unscramble(99, INT32_MIN, 0); // from the start to the end
    EXPECT_EQ(s->GetBuffer()[0], inverse[first]);
}

TEST(Stream, UnscrambleKeyedDecodesWhatWasEncoded)
{
    // A permutation key, then the plain bytes encoded the inverse way.
    uint8_t key[256];
    for (int i = 0; i < 256; ++i)
        key[i] = uint8_t((i * 167 + 13) & 0xFF);
    std::vector<uint8_t> plain(600);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 31 + 7);
    std::vector<uint8_t> e(plain);
    const int n = int(e.size());
    for (int i = 0; i < n; ++i)
    {
        int other = i - key[i % 256];
        if (other < 0) other = 0;
        std::swap(e[i], e[other]);
    }
    std::vector<uint8_t> enc(e);
    for (int j = 1; j < n; ++j)
        enc[j] = key[uint8_t(e[j] + enc[j - 1] + j)];

    std::vector<uint8_t> b;
    Append32(b, 2); // words skipped before the key
    Append32(b, 1); // and after it
    Append32(b, 0xAAAAAAAA);
    Append32(b, 0xBBBBBBBB);
    b.insert(b.end(), key, key + 256);
    Append32(b, 0xCCCCCCCC);
    Append32(b, uint32_t(n));
    b.insert(b.end(), enc.begin(), enc.end());
    auto s = StreamOf(b);
    CStream* out = s->UnscrambleKeyed();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(Bytes(*out, n), plain);
    CStream_Delete(out);

    // Counts and lengths beyond the block decode only what is there.
    std::vector<uint8_t> lying(b.begin(), b.begin() + 300);
    lying[4] = 0xFF; // b: a huge count of skipped words
    auto t = StreamOf(lying);
    out = t->UnscrambleKeyed();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(t->GetPosition(), t->GetSize());
    CStream_Delete(out);
    std::vector<uint8_t> shortBody(b.begin(), b.end() - 500);
    shortBody[16 + 256 + 4 + 2] = 0x10; // and the body's length claims far more
    auto u = StreamOf(shortBody);
    out = u->UnscrambleKeyed();
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(out->GetSize(), n - 500);
    CStream_Delete(out);
}

namespace
{
std::string g_saveRoot, g_gameRoot;
const char* SaveRoot()
{
    return g_saveRoot.c_str();
}
const char* GameRoot()
{
    return g_gameRoot.c_str();
}
} // namespace

TEST(Stream, Files)
{
    char tmpl[] = "/tmp/zkstreamXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    g_saveRoot = root + "/save/";
    g_gameRoot = root + "/game/";
    mkdir(g_saveRoot.c_str(), 0777);
    mkdir(g_gameRoot.c_str(), 0777);
    File_SaveRoot = SaveRoot;
    File_GameRoot = GameRoot;

    CStream s;
    s.WriteInt32(0x44434241);
    s.WriteInt32(0x48474645);
    s.SetPosition(6); // only the bytes written so far count
    s.SaveToFile((g_saveRoot + "out.bin").c_str());
    std::ifstream in(g_saveRoot + "out.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEF");
    CStream nothing;
    nothing.SaveToFile((g_saveRoot + "none.bin").c_str());
    EXPECT_FALSE(File_ExistsSave("none.bin"));
    s.SaveToFile((root + "/no/such/dir/x.bin").c_str()); // silently skipped

    std::ofstream(g_gameRoot + "bundled.bin", std::ios::binary) << "0123456789";
    struct Case
    {
        const char* name;
        int32_t offset;
        std::string bytes;
    } cases[] = {
        {"out.bin", 0, "ABCDEF"},     // the save area
        {"bundled.bin", 4, "456789"}, // the game's folder, from an offset
        {"bundled.bin", 10, ""},      // offset at the end
        {"bundled.bin", 99, ""},      // beyond it
        {"bundled.bin", -3, ""},      // before it
        {"missing.bin", 0, ""},
    };
    for (const Case& c : cases)
    {
        CStream l;
        l.WriteInt32(1);
        l.LoadFromFile(c.name, c.offset);
        EXPECT_EQ(l.GetSize(), int32_t(c.bytes.size())) << c.name << c.offset;
        if (!c.bytes.empty())
        {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(l.GetBuffer()), c.bytes.size()), c.bytes);
        }
        EXPECT_EQ(l.GetPosition(), 4); // the position is left alone
    }
    File_SaveRoot = File_GameRoot = nullptr;
    std::system(("rm -rf '" + root + "'").c_str());
}
