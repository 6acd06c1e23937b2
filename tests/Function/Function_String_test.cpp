// The string functions from script source: character positions over UTF-8,
// the ends of copying, deleting and inserting, conversions and formatting,
// and malformed texts and huge arguments (run under the sanitizers).
#include "Function_Fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// One row: a script expression without its return or semicolon, which the loops wrap as "return
// <expression>;", and the exact bytes expected. The expected side is a std::string so that rows
// can build it, as in kE + kE or std::string(255, ' ').
struct TextCase
{
    const char* expression;
    std::string expected;
};

// The counterpart for expressions that give a number. The loops compare with EXPECT_EQ, so an
// expected value must be the exact double, as 12.5 and -400 are.
struct NumberCase
{
    const char* expression;
    double expected;
};

// One character position but two bytes, which is what separates the two kinds of length: with 'ab'
// after it, string_length gives 3 and string_byte_length gives 4.
const std::string kE = "\xC3\xA9"; // U+00E9 in UTF-8
} // namespace

TEST_F(FunctionTest, StringResults)
{
    // Positions count characters from 1. A copy from 0 starts at the first character, while a
    // delete at 0 changes nothing. Formatted text is cut at 255 bytes: a width of 1000000000
    // leaves 255 spaces because the right-aligned digit falls past the cut. -2^63 still fits a
    // signed 64-bit integer and prints whole, but 2^63 does not and gets two decimals. chr(-191)
    // and ansi_char(321) both wrap modulo 256 to 65, 'A'. Replaced text is not searched again, so
    // 'a' to 'aa' ends after one step.
    const std::vector<TextCase> cases = {
        {"string_copy('hello', 2, 3)", "ell"},
        {"string_copy('hello', 0, 2)", "he"},
        {"string_copy('hello', 4, 10)", "lo"},
        {"string_copy('hello', 6, 1)", ""},
        {"string_copy('hello', 2, -1)", ""},
        {"string_copy(chr(233) + 'ab', 2, 1)", "a"},
        {"string_copy(chr(233) + 'ab', 1, 1)", kE},
        {"string_copy(12345, 1, 2)", ""},
        {"string_copy('abc', '1', 2)", ""},
        {"string_char_at('abc', 0)", "a"},
        {"string_char_at('abc', 4)", ""},
        {"string_char_at(chr(233) + 'x', 2)", "x"},
        {"string_delete('abcdef', 3, 2)", "abef"},
        {"string_delete('abcdef', 3, 0)", "abcdef"},
        {"string_delete('abcdef', 9, 1)", "abcdef"},
        {"string_delete('abcdef', 0, 1)", "abcdef"},
        {"string_delete('abc', 2, 100)", "a"},
        {"string_delete(chr(233) + 'a' + chr(233), 2, 1)", kE + kE},
        {"string_insert('XY', 'abc', 2)", "aXYbc"},
        {"string_insert('XY', 'abc', 0)", "XYabc"},
        {"string_insert('XY', 'abc', -5)", "XYabc"},
        {"string_insert('XY', 'abc', 99)", "abcXY"},
        {"string_insert('', 'abc', 2)", "abc"},
        {"string_insert('X', chr(233) + 'b', 2)", kE + "Xb"},
        {"string_replace_all('aaa', 'a', 'b')", "bbb"},
        {"string_replace_all('a', 'a', 'aa')", "aa"},
        {"string_replace_all('abcabc', 'bc', '')", "aa"},
        {"string_replace('abab', 'b', 'c')", "acab"},
        {"string_replace_all('abc', '', 'x')", "abc"},
        {"string_replace_all('abc', 'z', 'x')", "abc"},
        {"string_replace_all(chr(233) + 'a' + chr(233), chr(233), 'e')", "eae"},
        {"string_format(3.14159, 1, 2)", "3.14"},
        {"string_format('text', 1, 2)", "text"},
        {"string_format(5, 5, 0)", "    5"},
        {"string_format(1.5, 4, 1)", "  1.5"},
        {"string_format(1.5, -6, 1)", "1.5  "},
        {"string_format(-2.25, 0, 1)", "-2.2"},
        {"string_format(1, 1000000000, 0)", std::string(255, ' ')},
        {"string_format(1, -1000000000, 0)", "1" + std::string(254, ' ')},
        {"string_format(1, 0, 1000000)", "1." + std::string(253, '0')},
        {"string_format(1, 1000, 2)", std::string(255, ' ')},
        {"string_format(0.5, 0, -3)", "0  "},
        {"string(1.5)", "1.50"},
        {"string(3)", "3"},
        {"string(0)", "0"},
        {"string(-0)", "0"},
        {"string(-7)", "-7"},
        {"string(123456789012345)", "123456789012345"},
        {"string(-1048576 * 1048576 * 1048576 * 8)", "-9223372036854775808"},
        {"string(1048576 * 1048576 * 1048576 * 8)", "9223372036854775808.00"},
        {"string(-2.5)", "-2.50"},
        {"string(1 / 3)", "0.33"},
        {"string('x')", "x"},
        {"chr(233)", kE},
        {"chr(0)", ""},
        {"chr(65)", "A"},
        {"chr(65.9)", "A"},
        {"chr(-191)", "A"},
        {"chr(8364)", "\xE2\x82\xAC"},
        {"chr(65536 + 65)", "\xE0\x81\x81"},
        {"ansi_char(233)", "\xE9"},
        {"ansi_char(0)", ""},
        {"ansi_char(321)", "A"},
        {"string_lower('AbC')", "abc"},
        {"string_upper('AbC1')", "ABC1"},
        {"string_lower(5)", ""},
        {"string_repeat('ab', 3)", "ababab"},
        {"string_repeat('ab', 0)", ""},
        {"string_repeat('ab', -3)", ""},
        {"string_repeat('', 5)", ""},
        {"string_repeat('ab', 1000000000000)", ""},
        {"string_repeat('ab', 2000000000)", ""},
        {"string_letters('a-1 B_2' + chr(233))", "aB"},
        {"string_digits('a-1 B_2' + chr(233))", "12"},
        {"string_lettersdigits('a-1 B_2' + chr(233))", "a1B2"},
        {"string_letters(5)", ""},
        {"string_digits(5)", ""},
        {"string_set_byte_at('abc', 2, 65)", "aAc"},
        {"string_set_byte_at('abc', 2, 0)", "a"},
        {"string_set_byte_at('abc', 2, 'x')", "abc"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed expression tells which
    // row failed.
    for (const TextCase& c : cases)
        EXPECT_EQ(Text(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    // The out-of-range rows above must also be silent: string_copy('hello', 6, 1) starts one past
    // the end and gives an empty text without an error.
    EXPECT_EQ(Reported(), "");

    // string_count counts overlapping matches: 'aa' starts at 1, 2 and 3 in 'aaaa'. The
    // 80-character sub in 200 characters of 'ab' can start at every second position, (200 - 80) /
    // 2 + 1 = 61 times. string_byte_at clamps its index, so 9 reads the 'c' of 'abc' and -4 the
    // 'a', and it returns a signed byte: 0xE9 is 233 - 256 = -23. string_ord_at does not clamp and
    // answers -1 past the end.
    const std::vector<NumberCase> numbers = {
        {"real(' 12.5abc ')", 12.5},
        {"real('')", 0},
        {"real('abc')", 0},
        {"real(7)", 7},
        {"real(chr(233) + '3')", 3},
        {"real(chr(9) + '-4e2' + chr(10))", -400},
        {"ord(chr(233))", 233},
        {"ord('')", 0},
        {"ord('A')", 65},
        {"string_length(chr(233) + 'ab')", 3},
        {"string_byte_length(chr(233) + 'ab')", 4},
        {"string_pos('lo', 'hello')", 4},
        {"string_pos('', 'hello')", 0},
        {"string_pos('x', '')", 0},
        {"string_pos('z', 'abc')", 0},
        {"string_pos('b', chr(233) + 'b')", 2},
        {"string_ord_at('abc', 9)", -1},
        {"string_ord_at('abc', 2)", 98},
        {"string_ord_at(5, 1)", -1},
        {"string_ord_at(chr(8364) + 'x', 1)", 8364},
        {"string_byte_at('abc', 9)", 99},
        {"string_byte_at('abc', -4)", 97},
        {"string_byte_at(ansi_char(233), 1)", -23},
        {"string_byte_at(chr(233), 1)", -61},
        {"string_byte_at('', 1)", 0},
        {"string_count('aa', 'aaaa')", 3},
        {"string_count('', 'a')", 0},
        {"string_count('b', 'abcb')", 2},
        {"string_count('abab', 'abababab')", 3},
        {"string_count('aab', 'aaab')", 1},
        {"string_count('aaab', 'aa')", 0},
        {"string_count(string_repeat('a', 1048576), string_repeat('a', 1048576))", 1},
        // Subs on either side of the table's stack size, partial matches that
        // fall back, a character of several bytes, a sub longer than the text.
        {"string_count(string_repeat('ab', 40), string_repeat('ab', 100))", 61},
        {"string_count(string_repeat('a', 64), string_repeat('a', 70))", 7},
        {"string_count(string_repeat('a', 65), string_repeat('a', 70))", 6},
        {"string_count('abcabd', 'abcabcabdxabcabd')", 2},
        {"string_count('o', 'The quick brown fox jumps over the lazy dog')", 4},
        {"string_count(chr(233), chr(233) + 'a' + chr(233))", 2},
        {"string_count('xyz', 'xy')", 0},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(Number(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    EXPECT_EQ(Reported(), "");
}

// These calls report an error and still return a text, so each is checked for both its result and
// its message.
TEST_F(FunctionTest, StringIndexErrors)
{
    // 'hello' has five characters: start 6 is accepted silently in StringResults, and 7 is the
    // first start that is an error.
    EXPECT_EQ(Text("return string_copy('hello', 7, 1);"), "");
    EXPECT_NE(Reported().find("string_copy(hello, 7, 1): Index is out of bounds"), std::string::npos);
    // A rejected index leaves the text as it was; the valid ones for 'abc' are 1 to 3.
    EXPECT_EQ(Text("return string_set_byte_at('abc', 4, 65);"), "abc");
    EXPECT_NE(Reported().find("string_set_byte_at : index beyond end of string"), std::string::npos);
    // Zero is refused, not clamped to the first byte as string_byte_at does when reading.
    EXPECT_EQ(Text("return string_set_byte_at('abc', 0, 65);"), "abc");
    EXPECT_NE(Reported().find("string_set_byte_at : index beyond end of string"), std::string::npos);
}

// Lead bytes whose continuation bytes are missing: nothing reads past the text,
// and re-encoded characters never outgrow their result.
TEST_F(FunctionTest, MalformedTexts)
{
    const std::string two = "\xC3";   // a two-byte lead at the end
    const std::string three = "\xE2"; // a three-byte lead at the end
    // A missing continuation byte counts as zero bits: 0xE2 alone decodes to 2 << 12 = 0x2000,
    // written back as E2 80 80. A lead byte also takes a following plain character as its
    // continuation. In 0xE2 + 'a', the low six bits of 'a' are 0x21, giving 0x2000 + (0x21 << 6) =
    // 0x2840, or E2 A1 80; in 0xC3 + 'A' the 'A' is swallowed, so only 'b' is left as a letter.
    // Insert and repeat copy the stray bytes unchanged.
    const std::vector<TextCase> cases = {
        {"string_copy(ansi_char(195), 1, 5)", "\xC3\x80"},
        {"string_char_at('a' + ansi_char(226), 2)", "\xE2\x80\x80"},
        {"string_delete('a' + ansi_char(226), 1, 1)", "\xE2\x80\x80"},
        {"string_insert('x', ansi_char(226), 1)", "x" + three},
        {"string_upper(ansi_char(226) + 'a')", "\xE2\xA1\x80"},
        {"string_upper(ansi_char(195))", "\xC3\x80"},
        {"string_letters(ansi_char(195) + 'A' + 'b')", "b"},
        {"string_replace_all('a' + ansi_char(195), ansi_char(195), 'x')", "ax"},
        {"string_repeat(ansi_char(195), 3)", two + two + two},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Text(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    // The first lead byte takes the second as its continuation, so the two bytes make one
    // character.
    EXPECT_EQ(Number("return string_length(ansi_char(226) + ansi_char(195));"), 1);
    // 10^300 has 301 digits before the point, so this reaches the 255-byte limit through the value
    // itself, with no width or decimals asked for.
    EXPECT_EQ(Number("return string_byte_length(string_format(power(10, 300), 0, 0));"), 255);
    EXPECT_EQ(Number("return string_pos(ansi_char(226), 'a' + ansi_char(226));"), 2);
    EXPECT_EQ(Number("return ord(ansi_char(226));"), 0x2000);
    // Two matches, although string_length sees two adjacent lead bytes as one character: each
    // stray byte is matched by itself.
    EXPECT_EQ(Number("return string_count(ansi_char(226), ansi_char(226) + ansi_char(226));"), 2);
}

// Plain (ASCII) characters are handled byte by byte up to the first one that
// is not; what comes after, and texts that are not plain at all, give the same
// character positions and matches as decoding them one by one. ansi_char(193)
// + ansi_char(129) is an over-long form that decodes to 'A'.
TEST_F(FunctionTest, PlainRunsThenOtherCharacters)
{
    // The rows place the start, the end or the match on either side of the first character beyond
    // ASCII. Matches for replacing do not overlap, unlike those of string_count: 'aaaaa' gives
    // 'b', 'b' and a left-over 'a'. Case mapping can change the byte length. chr(592) takes two
    // bytes and its capital three, so the 8 bytes of 'abc', two of them and 'z' become 10;
    // chr(304) shrinks from two bytes to the one-byte 'i'.
    const std::vector<TextCase> cases = {
        {"string_copy('ab' + chr(233) + 'cd', 2, 3)", "b" + kE + "c"},
        {"string_copy('ab' + chr(233) + 'cd', 4, 2)", "cd"},
        {"string_copy('abc' + chr(233), 1, 3)", "abc"},
        {"string_copy('abcdefghij', 3, 8)", "cdefghij"},
        {"string_char_at('ab' + chr(233) + 'c', 2)", "b"},
        {"string_char_at('ab' + chr(233) + 'c', 3)", kE},
        {"string_char_at('ab' + chr(233) + 'c', 4)", "c"},
        {"string_char_at('ab' + chr(233) + 'c', 5)", ""},
        {"string_char_at('', 1)", ""},
        {"string_delete('abc' + chr(233) + 'd', 4, 1)", "abcd"},
        {"string_insert('X', 'ab' + chr(233), 3)", "abX" + kE},
        {"string_replace_all('abab', 'ab', 'x')", "xx"},
        {"string_replace_all('aaaaa', 'aa', 'b')", "bba"},
        {"string_replace('aaaa', 'aa', 'b')", "baa"},
        {"string_replace_all('a-b-', '-', chr(233))", "a" + kE + "b" + kE},
        {"string_replace_all('x' + ansi_char(193) + ansi_char(129), 'A', 'b')", "xb"},
        {"string_replace_all('abc' + chr(233) + 'abc', 'bc', '')", "a" + kE + "a"},
        {"string_upper('abc' + chr(592) + chr(592) + 'z')", "ABC\xE2\xB1\xAF\xE2\xB1\xAFZ"},
        {"string_lower('AB' + chr(304) + 'C')", "abic"},
        // a run of plain characters after characters that grew on mapping
        {"string_upper(chr(592) + chr(592) + chr(592) + 'the quick brown fox-42!' + chr(233) + 'q')",
         "\xE2\xB1\xAF\xE2\xB1\xAF\xE2\xB1\xAFTHE QUICK BROWN FOX-42!\xC3\x89Q"},
        {"string_lower('MIXED Case ' + chr(201) + ' END')", "mixed case \xC3\xA9 end"},
        {"string_upper('')", ""},
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied before setenv, which may invalidate the text getenv pointed to. The pointer is kept
    // only to tell an unset variable from an empty one.
    const std::string savedText = saved != nullptr ? saved : "";
    // Must come before the loop: the rows that map characters beyond ASCII need a UTF-8 locale to
    // give these results.
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const TextCase& c : cases)
        EXPECT_EQ(Text(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    // The environment belongs to the whole process, so the old state is put back for later tests,
    // and a variable that was unset is removed, not left empty.
    if (saved != nullptr)
        setenv("LC_ALL", savedText.c_str(), 1);
    else
        unsetenv("LC_ALL");

    // None of these rows maps case, so they run with the restored locale. In the 300 characters of
    // repeated 'abc', 'cabcabcabc' first matches at 3 and ends at 12; the next 'c' is at 15, so
    // matches start every 12 characters up to 291. That is 25 matches of 10 characters, leaving
    // 300 - 250 = 50.
    const std::vector<NumberCase> numbers = {
        {"string_length('abcdefghij' + chr(233) + 'k')", 12},
        {"string_length('abcdefghijklmnop')", 16},
        {"string_ord_at('ab' + chr(8364), 3)", 8364},
        {"string_ord_at('ab' + chr(8364), 2)", 98},
        {"string_pos('fox', 'the quick brown fox' + chr(233))", 17},
        {"string_pos('cd', 'abc' + chr(233) + 'cd')", 5},
        {"string_pos('c' + chr(233), 'abc' + chr(233))", 3},
        {"string_pos('A', 'x' + ansi_char(193) + ansi_char(129))", 2},
        // the match starts in the plain run and ends on the over-long 'A'
        {"string_pos('cA', 'abc' + ansi_char(193) + ansi_char(129))", 3},
        {"string_pos('bcA', 'abc' + ansi_char(193) + ansi_char(129))", 2},
        {"string_pos('zz', 'abc' + chr(233))", 0},
        {"string_pos('cabcabcabc', string_repeat('x', 300) + 'cabcabcabc')", 301},
        {"string_length(string_replace_all(string_repeat('abc', 100), 'cabcabcabc', ''))", 50},
        {"string_pos('abcabcabca', string_repeat('abc', 100))", 1},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(Number(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    EXPECT_EQ(Reported(), "");
}

// Case mapping follows the user's locale for characters beyond ASCII.
TEST_F(FunctionTest, CaseMappingUsesTheUserLocale)
{
    const char* saved = std::getenv("LC_ALL");
    const std::string savedText = saved != nullptr ? saved : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    // The expected literal is split because a hex escape takes every hex digit that follows, so
    // \x89 directly before "A" would be read as one escape.
    EXPECT_EQ(Text("return string_upper(chr(233) + 'a' + chr(1078));"), "\xC3\x89"
                                                                        "A\xD0\x96");
    EXPECT_EQ(Text("return string_lower(chr(201) + 'B');"), kE + "b");
    if (saved != nullptr)
        setenv("LC_ALL", savedText.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
