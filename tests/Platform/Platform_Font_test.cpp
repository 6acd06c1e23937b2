/*
 * Checks how a TFont turns its name, height and style into a FreeType face. The tests set these
 * properties first and then call GetHandle, whose result carries the opened face and the derived
 * weight, pixel height and style flags. Several expectations compare the family name with DejaVu
 * fonts, so those must be installed on the machine that runs them.
 */
#include "Host/Font/Font.h"
#include "Platform/Platform_Font.h"
#include "Platform/Platform_Memory.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <cstring>
#include <string>

TEST(Font, NewFontHasNothing)
{
    TFont font;
    EXPECT_EQ(font.GetTag(), 0);
    EXPECT_EQ(font.GetName(), nullptr);
    EXPECT_EQ(font.GetHeight(), 0);
    EXPECT_EQ(font.GetStyle(), 0);
    EXPECT_EQ(font.GetHandle(), nullptr);
}

TEST(Font, StyleMakesABoldItalicFace)
{
    TFont font;
    font.SetName("DejaVu Sans");
    // A negative height gives the em size in pixels, so -20 must end as a pixelHeight of exactly
    // 20.
    font.SetHeight(-20);
    font.SetStyle(3);
    host::FontHandle* h = font.GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->weight, 700);
    EXPECT_TRUE(h->italic);
    EXPECT_FALSE(h->underline);
    EXPECT_EQ(h->pixelHeight, 20);
    EXPECT_STREQ(h->face->family_name, "DejaVu Sans");
    EXPECT_TRUE(h->face->style_flags & FT_STYLE_FLAG_BOLD);
    EXPECT_TRUE(h->face->style_flags & FT_STYLE_FLAG_ITALIC);
    EXPECT_FALSE(h->simulateBold);

    // Bits 4 and 8 ask for underline and strike-out. Bits 1 and 2 are gone, so the weight must
    // fall from 700 to 400, which is read from a newly fetched handle.
    font.SetStyle(4 | 8);
    h = font.GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->weight, 400);
    EXPECT_TRUE(h->underline);
    EXPECT_TRUE(h->strikeOut);
    EXPECT_FALSE(h->face->style_flags & FT_STYLE_FLAG_BOLD);
}

TEST(Font, CellHeightIsLargerThanTheEm)
{
    TFont font;
    font.SetName("DejaVu Sans");
    // A positive height covers the whole cell, so the em must come out smaller, between 21 and 29
    // pixels here.
    font.SetHeight(30);
    ASSERT_NE(font.GetHandle(), nullptr);
    EXPECT_LT(font.GetHandle()->pixelHeight, 30);
    EXPECT_GT(font.GetHandle()->pixelHeight, 20);
}

TEST(Font, UnknownFaceFallsBackToAnInstalledOne)
{
    TFont font;
    font.SetName("No Such Face Anywhere");
    EXPECT_NE(font.GetHandle(), nullptr);
    font.SetName(nullptr);
    EXPECT_EQ(font.GetName(), nullptr);
    EXPECT_NE(font.GetHandle(), nullptr);
}

TEST(Font, NamesAreCopiesAndAssignCopiesEverything)
{
    TFont a;
    a.SetName("DejaVu Sans Mono");
    a.SetName("Serif"); // shorter: reuses the block
    a.SetName("A considerably longer face name");
    // GetName hands out a copy that the caller must release with ZK_FREE.
    char* name = a.GetName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "A considerably longer face name");
    ZK_FREE(name);

    a.SetName("DejaVu Serif");
    a.SetTag(42);
    a.SetHeight(-12);
    a.SetStyle(kFontStyleItalic);
    TFont b;
    b.Assign(&a);
    EXPECT_EQ(b.GetTag(), 42);
    EXPECT_EQ(b.GetHeight(), -12);
    EXPECT_EQ(b.GetStyle(), kFontStyleItalic);
    name = b.GetName();
    EXPECT_STREQ(name, "DejaVu Serif");
    ZK_FREE(name);
    ASSERT_NE(b.GetHandle(), nullptr);
    EXPECT_NE(b.GetHandle(), a.GetHandle());
    EXPECT_STREQ(b.GetHandle()->face->family_name, "DejaVu Serif");
    EXPECT_TRUE(b.GetHandle()->italic);
}

TEST(Font, SizesTheRasteriserRefusesGiveNoHandle)
{
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetHeight(-0x7FFFFFFF);
    EXPECT_EQ(font.GetHandle(), nullptr);
    // A refused size must not spoil the font: the same object gives a handle again once the height
    // is usable.
    font.SetHeight(-16);
    EXPECT_NE(font.GetHandle(), nullptr);
}
