// Vector sprite frames drawn on the GL backend: solid and gradient fills, a
// stroke, and a clipping object that limits the objects up to its clip depth.
#include "Graphics_Fixture.h"
#include "Sprite/Sprite_Vector.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_VectorBlob.h"

TEST_F(GLFrame, AVectorFrameWithFillsAGradientAndAClip)
{
    std::vector<uint8_t> bytes = zktest::VectorSpriteBlob();
    VectorData v;
    std::string why;
    ASSERT_TRUE(Vector_Parse(bytes.data(), bytes.size(), &v, &why)) << why;
    Vector_MakeTextures(v, bytes.data(), bytes.size());
    ASSERT_NE(v.items[1].shapes[0].fills[0].platform, nullptr);
    Graphics::Clear(0xFF302820, 1.0f, 0, 7);
    Vector_Draw(v, 0, 0, 0, 8, 6, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> f = Frame();
    Vector_FreeTextures(v);
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("vector_sprite", f.data(), kW, kH, &message)) << message;
}

// The same data in a game file's sprite, drawn by an instance of the real
// runner at (8, 6) over the same colour: the picture drawn in process.
TEST(VectorSpriteGame, AnInstanceDrawsItsVectorSprite)
{
    using namespace zktest;
    SpriteInfo art;
    art.name = "spr_vector";
    art.vector = VectorSpriteBlob();
    ObjectSource shape{"obj_shape", false, false, true, 0, -1, {{0, 0, "x = 8; y = 6;"}}};
    shape.sprite = 0;
    ObjectSource controller{"obj_controller", false, false, true, 0, -1,
                            {{0, 0, "n = 0;"},
                             {3, 0, "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }"}}};
    GameSource game = OneRoomGame({controller, shape}, 30,
                                  "background_colour = 3155999; background_showcolour = true;");
    game.rooms[0].width = 96;
    game.rooms[0].height = 64;
    game.sprites = {art};
    Golden_ExpectGameShot(game, "vector_sprite", 96, 64);
}

// The same data as a ".zks" file beside the game, added by sprite_add (the
// extension in any case) and drawn by draw_sprite; damaged data give -1.
TEST(VectorSpriteGame, SpriteAddReadsAVectorFile)
{
    using namespace zktest;
    const std::string code =
        "s = sprite_add(\"ship.ZKS\", 1, false, false, 0, 0);"
        "show_debug_message(string(s) + \" \" + string(sprite_get_number(s)) + \" \" +"
        "                   string(sprite_get_width(s)) + \" \" + string(sprite_get_height(s)));"
        "show_debug_message(sprite_add(\"cut.zks\", 1, false, false, 0, 0));";
    ObjectSource o{"obj_add", false, false, true, 0, -1,
                   {{0, 0, code},
                    {8, 0, "draw_sprite(s, 0, 8, 6);"},
                    {3, 0, "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }"}}};
    o.events[0].code = "n = 0;" + o.events[0].code;
    GameSource game = OneRoomGame({o}, 30, "background_colour = 3155999; background_showcolour = true;");
    game.rooms[0].width = 96;
    game.rooms[0].height = 64;
    const std::vector<uint8_t> blob = VectorSpriteBlob();
    RunOptions options;
    options.extraFiles["ship.ZKS"] = std::string(blob.begin(), blob.end());
    options.extraFiles["cut.zks"] = std::string(blob.begin(), blob.begin() + (long)blob.size() / 2);
    RunResult r = RunGame(BuildGameOrFail(game), options);
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("0 1 96 64\n-1\n"), std::string::npos) << r.output;
    Golden_ExpectGameShot(game, "vector_sprite", 96, 64, options.extraFiles);
}

// A raw bitmap item (indexed rows padded to 4 bytes, or four bytes a pixel)
// makes a texture only when its data hold every pixel its header declares: a
// few bytes that declare 12700 x 12700 pixels never size a texture.
TEST_F(RecordedDevice, ARawVectorBitmapMakesATextureOnlyFromPixelsItHolds)
{
    struct Case
    {
        int kind, width, height;
        uint32_t bytes;
        bool texture;
    } cases[] = {{6, 2, 2, 16, true},
                 {6, 2, 2, 15, false},
                 {5, 3, 2, 7, true},
                 {8, 3, 2, 6, false},
                 {9, 12700, 12700, 96, false}};
    Open();
    for (const Case& c : cases)
    {
        std::vector<uint8_t> d;
        auto word = [&d](uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                d.push_back((uint8_t)(v >> (8 * i)));
        };
        word(0x80000000u), word(6), word(1);      // version 6, one item
        word(2), word(1), word((uint32_t)c.kind); // a bitmap item
        word((uint32_t)c.width), word((uint32_t)c.height), word(c.bytes), word(0), word(16);
        d.insert(d.end(), c.bytes, 1); // pixels (palette index 1)
        for (uint32_t colour : {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u})
            word(colour); // the palette
        while (d.size() % 4)
            d.push_back(0); // the parts end on a word
        word(0), word(0); // frame word, no frames
        for (int i = 0; i < 4; ++i)
            word(0);               // bounds
        word(0), word(0), word(0); // no masks
        VectorData v;
        std::string why;
        ASSERT_TRUE(Vector_Parse(d.data(), d.size(), &v, &why)) << why;
        Vector_MakeTextures(v, d.data(), d.size());
        EXPECT_EQ(v.items[0].texture >= 0, c.texture) << c.kind << " " << c.width << " x " << c.height;
        Vector_FreeTextures(v);
    }
}
