/*
 * Checks the UTF-8 helpers and the file search against fixed tables of inputs and results. The
 * UTF-8 tests cover well-formed text as well as stray and cut-off bytes, and pin down the exact
 * code and byte count for each. The search test makes a small directory tree under /tmp, runs
 * patterns and attribute masks over it and removes it at the end. The later expectations on its
 * shared list depend on what the earlier calls left there.
 */
#include "Platform/Platform_UTF8.h"
#include "Platform/Platform_FileFind.h"
#include "DS/DS_Services.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Decoding moves the caller's pointer past the bytes it used, so both the code and the distance
// moved are checked. For E2 82 AC the parts are 2<<12, 2<<6 and 0x2C, together 0x20AC. A cut-off
// sequence keeps the bits it has: E2 82 gives 0x2000 + 0x80 = 0x2080. On empty text the pointer
// stays where it is.
TEST(UTF8, DecodeAndEncode)
{
    struct Case
    {
        const char* bytes;
        uint16_t code;
        int length; // bytes consumed
    } cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x07D8, 3}, // a four-byte lead decodes as three bytes with its low four bits
        {"\x80\x41", 0x01, 2},           // a stray continuation byte leads two bytes
        {"\xC3", 0xC0, 1},               // cut short by the terminator: stops on it
        {"\xE2\x82", 0x2080, 2},
        {"", 0, 0},
    };
    for (const Case& c : cases)
    {
        const char* p = c.bytes;
        EXPECT_EQ(utf8_get_char(&p), c.code) << c.bytes;
        EXPECT_EQ(p - c.bytes, c.length) << c.bytes;
    }
    // The values sit on both sides of the length steps at 0x80 and 0x800 and at the 16-bit top.
    // 0xD800, a surrogate, is encoded as an ordinary three-byte character and must come back
    // unchanged.
    for (uint16_t code : {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD800, 0xFFFF})
    {
        // Three bytes is the longest encoding, so the zeroed fourth byte ends the text for the
        // decoder.
        char buf[4] = {};
        char* out = buf;
        utf8_add_char(&out, code);
        EXPECT_EQ(out - buf, utf8_charlen(code)) << code;
        const char* in = buf;
        EXPECT_EQ(utf8_get_char(&in), code);
    }
    char buf[8] = {};
    char* out = buf;
    utf8_add_char(&out, 0x20AC);
    EXPECT_STREQ(buf, "\xE2\x82\xAC");
    EXPECT_EQ(utf8_charlen(0x7F), 1);
    EXPECT_EQ(utf8_charlen(0x80), 2);
    EXPECT_EQ(utf8_charlen(0x7FF), 2);
    EXPECT_EQ(utf8_charlen(0x800), 3);
}

TEST(UTF8, CountAndCompare)
{
    EXPECT_EQ(utf8_strlen("h\xC3\xA9llo"), 5);
    // The lead takes three bytes, then the leftover 0x80 counts as a second character.
    EXPECT_EQ(utf8_strlen("\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(utf8_strlen("\xE2"), 1);
    EXPECT_EQ(utf8_strlen(""), 0);
    // a plain run longer than a word, then characters that are decoded
    EXPECT_EQ(utf8_strlen("abcdefghijk\xC3\xA9xyz\xE2"), 16);
    EXPECT_EQ(utf8_strlen("abcdefghijklmnopq"), 17);

    // the plain run: bytes below 0x80 up to the first other one, within the length given
    struct Span
    {
        const char* text;
        size_t length;
        size_t plain;
    };
    // The euro sign and "abc" are separate literals because a hex escape would otherwise swallow
    // the letters a, b and c as digits. The last row gives length 5 for a longer text, so the span
    // has to stop at the length and not at the first high byte.
    for (const Span& c : std::vector<Span>{{"", 0, 0},
                                           {"abc", 3, 3},
                                           {"abcdefgh", 8, 8},
                                           {"abcdefghi\xC3\xA9", 11, 9},
                                           {"abcdefg\x80hijk", 12, 7},
                                           {"\xE2\x82\xAC"
                                            "abc",
                                            6, 0},
                                           {"abcdefghijklmnop\xC3", 17, 16},
                                           {"abcdefghij\xC3", 5, 5}})
        EXPECT_EQ(utf8_plain_span(c.text, c.length), c.plain) << c.text;

    EXPECT_EQ(utf8_strcmp("abc", "abc"), 0);
    // The result is the difference of the first unequal codes, with the terminator counting as 0:
    // here 0 - 'c' = -99. Callers may rely on more than the sign.
    EXPECT_EQ(utf8_strcmp("ab", "abc"), -'c');
    EXPECT_EQ(utf8_strcmp("\xC3\xA9", "e"), 0xE9 - 'e');
    EXPECT_EQ(utf8_strcmp("a", "\xE2\x82\xAC"), 'a' - 0x20AC);
    EXPECT_EQ(utf8_strncmp("abX", "abY", 2), 0);
    EXPECT_EQ(utf8_strncmp("abX", "abY", 3), 'X' - 'Y');
    EXPECT_EQ(utf8_strncmp("a", "b", 0), 0);
    // A negative count still compares the first character and then stops: "a" against "b" differs,
    // while the difference in the second place of "ab" and "ac" is not seen.
    EXPECT_EQ(utf8_strncmp("a", "b", -1), 'a' - 'b');
    EXPECT_EQ(utf8_strncmp("ab", "ac", -1), 0);
    EXPECT_EQ(utf8_strncmp("ab", "ab", 10), 0);
    char copy[8];
    utf8_strcpy(copy, "\xC3\xA9x");
    EXPECT_STREQ(copy, "\xC3\xA9x");
}

TEST(FileFind, PatternsAndAttributeFilter)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zkfindXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    std::ofstream(root + "/a.txt") << "a";
    std::ofstream(root + "/B.TXT") << "b";
    std::ofstream(root + "/.hidden.txt") << "h";
    std::ofstream(root + "/locked.dat") << "l";
    chmod((root + "/locked.dat").c_str(), 0444);
    mkdir((root + "/dir").c_str(), 0777);

    auto find = [&](const char* pattern, int mask)
    {
        FileFindList list;
        // The backslash is deliberate input: the search has to take it as a path separator, as it
        // does the forward slash used further down.
        std::string p = root + "\\" + pattern;
        File_FindFiles(&list, p.c_str(), nullptr, mask);
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.Get(i));
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(find("*", 0), (V{".hidden.txt", "a.txt", "B.TXT", "locked.dat"}));
    // Bit 0x10 adds directories to the ordinary files instead of selecting them alone, while 0x2
    // and 0x1 below narrow the result to hidden and read-only files. "*.*" also matches "dir",
    // which has no dot.
    EXPECT_EQ(find("*.*", 0x10), (V{".hidden.txt", "a.txt", "B.TXT", "dir", "locked.dat"}));
    EXPECT_EQ(find("*", 0x2), (V{".hidden.txt"}));
    EXPECT_EQ(find("*", 0x1), (V{"locked.dat"}));
    EXPECT_EQ(find("*.txt", 0), (V{".hidden.txt", "a.txt", "B.TXT"})); // names match without regard to case
    EXPECT_EQ(find("?.txt", 0), (V{"a.txt", "B.TXT"}));
    EXPECT_EQ(find("none*", 0x10), V{});

    // The two patterns add into one list without repeats; the result follows the second pattern.
    FileFindList list;
    std::string first = root + "/*.txt", second = root + "/a.*", none = root + "/zz*";
    EXPECT_EQ(File_FindFiles(&list, first.c_str(), second.c_str(), 0), 0);
    EXPECT_EQ(list.Count(), 3);
    // The first pattern finds a.txt but the second finds nothing, so the result is -1. The list is
    // not emptied between calls, and its count stays 3 because a.txt is already in it.
    EXPECT_EQ(File_FindFiles(&list, second.c_str(), none.c_str(), 0), -1);
    EXPECT_EQ(File_FindFiles(&list, none.c_str(), second.c_str(), 0), 0);
    // The two directory names are refused by Add itself, so the count does not move.
    list.Add(".");
    list.Add("..");
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(File_GetAttributes((root + "/a.txt").c_str()), 0x20);
    // The attributes add up: 0x20 for a plain file plus 1 when it is read-only, or plus 2 when its
    // name starts with a dot. A directory gives 0x10 without the 0x20.
    EXPECT_EQ(File_GetAttributes((root + "/locked.dat").c_str()), 0x21);
    EXPECT_EQ(File_GetAttributes((root + "/.hidden.txt").c_str()), 0x22);
    EXPECT_EQ(File_GetAttributes((root + "/dir").c_str()), 0x10);
    EXPECT_EQ(File_GetAttributes((root + "/missing").c_str()), 0);
    EXPECT_EQ(File_GetAttributes(nullptr), 0);

    EXPECT_TRUE(File_AttributeMatch(0x20, 0));
    EXPECT_FALSE(File_AttributeMatch(0x20, 0x2)); // only the archive bit
    EXPECT_FALSE(File_AttributeMatch(0x12, 0x2)); // a hidden directory needs the directory bit
    EXPECT_TRUE(File_AttributeMatch(0x12, 0x10));
    EXPECT_FALSE(File_AttributeMatch(0x20, 0x80));
    std::system(("chmod -R u+w '" + root + "' && rm -rf '" + root + "'").c_str());
}
