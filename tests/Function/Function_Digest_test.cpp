// base64 and the MD5 / SHA-1 functions from script source, against the
// published test vectors.
#include "Function_Fixture.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_File.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Kept at namespace scope because File_SaveRoot takes a plain function, which cannot carry the
// path with it. The pointer SaveRoot returns is good only until this string changes.
std::string g_saveRoot;
const char* SaveRoot()
{
    return g_saveRoot.c_str();
}

class DigestTest : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("md5_file", &id)) InitDigestFunctions();
    }
};
} // namespace

TEST_F(DigestTest, StringDigestsMatchPublishedVectors)
{
    struct Case
    {
        const char* call;
        const char* digest;
    } cases[] = {
        {"md5_string_utf8('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8('')", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_utf8('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8('')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // One unit 'a' (0x61 0x00), and é as the two bytes 0xE9 0x00.
        {"md5_string_unicode('a')", "4144e195f46de78a3623da7364d04f11"},
        {"md5_string_unicode('\u00e9')", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
        {"sha1_string_unicode('')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        // A wrong call gives an empty string.
        {"md5_string_utf8(5)", ""},
        {"sha1_string_unicode(1)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(std::string("return ") + c.call + ";"), c.digest) << c.call;
}

TEST_F(DigestTest, Base64RoundTrips)
{
    // Lengths one to four cover two, one and no '=' of padding. The last text is the bytes C3 A9
    // 3F 3E and brings '/' into the output.
    struct Case
    {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"\u00e9?>", "w6k/Pg=="},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Text(std::string("return base64_encode(\"") + c.text + "\");"), c.encoded) << c.text;
        EXPECT_EQ(Text(std::string("return base64_decode(\"") + c.encoded + "\");"), c.text) << c.encoded;
    }
    // Decoding stops at '=' or a character outside the alphabet, and at a zero byte.
    EXPECT_EQ(Text("return base64_decode(\"YWJj=ZGVm\");"), "abc");
    EXPECT_EQ(Text("return base64_decode(\"YWJj*ZGVm\");"), "abc");
    // YQBi stands for the bytes 61 00 62, so the 'b' after the zero is lost.
    EXPECT_EQ(Text("return base64_decode(\"YQBi\");"), "a");
    EXPECT_EQ(Text("return base64_decode(3);"), "");
}

TEST_F(DigestTest, FileDigestsReadTheSaveArea)
{
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zkdigestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The closing slash is needed because file names are appended directly.
    g_saveRoot = std::string(tmpl) + "/";
    File_SaveRoot = SaveRoot;
    // "abc" and a file longer than one read chunk: a million 'a's.
    std::FILE* f = std::fopen((g_saveRoot + "abc.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::fclose(f);
    f = std::fopen((g_saveRoot + "million.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        std::fwrite(block.data(), 1, block.size(), f);
    // Closing writes out the buffered rest; before that the digest could read a shorter file.
    std::fclose(f);

    EXPECT_EQ(Text("return md5_file('abc.txt');"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("return sha1_file('abc.txt');"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Text("return md5_file('million.txt');"), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(Text("return sha1_file('million.txt');"), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // A missing file gives an empty string, unlike an empty file, which would have a digest.
    EXPECT_EQ(Text("return md5_file('missing.txt');"), "");
    EXPECT_EQ(Text("return sha1_file('missing.txt');"), "");

    // The hook is cleared before the directory goes, so later file calls are not sent to a removed
    // path.
    File_SaveRoot = nullptr;
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}
