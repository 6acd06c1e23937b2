// Atlas texts: pages, regions, the quirks of the name tables and the lines
// recognised by position, and malformed texts.
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Parses small atlas texts held in strings and compares the resulting list of pages and regions
// with values worked out by hand. A fake texture hook records the paths it receives in this
// vector, which the tests share, so the fixture empties it before each test and detaches the host
// afterwards. Tests that install the hook get their page size from it; the others get the size
// from the text. A successful read hands the atlas to the test, which disposes of it at its end.
std::vector<std::string> g_texturePaths;

// Stands in for the host: remembers the path and gives every page a 128x64 image.
void FakeTexture(AtlasPage* page, const char* path)
{
    g_texturePaths.push_back(path);
    // The path is pushed first, so the handle counts from 1 and the first page gets a non-null
    // pointer.
    page->rendererObject = reinterpret_cast<void*>(static_cast<intptr_t>(g_texturePaths.size()));
    page->width = 128;
    page->height = 64;
}

class AtlasTest : public ::testing::Test
{
  protected:
    void SetUp() override { g_texturePaths.clear(); }
    // A host left in place would reach the next test, and ReadsPagesAndRegions expects the page
    // without a size line to stay 0 wide, not FakeTexture's 128.
    void TearDown() override { Runtime_SetHost(nullptr); }

    // The length is passed explicitly and comes from the string, so a case can stop at an exact
    // character.
    static Atlas* Read(const std::string& text, const char* dir = "")
    {
        return Atlas_Create(text.data(), (int)text.size(), dir, nullptr);
    }
};

// Written by hand in the packer's layout: two pages, regions with every kind of line.
const char* const kTwoPages = "\n"
                              "one.png\r\n"
                              "size: 64, 32\r\n"
                              "format: RGBA8888\r\n"
                              "filter: Linear,MipMapLinearLinear\r\n"
                              "repeat: none\r\n"
                              "arm\r\n"
                              "  rotate: false\r\n"
                              "  xy: 2, 4\r\n"
                              "  size: 16, 8\r\n"
                              "  orig: 20, 10\r\n"
                              "  offset: 2, 1\r\n"
                              "  index: -1\r\n"
                              "leg\r\n"
                              "  rotate: true\r\n"
                              "  xy: 32, 0\r\n"
                              "  size: 16, 8\r\n"
                              "  split: 1, 2, 3, 4\r\n"
                              "  pad: 5, 6, 7, 8\r\n"
                              "  orig: 16, 8\r\n"
                              "  offset: 0, 0\r\n"
                              "  index: 3\r\n"
                              "\r\n"
                              "\r\n"
                              "two.png\n"
                              "format: RGB\n"
                              "filter: Nearest,Nearest\n"
                              "repeat: xy\n"
                              "ninepatch\n"
                              "  rotate:\n"
                              "  xy: 0, 0\n"
                              "  size: 4, 4\n"
                              "  split: 1, 1, 1, 1\n"
                              "  orig: 4, 4\n"
                              "  offset 1 1\n"
                              "  index: 0\n";

TEST_F(AtlasTest, ReadsPagesAndRegions)
{
    Atlas* atlas = Read(kTwoPages, "skel");
    ASSERT_NE(atlas, nullptr);
    AtlasPage* one = atlas->pages;
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->name, "one.png");
    EXPECT_EQ(one->width, 64);
    EXPECT_EQ(one->height, 32);
    EXPECT_EQ(one->format, ATLAS_RGBA8888);
    // The filter line gives the minifying name first and the magnifying name second; the two
    // differ here so that a swap would show.
    EXPECT_EQ(one->minFilter, ATLAS_LINEAR);
    EXPECT_EQ(one->magFilter, ATLAS_MIPMAP_LINEAR_LINEAR);
    EXPECT_EQ(one->uWrap, ATLAS_WRAP_NONE);
    EXPECT_EQ(one->vWrap, ATLAS_WRAP_NONE);
    AtlasPage* two = one->next;
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->next, nullptr);
    EXPECT_STREQ(two->name, "two.png");
    // Without a size line the page keeps 0 until its image says otherwise.
    EXPECT_EQ(two->width, 0);
    // "RGB" is a prefix of "RGBA8888", the last name compared.
    EXPECT_EQ(two->format, ATLAS_RGBA8888);
    EXPECT_EQ(two->minFilter, ATLAS_NEAREST);
    // The directions are checked apart: "xy" is expected to clamp u and repeat v, while "y" in the
    // next test gives the reverse.
    EXPECT_EQ(two->uWrap, ATLAS_CLAMP_TO_EDGE);
    EXPECT_EQ(two->vWrap, ATLAS_REPEAT);

    AtlasRegion* arm = Atlas_FindRegion(atlas, "arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->page, one);
    EXPECT_EQ(arm->rotate, 0);
    EXPECT_EQ(arm->x, 2);
    EXPECT_EQ(arm->y, 4);
    EXPECT_EQ(arm->width, 16);
    EXPECT_EQ(arm->height, 8);
    // Texture coordinates are pixels over the page size: x 2 of 64 and y 4 of 32, and the far
    // corner is (2 + 16, 4 + 8) over the same sizes.
    EXPECT_FLOAT_EQ(arm->u, 2.0f / 64);
    EXPECT_FLOAT_EQ(arm->v, 4.0f / 32);
    EXPECT_FLOAT_EQ(arm->u2, 18.0f / 64);
    EXPECT_FLOAT_EQ(arm->v2, 12.0f / 32);
    EXPECT_EQ(arm->originalWidth, 20);
    EXPECT_EQ(arm->originalHeight, 10);
    EXPECT_EQ(arm->offsetX, 2);
    EXPECT_EQ(arm->offsetY, 1);
    EXPECT_EQ(arm->index, -1);
    // A region without a split line keeps a null pointer, which is how it differs from one whose
    // splits are zero.
    EXPECT_EQ(arm->splits, nullptr);

    AtlasRegion* leg = Atlas_FindRegion(atlas, "leg");
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->rotate, 1);
    // A rotated region's far corner swaps width and height.
    EXPECT_FLOAT_EQ(leg->u2, (32.0f + 8) / 64);
    // Rotated, the 16x8 region takes 8 pixels across and 16 down: u2 is (32 + 8) / 64 and v2 is (0
    // + 16) / 32.
    EXPECT_FLOAT_EQ(leg->v2, 16.0f / 32);
    ASSERT_NE(leg->splits, nullptr);
    ASSERT_NE(leg->pads, nullptr);
    EXPECT_EQ(leg->splits[3], 4);
    EXPECT_EQ(leg->pads[0], 5);
    // The split and pad lines are optional and push orig and offset further down, so these values
    // show that the later lines were still matched correctly.
    EXPECT_EQ(leg->originalWidth, 16);
    EXPECT_EQ(leg->index, 3);

    AtlasRegion* patch = Atlas_FindRegion(atlas, "ninepatch");
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->page, two);
    EXPECT_EQ(patch->rotate, 1); // an empty value matches "true" over its length
    ASSERT_NE(patch->splits, nullptr);
    // A split line may stand without a pad line: the next line is orig, so the pads stay null and
    // its 4 lands in originalWidth.
    EXPECT_EQ(patch->pads, nullptr);
    EXPECT_EQ(patch->originalWidth, 4);
    // The offset line has no ':', so the offsets repeat the untrimmed size.
    EXPECT_EQ(patch->offsetX, 4);
    // The offset line without a colon still counts as a line, otherwise the index would be read
    // from the wrong place.
    EXPECT_EQ(patch->index, 0);

    // Region names are compared with regard to case.
    EXPECT_EQ(Atlas_FindRegion(atlas, "Arm"), nullptr);
    Atlas_Dispose(atlas);
}

TEST_F(AtlasTest, TextureHookGetsTheImagePathAndSetsTheSize)
{
    RuntimeHost host = {FakeTexture, nullptr, nullptr};
    Runtime_SetHost(&host);
    const std::string text =
        "p.png\nformat: Alpha\nfilter: Nearest,Nearest\nrepeat: y\n"
        "r\nrotate: false\nxy: 64, 32\nsize: 64, 32\norig: 64, 32\noffset: 0, 0\nindex: 0\n";
    struct Case
    {
        const char* dir;
        // The path the hook must get. A slash is put in when the directory is not empty and does
        // not already end in a slash or backslash, so "data" and "data/" give the same path.
        const char* path;
    } cases[] = {{"", "p.png"}, {"data", "data/p.png"}, {"data/", "data/p.png"}, {"c:\\x\\", "c:\\x\\p.png"}};
    for (const Case& c : cases)
    {
        // Each case expects exactly one recorded path, so those of the case before must go.
        g_texturePaths.clear();
        Atlas* atlas = Read(text, c.dir);
        ASSERT_NE(atlas, nullptr);
        ASSERT_EQ(g_texturePaths.size(), 1u);
        EXPECT_EQ(g_texturePaths[0], c.path);
        EXPECT_EQ(atlas->pages->width, 128);
        EXPECT_EQ(atlas->pages->uWrap, ATLAS_REPEAT);
        EXPECT_EQ(atlas->pages->vWrap, ATLAS_CLAMP_TO_EDGE);
        // The hook sets the size before the regions are read.
        EXPECT_FLOAT_EQ(atlas->regions->u, 0.5f);
        // The region starts at y 32 and is 32 high, which reaches the bottom of the 64 pixel page.
        EXPECT_FLOAT_EQ(atlas->regions->v2, 1.0f);
        Atlas_Dispose(atlas);
    }
}

TEST_F(AtlasTest, MalformedTextsGiveNoAtlas)
{
    // A complete page, so that the region lines appended below hold the fault.
    const char* page = "p.png\nsize: 8, 8\nformat: Alpha\nfilter: Nearest,Nearest\nrepeat: none\n";
    const std::string cases[] = {
        "p.png\nformat Alpha\n",                                        // a page line without ':'
        "p.png\nformat: Alpha\nfilter: Nearest,Nearest\n",              // the text ends in a page
        std::string(page) + "r\nrotate: false\nxy: 1, 2, 3\n",          // three values for a position
        std::string(page) + "r\nrotate: false\nxy: 1, 2\nsize: 4\n",    // one value for a size
        std::string(page) + "r\nrotate: false\nxy: 1, 2\nsize: 4, 4\n", // the text ends in a region
        std::string(page) + "r\nrotate: false\nxy: 1, 2\nsize: 4, 4\norig: 4, 4\noffset: 0, 0\nindex 0\n",
    };
    // A failed read returns null, which leaves the test nothing to dispose of.
    for (const std::string& text : cases)
        EXPECT_EQ(Read(text), nullptr) << text;
    // A null text is refused even with length 0, unlike the empty string below.
    EXPECT_EQ(Atlas_Create(nullptr, 0, "", nullptr), nullptr);
    // An empty text is an atlas without pages.
    Atlas* empty = Read("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pages, nullptr);
    Atlas_Dispose(empty);
}

TEST_F(AtlasTest, FromFileUsesTheFilesDirectory)
{
    RuntimeHost host = {FakeTexture, nullptr, nullptr};
    Runtime_SetHost(&host);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/zkatlasXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/hero.atlas";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A page without regions is enough here, since the hook is called for the page.
    std::fputs("hero.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n", f);
    std::fclose(f);

    Atlas* atlas = Atlas_CreateFromFile(path.c_str(), nullptr);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(g_texturePaths.size(), 1u);
    EXPECT_EQ(g_texturePaths[0], std::string(dir) + "/hero.png");
    Atlas_Dispose(atlas);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);

    // The directory no longer exists either, but its name is still in the array; opening the file
    // must fail with null.
    EXPECT_EQ(Atlas_CreateFromFile((std::string(dir) + "/missing.atlas").c_str(), nullptr), nullptr);
}
} // namespace
