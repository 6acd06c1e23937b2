// Fonts and text: the FONT chunk and font stream readers (bytes written by
// hand), line splitting, placement, the glyph quads and the text functions.
#include "Graphics_Fixture.h"

#include "Code/Code_Function.h"
#include "Font/Font_Table.h"
#include "Font/Font_Text.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_DebugFont.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Stream.h"
#include "support/Support_Golden.h"

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Little-endian bytes written field by field.
struct Bytes
{
    std::vector<uint8_t> b;
    uint32_t Here() const { return (uint32_t)b.size(); }
    void U16(uint16_t v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16((uint16_t)v);
        U16((uint16_t)(v >> 16));
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Overwrites four bytes that are already there and never grows the buffer, so the caller must
    // have reserved the word with U32 first. This is how offsets are filled in once the data they
    // point at has been written.
    void Set32(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (8 * i));
    }
    // A game-file string: its length, the text and a NUL; returns where the text starts.
    uint32_t Str(const char* text)
    {
        // The offset returned lies past the length word. Str("Arial") writes 5 as four bytes, then
        // six bytes of text and NUL, and returns its starting position plus 4.
        U32((uint32_t)std::strlen(text));
        const uint32_t at = Here();
        b.insert(b.end(), text, text + std::strlen(text) + 1);
        return at;
    }
};

// One glyph record in the order the chunk stores it: MakeFontFile writes the code and then the six
// numbers, seven 16-bit values in all, so the fields here and the writing loop must agree.
struct G
{
    uint16_t code;
    int16_t x, y, w, h, shift, offset;
};

// Glyphs of the layout font: every letter 10 wide, "A" 7 and "B" 9, all 12 high.
std::vector<G> LayoutGlyphs()
{
    std::vector<G> g;
    auto add = [&](uint16_t c, int16_t shift)
    {
        const int i = (int)g.size();
        // Cells go 16 to a row, 14 apart across and 16 down, starting at (2, 2). Glyph 17, the
        // 'm', lands at (16, 18). The drawn cell is 8 wide with an offset of 1, while the shift
        // alone decides how far the pen moves.
        g.push_back(G{c, (int16_t)(2 + (i % 16) * 14), (int16_t)(2 + (i / 16) * 16), 8, 12, shift, 1});
    };
    add(' ', 10);
    add('#', 10);
    add('A', 7);
    add('B', 9);
    add('M', 10);
    for (char c = 'a'; c <= 'z'; ++c)
        add((uint16_t)c, 10);
    return g;
}

// A game-file image whose FONT chunk holds font "fntTest" at index 0 and an
// empty slot at index 1, laid out field by field.
struct FontFile
{
    std::vector<uint8_t> bytes;
    GameFileChunk chunk{};
    // The view points into bytes, so it holds only while this object lives and bytes is not
    // resized.
    GameFileView View() { return GameFileView{bytes.data(), (uint32_t)bytes.size()}; }
};

// What a test may vary in the font that MakeFontFile writes. The defaults give a valid font with
// no texture, and a test overrides only the fields it is about.
struct FontSpec
{
    std::vector<G> glyphs = LayoutGlyphs();
    uint32_t packed = 0x02000041; // first 65, antialias 1, charset unchanged
    float xscale = 1, yscale = 1;
    int16_t texture = -1;
    bool map = true;
    uint32_t badGlyphOffset = 0; // replaces the first glyph's offset when set
};

// Writes the file front to back and patches each offset when its target is reached. The buffer
// starts at the file's first byte, so Here() is a file offset and can be stored as it is. The
// order is chunk header, font offsets, font entry, glyph offsets, glyph records, strings, sheet
// record and character map.
FontFile MakeFontFile(const FontSpec& spec)
{
    Bytes f;
    f.b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'F', 'O', 'N', 'T', 0, 0, 0, 0};
    const uint32_t start = f.Here();
    f.U32(2);
    const uint32_t offsets = f.Here();
    f.U32(0);
    f.U32(0); // no font at index 1
    const uint32_t entry = f.Here();
    f.Set32(offsets, entry);
    const uint32_t count = (uint32_t)spec.glyphs.size();
    // Reserves the entry's eleven words. The glyph count is the last of them, at +40, and the
    // glyph offset table starts right behind it, so nothing may be written in between. The word at
    // +16 is never patched and stays 0, which is why the font reads as not italic.
    for (int i = 0; i < 11; ++i)
        f.U32(0);
    f.Set32(entry + 8, 14);
    f.Set32(entry + 12, 1); // bold
    f.Set32(entry + 20, spec.packed);
    f.Set32(entry + 24, 127);
    uint32_t bits;
    std::memcpy(&bits, &spec.xscale, 4);
    f.Set32(entry + 32, bits);
    std::memcpy(&bits, &spec.yscale, 4);
    f.Set32(entry + 36, bits);
    f.Set32(entry + 40, count);
    const uint32_t table = f.Here();
    for (uint32_t i = 0; i < count; ++i)
        f.U32(0);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Only the offset is spoiled for a bad glyph; its record is still written, so the rest of
        // the file keeps its layout.
        f.Set32(table + 4 * i, i == 0 && spec.badGlyphOffset ? spec.badGlyphOffset : f.Here());
        const G& g = spec.glyphs[i];
        f.U16(g.code);
        for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset})
            f.U16((uint16_t)v);
    }
    f.Set32(entry + 0, f.Str("fntTest"));
    f.Set32(entry + 4, f.Str("Arial"));
    // The glyph sheet: a 256 x 128 region at (32, 16) of its texture.
    f.Set32(entry + 28, f.Here());
    for (int16_t v : {32, 16, 256, 128, 0, 0, 256, 128, 256, 128})
        f.U16((uint16_t)v);
    f.U16((uint16_t)spec.texture);
    // The map has to be the last thing in the chunk, because the size is taken right after it.
    // Entry 0 is 'A' and entry 25 is 'Z'; the other 230 entries are 0, meaning no character.
    if (spec.map)
        for (int i = 0; i < 256; ++i)
            f.U16((uint16_t)(i < 26 ? 'A' + i : 0));
    // The size counts from behind the 16 header bytes. It goes into the chunk's own length field
    // at byte 12 and also into the chunk record handed to the loader.
    const uint32_t size = f.Here() - start;
    f.Set32(12, size);
    FontFile out;
    out.bytes = f.b;
    out.chunk = GameFileChunk{GameFile_Tag("FONT"), start, size};
    return out;
}

std::vector<std::string> SplitText(const char* text, int limit)
{
    // Line widths are measured in the current font, so one has to be selected before splitting.
    GR_Text_SelectFont();
    TextLines lines;
    GR_Text_SplitLines(text, limit, lines);
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
    {
        std::string s;
        // Lines are 16-bit codes ended by a zero. Narrowing them to char keeps the expected values
        // readable, but is only right for ASCII text.
        for (const uint16_t* p = lines.Line(i); *p; ++p)
            s += (char)*p;
        out.push_back(s);
    }
    return out;
}

// Calls a registered function with the arguments.
SValue Call(const char* name, std::vector<SValue> args)
{
    // The function is looked up by name, so the test must have called InitTextFunctions first.
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    const char* n;
    TRoutine routine = nullptr;
    int count;
    Function_GetInfo(id, &n, &routine, &count);
    SValue result;
    // Starting from 0 means a routine that leaves its result alone is seen to return 0.
    Value_SetReal(&result, 0);
    if (routine != nullptr) routine(&result, nullptr, nullptr, (int)args.size(), args.data());
    // The arguments are freed here once the routine has run. Callers hand their values over and
    // free none of them.
    for (SValue& v : args)
        Value_Free(&v);
    return result;
}
SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}
SValue Str(const char* s)
{
    SValue v;
    Value_SetString(&v, s);
    return v;
}

// Returns the vertices of the newest draw as a triangle list, six for each quad. It flushes first,
// because batched quads reach the device's log only then, and searches the log from its end, so
// earlier draws do not matter.
std::vector<BatchVertex> LastVertices()
{
    GraphicsFlush();
    const std::vector<std::string>& calls = host::Recording_Log().calls;
    unsigned type = 0, start = 0, count = 0;
    size_t n = 0;
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
        if (std::sscanf(c->c_str(), "DrawPrimitive %u %u %u", &type, &start, &count) == 3)
        {
            // Only primitive type 4 is counted, at three vertices for each primitive. Another type
            // gives an empty result, which the size checks in the tests then report.
            n = type == 4 ? 3 * count : 0;
            break;
        }
        else if (std::sscanf(c->c_str(), "DrawQuads %u %u %u", &type, &start, &count) == 3)
        {
            n = 6 * count; // as the triangle list the quads draw
            break;
        }
    const std::vector<uint8_t>& bytes = host::Recording_LastDrawBytes();
    // Limits the count to what the recorded bytes hold, so that the copy below cannot read past
    // them.
    n = std::min(n, bytes.size() / sizeof(BatchVertex));
    std::vector<BatchVertex> v(n);
    if (n) std::memcpy(v.data(), bytes.data(), n * sizeof(BatchVertex));
    return v;
}

// Puts the process-wide text state and font table back to their starting values. Both fixtures
// call it before and after a test, so a font or alignment chosen by one test does not reach the
// next.
void ResetText()
{
    GR_Text_FreeDefaultFont();
    g_TextState = TextState{};
    Font_Init();
}

// Starts each test with the default FontSpec loaded and font 0 selected. Tests that look at
// vertices call Open() themselves before they draw; those that only measure do without it.
class TextFont : public RecordedDevice
{
  protected:
    FontFile file;
    void SetUp() override
    {
        RecordedDevice::SetUp();
        ResetText();
        DrawState = DrawStateRecord{};
        Load(FontSpec{});
    }
    void TearDown() override
    {
        ResetText();
        // Textures made by the test are freed before the base fixture runs its own teardown.
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
    void Load(const FontSpec& spec)
    {
        // Kept in a member so that the file's bytes outlive this call.
        file = MakeFontFile(spec);
        // ASSERT_TRUE returns from Load only. A failed load is reported and leaves the font
        // unselected, but a test that called Load carries on.
        ASSERT_TRUE(Font_LoadChunk(file.View(), file.chunk));
        GR_Text_SetFont(0);
    }
};
} // namespace

TEST_F(TextFont, TheFontEntryIsReadFromItsFields)
{
    ASSERT_EQ(Font_Count(), 2);
    ASSERT_TRUE(Font_Exists(0));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(0), "fntTest");
    // The empty slot counts towards Font_Count and has a placeholder name, yet no font exists
    // there.
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    EXPECT_EQ(Font_Find("fntTest"), 0);
    // Names are compared with their case.
    EXPECT_EQ(Font_Find("fnttest"), -1);
    CFontZT* f = Font_Get(0);
    EXPECT_STREQ(f->GetFontName(), "Arial");
    EXPECT_EQ(f->GetSize(), 14);
    EXPECT_TRUE(f->GetBold());
    EXPECT_FALSE(f->GetItalic());
    EXPECT_EQ(f->GetFirst(), 65);
    EXPECT_EQ(f->GetLast(), 127);
    EXPECT_EQ(f->GetAntialias(), 1);
    EXPECT_EQ(f->GetCharset(), 0);
    EXPECT_EQ(f->MaxHeight(), 12);
    EXPECT_EQ(Font_MapCharacter(1), 'B');
    EXPECT_EQ(Font_MapCharacter(256), 0); // past the map: no character
    EXPECT_EQ(Font_MapCharacter(-1), 0);
    EXPECT_GE(f->GetTexture(), kTexturePageHandleBase);
    EXPECT_EQ(f->FindGlyph('A')->shift, 7);
    EXPECT_EQ(f->FindGlyph('Z'), nullptr);
    // The low 16 bits of 0x10041 are 'A'. A lookup that cut the code to 16 bits would find that
    // glyph instead of none.
    EXPECT_EQ(f->FindGlyph(0x10041), nullptr);
}

TEST_F(TextFont, StringWidthSumsTheGlyphShiftsWhateverTheScale)
{
    InitTextFunctions();
    FontSpec scaled;
    scaled.xscale = scaled.yscale = 2;
    Load(scaled);
    SValue w = Call("string_width", {Str("AB")});
    // 7 for "A" and 9 for "B"; the scale of 2 does not enter.
    EXPECT_EQ(w.val, 16);
    EXPECT_EQ(Call("string_height", {Str("AB")}).val, 12);
    EXPECT_EQ(Call("string_height", {Str("AB#AB")}).val, 24);
    // The given separation applies between lines only: three lines are two steps of 20 plus the
    // font's own height of 12 for the last.
    EXPECT_EQ(Call("string_height_ext", {Str("AB#AB#A"), Real(20), Real(-1)}).val, 12 + 2 * 20);
    // "ab ab" is 50 wide and fits in 55, while a third word would make it 80. The text wraps there
    // and the longer line counts.
    EXPECT_EQ(Call("string_width_ext", {Str("ab ab ab"), Real(-1), Real(55)}).val, 50);
    // A character the font lacks measures nothing.
    EXPECT_EQ(Call("string_width", {Str("A\xC3\xA9" "B")}).val, 16);
}

TEST_F(TextFont, NumbersAreDrawnAndMeasuredAsTheirText)
{
    InitTextFunctions();
    FontSpec digits;
    for (char c : std::string("0123456789.-"))
        digits.glyphs.push_back(G{(uint16_t)c, 0, 0, 6, 12, 10, 0});
    Load(digits);
    // Every glyph of these texts advances 10, so the width divided by 10 is the length of the
    // text. A fraction is written with two decimals: 12.5 becomes "12.50", five characters, and
    // 0.1 becomes "0.10", four. Whole numbers have no decimals.
    const struct
    {
        double value;
        double width; // 10 per character of its text
    } cases[] = {{12, 20}, {12.5, 50}, {0.1, 40}, {16777217, 80}, {-3, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(Call("string_width", {Real(c.value)}).val, c.width) << c.value;
    SValue i32;
    Value_SetInt32(&i32, 345);
    EXPECT_EQ(Call("string_width", {i32}).val, 30);
    // An array has no text: refused, nothing measured.
    SValue array;
    Value_SetReal(&array, 0);
    Result_MakeRealArray(&array, {1, 2});
    // Keeps the messages of the refusal out of the test's output. Each capture has to be ended by
    // its GetCaptured call, since gtest allows only one at a time for each stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call("string_width", {array}).val, 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(TextFont, BrokenFontChunksAreRefused)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FontSpec outside;
    outside.badGlyphOffset = 0x7FFFFFF0;
    FontFile bad = MakeFontFile(outside);
    EXPECT_FALSE(Font_LoadChunk(bad.View(), bad.chunk));
    // The font that SetUp loaded is gone too: a refused chunk leaves an empty table, not the
    // previous one.
    EXPECT_EQ(Font_Count(), 0);

    FontFile huge = MakeFontFile(FontSpec{});
    // Sets the top byte of the count, turning 2 into 0x40000002. Four bytes for each entry make
    // 0x100000008, which is just 8 in 32 bits, so the bounds check must not be fooled by a wrapped
    // product.
    huge.bytes[huge.chunk.offset + 3] = 0x40; // a count whose table runs past the chunk
    EXPECT_FALSE(Font_LoadChunk(huge.View(), huge.chunk));

    FontFile entry = MakeFontFile(FontSpec{});
    // The first font's offset follows the count. Changing its lowest and highest bytes turns 28
    // into 0x7F0000F0, far beyond a file of this size.
    const uint32_t at = entry.chunk.offset + 4;
    entry.bytes[at] = 0xF0;
    entry.bytes[at + 3] = 0x7F; // the entry lies outside the file
    EXPECT_FALSE(Font_LoadChunk(entry.View(), entry.chunk));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    // A chunk too short to end in the map has none: every character of it is "no character".
    std::vector<uint8_t> empty = {'F', 'O', 'N', 'T', 4, 0, 0, 0, 0, 0, 0, 0};
    // The chunk is just a count of zero. That is valid, so loading succeeds with no fonts.
    ASSERT_TRUE(Font_LoadChunk(GameFileView{empty.data(), 12}, GameFileChunk{GameFile_Tag("FONT"), 8, 4}));
    EXPECT_EQ(Font_Count(), 0);
    EXPECT_EQ(Font_MapCharacter(0), 0);
}

TEST_F(TextFont, LinesSplitAtBreaksAndWrapByWords)
{
    using V = std::vector<std::string>;
    // Every character used here advances 10, spaces included, so a limit of 35 has room for three
    // characters. The limit itself still fits: "ab cd" is 50 wide and stays whole at 50. Each
    // break character ends a line, so "\r\n" leaves an empty line in between, whereas an empty
    // text has no lines at all.
    const struct
    {
        const char* text;
        int limit;
        V lines;
    } cases[] = {
        {"ab#cd", -1, {"ab", "cd"}},
        {"ab\\#cd", -1, {"ab#cd"}},
        {"a\r\nb", -1, {"a", "", "b"}},
        {"a\nb", -1, {"a", "b"}},
        {"", -1, {}},
        {"abc", 0, {}},                        // nothing fits: no lines at all
        {"abcdef", 25, {"abcdef"}},            // a word wider than the limit stays whole
        {"ab cd ef", 35, {"ab", "cd", "ef"}},  // wrapped at the spaces
        {"ab cd", 50, {"ab cd"}},
        {"  ab", 100, {"  ab"}},               // leading spaces stay
        {"ab   cd", 30, {"ab", " cd"}},        // trailing spaces go; the rest starts the next line
        {"ab#cd ef", 50, {"ab", "cd ef"}},
        {"abcdefgh ij", 30, {"abcdefgh", "ij"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitText(c.text, c.limit), c.lines) << '"' << c.text << "\" limit " << c.limit;
}

TEST_F(TextFont, LayoutLeavesTheCallersTextAlone)
{
    char text[] = "a\\#b#c";
    const std::string before = text;
    EXPECT_EQ(GR_Text_Width(text, -1, -1), 30); // "a#b", then "c"
    // Measured twice on purpose. Had the first call removed the backslash from the caller's
    // buffer, the '#' would now break the line and the width would be 10.
    EXPECT_EQ(GR_Text_Width(text, -1, -1), 30);
    EXPECT_EQ(before, text);
}

TEST_F(TextFont, LinesArePlacedByTheAlignment)
{
    Open();
    const int id = GR_Texture_Create(512, 256, false);
    FontSpec spec;
    spec.texture = (int16_t)id;
    Load(spec);
    // "ab" is 20 wide, "abc" 30; glyph offset 1, pad 0.5; separation 16, two lines.
    const struct
    {
        int halign, valign;
        float firstLeft, firstTop, secondLeft;
    } cases[] = {
        {0, 0, 100.5f, 49.5f, 100.5f},
        {1, 0, 90.5f, 49.5f, 85.5f},
        {2, 0, 80.5f, 49.5f, 70.5f},
        {0, 1, 100.5f, 33.5f, 100.5f},
        {0, 2, 100.5f, 17.5f, 100.5f},
    };
    // For the centred case the first line starts at 100 - 20 / 2 = 90, plus the offset 1, minus
    // the pad 0.5, which gives 90.5; the second starts at 100 - 30 / 2 + 0.5 = 85.5. Vertically
    // the block counts as 2 * 16 = 32, so the middle alignment moves it up by 16, to 50 - 16 - 0.5
    // = 33.5.
    for (const auto& c : cases)
    {
        GR_Text_SetHAlign(c.halign);
        GR_Text_SetVAlign(c.valign);
        GR_Text_Draw(100, 50, "ab#abc", 16, -1);
        std::vector<BatchVertex> v = LastVertices();
        // Five glyphs of six vertices. The two glyphs of "ab" take the first twelve, so vertex 12
        // is the top left of the second line.
        ASSERT_EQ(v.size(), 30u) << c.halign << c.valign;
        EXPECT_FLOAT_EQ(v[0].x, c.firstLeft) << c.halign << c.valign;
        EXPECT_FLOAT_EQ(v[0].y, c.firstTop) << c.halign << c.valign;
        EXPECT_FLOAT_EQ(v[12].x, c.secondLeft) << c.halign << c.valign;
        EXPECT_FLOAT_EQ(v[12].y, c.firstTop + 16) << c.halign << c.valign;
    }
    GR_Text_SetHAlign(7); // not an alignment: left
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
}

TEST_F(TextFont, GlyphQuadsArePaddedAndMissingGlyphsKeepTheirVertices)
{
    Open();
    const int id = GR_Texture_Create(512, 256, false);
    FontSpec spec;
    spec.texture = (int16_t)id;
    spec.glyphs = {G{'a', 10, 20, 10, 12, 11, 0}};
    Load(spec);
    CFontZT* f = Font_Get(0);
    const uint16_t text[] = {'a', 'z', 0};
    f->DrawText(5, 7, text, 0xFFFFFF, 1);
    std::vector<BatchVertex> v = LastVertices();
    // The font has no 'z', yet the plain drawer still gives it six vertices. They stay zero and so
    // cover no area, as the loop below checks.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 4.5f);
    EXPECT_FLOAT_EQ(v[0].y, 6.5f);
    EXPECT_FLOAT_EQ(v[2].x, 15.5f); // an 11 x 13 quad
    EXPECT_FLOAT_EQ(v[2].y, 19.5f);
    // The glyph's cell is counted from the sheet's corner at (32, 16) on the texture. The half
    // texel matches the half pixel added to the quad on each side, so the glyph is not stretched.
    EXPECT_FLOAT_EQ(v[0].u, (32 + 10 - 0.5f) / 512); // widened by half a texel
    EXPECT_FLOAT_EQ(v[0].v, (16 + 20 - 0.5f) / 256);
    EXPECT_FLOAT_EQ(v[2].u, (32 + 20 + 0.5f) / 512);
    EXPECT_FLOAT_EQ(v[2].v, (16 + 32 + 0.5f) / 256);
    for (int i = 6; i < 12; ++i)
        EXPECT_TRUE(v[i].x == 0 && v[i].y == 0 && v[i].u == 0 && v[i].v == 0) << i;

    // Corner ids ride in the lowest bits of blue and red.
    DrawState.cornerIds = true;
    const uint16_t one[] = {'a', 0};
    f->DrawText(0, 0, one, 0xFFFFFF, 1);
    v = LastVertices();
    ASSERT_EQ(v.size(), 6u);
    // Bit 0, in blue, and bit 16, in red, hold the low and high bit of the corner number; the
    // other bits stay as in white. The six vertices are corners 0, 1, 2 and 2, 3, 0, the two
    // triangles of one quad running clockwise from the top left.
    const uint32_t expected[6] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFEFFFE};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].colour, expected[i]) << i;
    // The draws below compare plain colours, which the corner bits would change.
    DrawState.cornerIds = false;

    // A turn too small to see is drawn straight, and missing glyphs take no vertices.
    f->DrawTextTransformed(5, 7, text, 1, 1, 0.0005f, 0xFFFFFF, 1);
    v = LastVertices();
    // Six vertices, not twelve: unlike DrawText, the transformed drawer leaves the missing 'z'
    // out.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 4.5f);
    EXPECT_FLOAT_EQ(v[1].y, 6.5f);

    // Four colours on a text whose glyphs do not advance: no division by zero.
    spec.glyphs = {G{'a', 10, 20, 10, 12, 0, 0}};
    Load(spec);
    // The font is fetched again because Load has rebuilt the table, and f still refers to the font
    // from before.
    Font_Get(0)->DrawTextColour(0, 0, one, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
    v = LastVertices();
    ASSERT_EQ(v.size(), 6u);
    // Script colours keep red in the lowest byte, vertex colours keep it above green and blue, so
    // 0x0000FF arrives as 0xFFFF0000 with full alpha.
    EXPECT_EQ(v[0].colour, 0xFFFF0000u); // the top-left colour, red
}

TEST_F(TextFont, AFontStreamIsReadAndItsSheetCheckedAgainstItsSize)
{
    // Builds a font stream whose sheet size and stored byte count can disagree. The sheet really
    // holds the stored number of bytes, so a refusal comes from the fields and not from a short
    // stream. The caller owns the stream and ends it with CStream_Delete.
    auto stream = [](int32_t version, int32_t w, int32_t h, int32_t stored)
    {
        CStream* s = new CStream(0);
        s->WriteInt32(version);
        s->WriteString("Stream Face");
        s->WriteInt32(16);
        s->WriteInt32(0);
        s->WriteInt32(1);
        s->WriteInt32(0x00000020);
        s->WriteInt32(127);
        // One record of x, y, width, height, shift and offset for each of the 256 codes, in a 16 x
        // 16 grid of 8-pixel cells that fills a 128 x 128 sheet. Only 'A' has a shift of 7, which
        // shows that records are matched to the right code.
        for (int i = 0; i < 256; ++i)
            for (int32_t v : {i % 16 * 8, i / 16 * 8, 6, 8, i == 'A' ? 7 : 6, 0})
                s->WriteInt32(v);
        s->WriteInt32(w);
        s->WriteInt32(h);
        s->WriteInt32(stored);
        std::vector<uint8_t> sheet((size_t)std::max(stored, 0), 0x80);
        s->Write(sheet.data(), (int32_t)sheet.size());
        // Rewinds, as the reader continues from the current position.
        s->SetPosition(0);
        return s;
    };
    CFontZT font;
    CStream* good = stream(800, 128, 128, 128 * 128);
    EXPECT_TRUE(font.LoadFromStream(good));
    EXPECT_STREQ(font.GetFontName(), "Stream Face");
    EXPECT_TRUE(font.GetItalic());
    EXPECT_EQ(font.GetFirst(), 32);
    EXPECT_EQ(font.FindGlyph('A')->shift, 7);
    EXPECT_EQ(font.MaxHeight(), 8);
    CStream_Delete(good);
    // In turn: another version with a sheet that is otherwise right, 100 bytes for a sheet that
    // needs 16384, a negative width, and a size whose product of 10000000000 does not fit in 32
    // bits.
    for (auto [version, w, h, stored] : {std::tuple{801, 8, 8, 64}, std::tuple{800, 128, 128, 100},
                                         std::tuple{800, -4, 8, 64}, std::tuple{800, 100000, 100000, 64}})
    {
        CStream* bad = stream(version, w, h, stored);
        EXPECT_FALSE(font.LoadFromStream(bad)) << version << " " << w << "x" << h << " " << stored;
        // The same font object held 256 glyphs from the good stream, so a refused load has to drop
        // them as well.
        EXPECT_EQ(font.GlyphCount(), 0);
        CStream_Delete(bad);
    }
    CStream truncated(0);
    truncated.WriteInt32(800);
    // The stream ends right after the face name, with every later field absent.
    truncated.WriteString("x");
    truncated.SetPosition(0);
    EXPECT_FALSE(font.LoadFromStream(&truncated));
}

TEST_F(TextFont, AMissingFontFallsBackToTheBuiltInFont)
{
    GR_Text_SetFont(5);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    CFontZT* f = GR_Text_SelectFont();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetFontName(), "debug");
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 136);
    EXPECT_GT(GR_Text_Width("Hello", -1, -1), 0);
    EXPECT_EQ(GR_Text_Height("a#b", -1, -1), 2 * f->MaxHeight());
    GR_Text_SetFont(0);
    // Font 0 is still the selected one when it is deleted, so the next selection has to notice
    // that it is gone.
    Font_Delete(0);
    EXPECT_STREQ(GR_Text_SelectFont()->GetFontName(), "debug");
}

// ---- golden images ----

namespace
{
// Draws through a real GL context and compares the finished frame with a stored image.
class TextFrame : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        // A skip in the base SetUp returns only from that function, so this one must stop by
        // itself before it uses a device that is not there.
        if (IsSkipped()) return;
        ResetText();
        DrawState = DrawStateRecord{};
        GR_Draw_Init();
    }
    void TearDown() override
    {
        ResetText();
        GLFrame::TearDown();
    }
    void Expect(const char* golden)
    {
        std::vector<uint8_t> f = Frame();
        // Stops before data() of an empty frame is compared. It leaves only this helper, not the
        // calling test.
        ASSERT_FALSE(f.empty());
        std::string message;
        EXPECT_TRUE(zktest::Golden_Compare(golden, f.data(), kW, kH, &message)) << message;
    }
};
} // namespace

TEST_F(TextFrame, TheBuiltInFontMatchesTheGoldenImage)
{
    GR_Draw_ClearAlpha(0x202020, 1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_Draw(2, 2, "Hello, World!#0123456789#abc xyz ~{}", -1, -1);
    GR_Draw_SetColour(0x00FFFF);
    GR_Text_DrawTransformed(50, 46, "ABC", -1, -1, 2, 1, 20);
    Expect("text_builtin_font");
}

TEST_F(TextFrame, CentredLinesInAGameFontMatchTheGoldenImage)
{
    // The game font's sheet is the built-in glyph sheet on a page at (32, 16).
    std::vector<uint8_t> alpha(512 * 256, 0);
    // Copies the glyph sheet to (32, 16) of the page, the region that MakeFontFile records, so the
    // glyph positions below can stay relative to the sheet.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
            alpha[(size_t)(16 + y) * 512 + 32 + x] = DebugFont_Coverage(x, y);
    const int id = GR_Texture_CreateFromAlphaMap(512, 256, alpha.data());
    FontSpec spec;
    spec.texture = (int16_t)id;
    spec.glyphs.clear();
    const uint8_t* table = DebugFont_Glyphs();
    for (int c = 32; c < 127; ++c)
    {
        // The table has four bytes for each character from 32 on: x, y, width and height. 'A',
        // code 65, is at byte 4 * 33 = 132. The advance is the width plus one pixel.
        const uint8_t* t = table + 4 * (c - 32);
        spec.glyphs.push_back(G{(uint16_t)c, t[0], t[1], t[2], t[3], (int16_t)(t[2] + 1), 0});
    }
    FontFile file = MakeFontFile(spec);
    ASSERT_TRUE(Font_LoadChunk(file.View(), file.chunk));
    GR_Draw_ClearAlpha(0x402000, 1);
    GR_Text_SetFont(0);
    GR_Text_SetHAlign(1);
    GR_Text_SetVAlign(1);
    GR_Draw_SetColour(0x80FFFF);
    GR_Text_Draw(48, 22, "Centred#text in#a game font", 12, -1);
    // The alignment is shared state, so it goes back to top left before the next line is placed by
    // its left edge.
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
    GR_Text_DrawColour(2, 46, "Red to blue", -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1);
    Expect("text_game_font");
}

// ---- fonts from font files ----

TEST_F(TextFont, TheGlyphCacheRendersEachNewGlyphIntoTheOldestCell)
{
    Open();
    CFontZT* f = Font_Get(Font_Add("DejaVu Sans", 120, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    // A face that cannot be found still gives a font object, only without glyphs. That is why the
    // pointer is asserted while the count decides on the skip.
    if (f->GlyphCount() == 0) GTEST_SKIP() << "DejaVu Sans is not installed";
    const CFontZT::GlyphCache& cache = f->Cache();
    const int n = cache.cellCount;
    ASSERT_GT(n, 1);
    // The test needs one character more than there are cells, and the list below has 62.
    ASSERT_LT(n, 60);
    std::vector<uint16_t> codes;
    for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"; *c; ++c)
        codes.push_back((uint16_t)*c);
    auto draw = [&](uint16_t c)
    {
        const uint16_t text[2] = {c, 0};
        f->DrawText(0, 0, text, 0xFFFFFF, 1);
        GraphicsFlush();
    };
    // The first glyph lands in the last cell made, the next in the one before it.
    draw(codes[0]);
    draw(codes[1]);
    // The pointer is kept through the draws that follow, because the test watches this same record
    // lose its cell.
    const SFontGlyph* first = f->FindGlyph(codes[0]);
    EXPECT_EQ(first->x, cache.cells[(size_t)n - 1].x);
    EXPECT_EQ(first->y, cache.cells[(size_t)n - 1].y);
    EXPECT_EQ(f->FindGlyph(codes[1])->x, cache.cells[(size_t)n - 2].x);
    for (int i = 2; i < n; ++i)
        draw(codes[(size_t)i]);
    // A glyph that has its cell is not rendered again.
    Calls().clear();
    // This also shows that drawing a glyph again does not make its cell newer: the next new glyph
    // still takes the cell of codes[0], so age counts from rendering and not from last use.
    draw(codes[0]);
    EXPECT_EQ(Count("Texture::LockRect"), 0);
    // Every cell is taken: the next new glyph takes the oldest one, and only that cell is uploaded.
    const int x = first->x, y = first->y;
    draw(codes[(size_t)n]);
    // A position of -1 marks a glyph that has no cell at present.
    EXPECT_EQ(first->x, -1);
    EXPECT_EQ(first->y, -1);
    EXPECT_EQ(f->FindGlyph(codes[(size_t)n])->x, x);
    const std::vector<std::string> uploads = Lines("Texture::LockRect");
    // The log was cleared before codes[0] was drawn again, and that draw uploaded nothing, so the
    // one entry belongs to the new glyph.
    ASSERT_EQ(uploads.size(), 1u);
    char rect[64];
    std::snprintf(rect, sizeof rect, "(%d,%d,%d,%d)", x, y, x + cache.cellWidth, y + cache.cellHeight);
    EXPECT_NE(uploads[0].find(rect), std::string::npos) << uploads[0];
}

TEST_F(TextFont, AFontFileThatIsNowhereGivesAnEmptyFont)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int index = Font_Add("no such font file.ttf", 12, false, false, 32, 127);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The index is valid although no file was found, so a game can go on using it: text then
    // measures 0 and draws nothing.
    ASSERT_TRUE(Font_Exists(index));
    EXPECT_EQ(Font_GetName(index), "__newfont" + std::to_string(index));
    GR_Text_SetFont(index);
    EXPECT_EQ(GR_Text_Width("Hello", -1, -1), 0);
    GR_Text_Draw(0, 0, "Hello", -1, -1); // draws nothing
    EXPECT_EQ(Font_Get(index)->GetTextureId(), -1);
}

TEST_F(TextFrame, AFontFileAtTwoSizesMatchesTheGoldenImage)
{
    const int small = Font_Add("DejaVu Sans", 12, false, false, 32, 127);
    const int large = Font_Add("DejaVu Sans", 20, false, false, 32, 127);
    if (Font_Get(small)->GlyphCount() == 0) GTEST_SKIP() << "DejaVu Sans is not installed";
    GR_Draw_ClearAlpha(0x303030, 1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_SetFont(small);
    GR_Text_Draw(2, 2, "DejaVu 12#Wrapped words", -1, -1);
    GR_Text_SetFont(large);
    GR_Draw_SetColour(0x40C0FF);
    GR_Text_SetHAlign(1);
    GR_Text_Draw(48, 36, "Sans 20", -1, -1);
    Expect("text_font_file");
}

TEST_F(TextFrame, AFontFileReplacedByTheSameFaceDrawsTheSameText)
{
    const int index = Font_Add("DejaVu Sans", 16, false, false, 32, 127);
    if (Font_Get(index)->GlyphCount() == 0) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Draws the same frame each time, so that whole frames can be compared byte for byte.
    auto draw = [&]
    {
        GR_Draw_ClearAlpha(0x303030, 1);
        GR_Draw_SetColour(0xFFFFFF);
        GR_Text_SetFont(index);
        GR_Text_Draw(2, 2, "Replaced#faces 0123", -1, -1);
        return Frame();
    };
    const std::vector<uint8_t> first = draw();
    ASSERT_FALSE(first.empty());
    // Another face first, so that the page and bytes of the one before are gone.
    ASSERT_TRUE(Font_Replace(index, "DejaVu Sans", 24, true, false, 32, 127));
    const std::vector<uint8_t> other = draw();
    // Proves that replacing the font changes the picture. Without this, the final comparison would
    // also pass if Font_Replace did nothing.
    EXPECT_NE(other, first);
    ASSERT_TRUE(Font_Replace(index, "DejaVu Sans", 16, false, false, 32, 127));
    EXPECT_EQ(draw(), first);
    EXPECT_TRUE(Font_Delete(index));
    EXPECT_EQ(Font_Get(index), nullptr);
    GR_Text_SetFont(-1);
}

// ---- sprite fonts ----

namespace
{
// A sprite of four 16 x 16 frames on one texture, as the game file's page
// entries describe them: frame i keeps columns 2 .. 5 + 3i.
struct PageSprite
{
    // The page entries in sprite point into these bytes, and the global sprite table and game file
    // refer to this object. It must therefore stay in place, and its bytes unchanged, for as long
    // as it is registered.
    std::vector<uint8_t> file;
    CSprite sprite;
    explicit PageSprite(int texture)
    {
        Bytes b;
        b.b.assign(8, 0);
        sprite.m_numb = 4;
        sprite.m_width = sprite.m_height = 16;
        sprite.m_pageBacked = true;
        std::vector<uint32_t> at;
        for (int i = 0; i < 4; ++i)
        {
            at.push_back(b.Here());
            // The kept widths are 4, 7, 10 and 13, all different, so a proportional font that
            // mixes up its frames shows it in its shifts.
            const int16_t w = (int16_t)(4 + 3 * i);
            for (int16_t v : {(int16_t)(16 * i + 2), (int16_t)0, w, (int16_t)16, (int16_t)2, (int16_t)0, w,
                              (int16_t)16, (int16_t)16, (int16_t)16, (int16_t)texture})
                b.U16((uint16_t)v);
        }
        // Pointers to the entries are taken only after all of them are written and copied here. A
        // pointer taken while the buffer was still growing could be left dangling.
        file = b.b;
        g_GameFile.file = GameFileView{file.data(), (uint32_t)file.size()};
        for (uint32_t offset : at)
            sprite.m_pageEntries.push_back(reinterpret_cast<TexturePageEntry*>(file.data() + offset));
        Sprite_Set(0, &sprite);
    }
    ~PageSprite()
    {
        // Both globals refer to members, so they are cleared before the members are destroyed.
        Sprite_Set(0, nullptr);
        g_GameFile.file = GameFileView{};
    }
};

// Four frames of colour bars, each frame's kept columns filled, on a 64 x 16 texture.
int FrameTexture()
{
    std::vector<uint32_t> px(64 * 16, 0);
    // Each frame has its own colour, with white diagonals across it, so a swapped frame or one
    // shifted by a pixel changes the golden image.
    const uint32_t colours[4] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFF40u};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 2; x < 6 + 3 * i; ++x)
                px[(size_t)y * 64 + 16 * i + x] = (y + x) % 4 == 0 ? 0xFFFFFFFFu : colours[i];
    return GR_Texture_CreateFromImage(64, 16, px.data(), 64 * 16 * 4);
}
} // namespace

TEST_F(TextFont, SpriteFontsTakeOneFrameForEachCharacterOfTheMap)
{
    PageSprite page(-1);
    // The sprite has four frames. An added space uses none of them, so "ABCDEF" still gets A to D.
    // A space in the map does use one: in "AB D" it takes the third frame and D the fourth. The
    // codes come out in ascending order, the space first.
    const struct
    {
        const char* map;
        bool proportional;
        const char* codes;
    } cases[] = {
        {"ABC", false, " ABC"},  // a space is added
        {"ABCDEF", false, " ABCD"}, // cut to the frames
        {"AB D", false, " ABD"}, // the map's own space
    };
    for (const auto& c : cases)
    {
        CFontZT f(0, c.map, c.proportional, 1);
        std::string codes;
        for (int i = 0; i < f.GlyphCount(); ++i)
            codes += (char)f.Glyph(i)->code;
        EXPECT_EQ(codes, c.codes) << c.map;
        EXPECT_EQ(f.FindGlyph('A')->shift, 17) << c.map; // width 16 and separation 1
        EXPECT_EQ(f.FindGlyph('A')->offset, 0);
    }
    CFontZT proportional(0, "ABCD", true, 1);
    // The separation of 1 plus the frame's own kept width, 4 for A and 13 for D, where the
    // monospaced font uses the full 16.
    EXPECT_EQ(proportional.FindGlyph('A')->shift, 1 + 4); // kept columns 2 .. 6
    // Cancels the two empty columns left of the kept part, so the ink starts at the pen.
    EXPECT_EQ(proportional.FindGlyph('A')->offset, -2);
    EXPECT_EQ(proportional.FindGlyph('D')->shift, 1 + 13);
    EXPECT_EQ(proportional.FindGlyph(' ')->shift, 14); // as wide as the widest
    EXPECT_EQ(proportional.GetFirst(), 32);
    // Not the code of 'D', which is 68: the expected value is 32 plus the five glyphs.
    EXPECT_EQ(proportional.GetLast(), 37);

    // The chunk's map gives the characters of font_add_sprite; without it none.
    const int added = Font_AddSprite(0, 0, false, 0);
    // Starting at map entry 0, the four frames become the first four characters of the chunk's
    // map, A to D, which is why E has no glyph.
    EXPECT_NE(Font_Get(added)->FindGlyph('A'), nullptr);
    EXPECT_NE(Font_Get(added)->FindGlyph('D'), nullptr);
    EXPECT_EQ(Font_Get(added)->FindGlyph('E'), nullptr);
    // The frames now count from 'a', so the fourth one is 'd'.
    EXPECT_TRUE(Font_ReplaceSprite(added, 0, 'a', false, 0));
    EXPECT_NE(Font_Get(added)->FindGlyph('d'), nullptr);
    EXPECT_FALSE(Font_ReplaceSprite(99, 0, 'a', false, 0));
    EXPECT_TRUE(Font_Delete(added));
    EXPECT_STREQ(Font_GetName(added), "<undefined>");
    // The added font had index 2, after the chunk's two slots, and its generated name must not be
    // found once it is deleted.
    EXPECT_EQ(Font_Find("__newfont2"), -1);
    // A font of a sprite that is gone draws nothing.
    CFontZT none(7, "AB", false, 0);
    EXPECT_EQ(none.GlyphCount(), 0);
    EXPECT_EQ(none.GetSprite(), -1);
}

TEST_F(TextFrame, ASpriteFontMatchesTheGoldenImage)
{
    PageSprite page(FrameTexture());
    // Glyphs are drawn as sprites are, culled against the view being drawn: here the whole frame.
    const RoomDrawState saved = g_RoomDraw;
    // These two values bound the area on the right and at the bottom; glyphs outside the area
    // would be dropped.
    g_RoomDraw.cull[2] = kW;
    g_RoomDraw.cull[3] = kH;
    const int plain = Font_AddSpriteExt(0, "ABCD", false, 2);
    const int proportional = Font_AddSpriteExt(0, "ABCD", true, 2);
    GR_Draw_ClearAlpha(0x000000, 1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_SetFont(plain);
    GR_Text_Draw(2, 2, "ABCD DCBA", -1, -1);
    GR_Text_SetFont(proportional);
    GR_Text_SetHAlign(1);
    GR_Text_Draw(48, 24, "ABCD#DCBA", 18, -1);
    // The room state is global, so it is restored before the comparison, whatever that comparison
    // finds.
    g_RoomDraw = saved;
    Expect("text_sprite_font");
}
