// The application surface's size in whole games: it is made at the window
// size of the game file's header and keeps it whatever the game does to the
// window (window_set_size, display_reset) or to the room (room_goto into a
// room of another size), and whenever it does it (the first create event, a
// room start, a later step); only surface_resize changes it. With the window
// and the rooms of other sizes, the drawing area follows every room (pixel
// reads and screen captures see all of it), and draw_getpixel gives the
// colour drawn at a room position however the room is stretched over the
// surface or seen through a scaled port. Played by the real runner on the
// offscreen GL driver and in a real X window.
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_XDisplay.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
constexpr int kRoomStart = 4, kPostDraw = 77;

// Plays the game (with more of the runner's environment); a window size of
// 0 x 0 is written into its header as it stands (a game file without a
// window size).
RunResult Play(const GameSource& game, const TempDir& dir, bool x11,
               std::map<std::string, std::string> environment = {})
{
    std::vector<uint8_t> file = BuildGameOrFail(game);
    if (game.windowWidth == 0 && game.windowHeight == 0)
    {
        // The header chunk's data starts at 16; its window size at 60 of it.
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "GEN8");
        std::fill(file.begin() + 16 + 60, file.begin() + 16 + 68, 0);
    }
    RunOptions o;
    if (x11) o = OnVirtualDisplay(o);
    o.environment = std::move(environment);
    o.environment["SDL_VIDEODRIVER"] = x11 ? "x11" : "offscreen";
    o.environment["ZK_DEVICE"] = "gl";
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    o.timeoutSeconds = 120;
    RunResult r = RunGameIn(dir, file, o);
    ExpectCleanExit(r);
    return r;
}

// Where the game saved a file of that name, under the run's folder.
std::string Find(const TempDir& dir, const std::string& name)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path(), ec))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

// The colour 0xRRGGBB of a pixel of a picture read as blue, green, red, alpha.
uint32_t Rgb(const std::vector<uint8_t>& bgra, int w, int x, int y)
{
    const uint8_t* p = &bgra[((size_t)y * w + x) * 4];
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// The game's one sprite: a square of the given pixels on a texture page.
void AddSquareSprite(GameSource* game, const char* name, int size, std::vector<uint32_t> pixels)
{
    SpriteInfo s;
    s.name = name;
    s.width = s.height = size;
    s.right = s.bottom = size - 1;
    s.pages = {0};
    game->sprites = {s};
    game->addChunks = [size, pixels](GameFileWriter& w)
    {
        const int16_t n = (int16_t)size;
        w.AddTexturePageRecords({{0, 0, n, n, 0, 0, n, n, n, n, 0}});
        w.AddTextures({{0, PngFromPixels(size, size, pixels)}});
    };
}

// An 8 x 8 checker of two colours, one pixel a square.
void AddChecker(GameSource* game)
{
    std::vector<uint32_t> checker(64);
    for (int i = 0; i < 64; ++i)
        checker[(size_t)i] = (i % 8 + i / 8) % 2 ? 0xFFE03030u : 0xFF3050E0u;
    AddSquareSprite(game, "spr_checker", 8, checker);
}

// What the game reports: the application surface's size, the part of the
// window that shows it, and the window's size.
const char* const kReport =
    "var p; p = application_get_position();"
    "show_debug_message(string(surface_get_width(application_surface)) + \"x\" +"
    "  string(surface_get_height(application_surface)) + \" shown \" + string(p[0]) + \",\" + string(p[1]) +"
    "  \" \" + string(p[2]) + \"x\" + string(p[3]) + \" window \" + string(window_get_width()) + \"x\" +"
    "  string(window_get_height()));";

// A change of the window made in the first create event or in the first step.
struct WindowChange
{
    const char* name;
    int headerW, headerH, roomW, roomH;
    uint32_t infoFlags; // 16: keep the aspect ratio
    const char* call;
    const char* surface; // the size the application surface has
};

// Where the game changes the window: its first create event, the first room's
// room-start event, or its first step.
enum class When
{
    CREATE,
    ROOM_START,
    STEP,
};

GameSource WindowChangeGame(const WindowChange& c, When when)
{
    const std::string call = c.call;
    ObjectSource o{"obj", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0;" + (when == When::CREATE ? call : "")},
        {OTHER, kRoomStart, when == When::ROOM_START ? call : ""},
        {STEP, 0,
         "n += 1;" + (when == When::STEP ? "if (n == 1) { " + call + " }" : "") + "if (n == 4) { " + kReport +
             " } if (n == 5) game_end();"},
        // A turned checker scaled 2 and pixel art at 1:1, in the room's corners.
        {DRAW, 0,
         "draw_sprite_ext(spr_checker, 0, 40, 40, 2, 2, 30, c_white, 1); draw_sprite(spr_checker, 0, 3, 5);"
         "draw_sprite(spr_checker, 0, room_width - 8, room_height - 8);"},
        {DRAW, kPostDraw, "if (n == 4) surface_save(application_surface, \"surface.png\");"},
    };
    GameSource game = OneRoomGame({o}, 9999);
    game.rooms[0].width = c.roomW;
    game.rooms[0].height = c.roomH;
    game.rooms[0].colour = 0x204060;
    game.windowWidth = c.headerW;
    game.windowHeight = c.headerH;
    game.infoFlags = c.infoFlags;
    AddChecker(&game);
    return game;
}
} // namespace

// The same change of the window in the first create event, at the first room
// start and one step later leaves the application surface at the header's
// window size and draws the same pixels into it; only the window's size (and
// so how the surface is placed in it) follows the call.
TEST(AppSurfaceSize, AWindowChangeInTheFirstCreateEventOrLaterGivesTheSameSurface)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const WindowChange cases[] = {
        {"a larger window", 640, 480, 640, 480, 0, "window_set_size(960, 720);", "640x480"},
        {"a window larger than the screen", 640, 480, 640, 480, 0, "window_set_size(1280, 960);", "640x480"},
        {"multisampling, a header wider than the room, keep aspect", 800, 480, 640, 480, 16,
         "display_reset(4, 0);", "800x480"},
        {"a header smaller than the room, keep aspect", 320, 240, 640, 480, 16, "window_set_size(500, 400);",
         "320x240"},
        {"a header without a window size: the room's", 0, 0, 640, 480, 0, "window_set_size(960, 720);",
         "640x480"},
    };
    for (const bool x11 : {false, true})
        for (const WindowChange& c : cases)
        {
            // In X the table's most telling case; offscreen every case.
            if (x11 && std::string(c.call) != "display_reset(4, 0);") continue;
            SCOPED_TRACE(std::string(x11 ? "x11, " : "offscreen, ") + c.name);
            if (x11 && !HaveXvfb())
            {
                std::printf("no xvfb-run: the X window is not tried\n");
                continue;
            }
            std::string output[3], surface[3];
            for (const When when : {When::CREATE, When::ROOM_START, When::STEP})
            {
                const int i = (int)when;
                SCOPED_TRACE(i == 0 ? "create" : i == 1 ? "room start" : "step");
                TempDir dir;
                const RunResult r = Play(WindowChangeGame(c, when), dir, x11);
                output[i] = r.output;
                int w = 0, h = 0;
                std::vector<uint8_t> bgra;
                ASSERT_TRUE(Golden_ReadPng(Find(dir, "surface.png"), &w, &h, &bgra)) << r.console;
                EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), c.surface);
                EXPECT_EQ(r.output.substr(0, r.output.find(' ')), c.surface) << r.output;
                surface[i].assign(bgra.begin(), bgra.end());
                // The room is there, over the whole surface: its colour at the
                // right edge, and both colours of the checker.
                EXPECT_EQ(Rgb(bgra, w, w - 1, h / 2), 0x604020u);
                for (const uint32_t colour : {0x3050E0u, 0xE03030u})
                {
                    bool found = false;
                    for (int p = 0; p < w * h && !found; ++p)
                        found = Rgb(bgra, w, p % w, p / w) == colour;
                    EXPECT_TRUE(found) << std::hex << colour;
                }
            }
            EXPECT_EQ(output[0], output[2]);
            EXPECT_EQ(output[1], output[2]);
            EXPECT_TRUE(surface[0] == surface[2]) << "the surfaces' pixels differ: create, step";
            EXPECT_TRUE(surface[1] == surface[2]) << "the surfaces' pixels differ: room start, step";
        }
}

namespace
{
// Where the game leaves its first room for the next.
enum class Leave
{
    CREATE,     // the first room's create event
    ROOM_START, // its room-start event
    STEP,       // a later step
    RESIZED,    // a later step, after surface_resize
};

// Three rooms of three sizes and colours: 640 x 480, 320 x 240, and 640 x 480
// shown through a 400 x 300 port; the header's window is 800 x 480. A
// persistent instance reports in each room's third step the surface's size
// and the colour of its far corner (the room's colour when the room covers
// the whole surface).
GameSource RoomChangeGame(Leave leave)
{
    const std::string goNext = "room_goto(room_next(room));";
    const std::string report =
        "show_debug_message(room_get_name(room) + \" \" + string(surface_get_width(application_surface)) + "
        "\"x\" +"
        "  string(surface_get_height(application_surface)) + \" \" + "
        "string(surface_getpixel(application_surface,"
        "  surface_get_width(application_surface) - 1, surface_get_height(application_surface) - 1)));";
    ObjectSource o{"obj", true, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "m = 0;" + (leave == Leave::CREATE ? goNext : "")},
        {OTHER, kRoomStart, "m = 0;" + (leave == Leave::ROOM_START ? "if (room == room0) " + goNext : "")},
        {STEP, 0,
         "m += 1;" +
             std::string(leave == Leave::RESIZED ? "if (room == room0 && m == 1)"
                                                   " surface_resize(application_surface, 200, 100);"
                                                 : "") +
             "if (m == 3) { " + report + " if (room == room2) game_end(); else " + goNext + " }"},
    };
    GameSource game;
    game.objects = {o};
    RoomSource r0, r1, r2;
    r0.name = "room0";
    r0.speed = 9999;
    r0.colour = 0x0000C0;
    r0.instances = {{0, 0, 0}};
    r1 = r0;
    r1.name = "room1";
    r1.width = 320;
    r1.height = 240;
    r1.colour = 0x00C000;
    r1.instances.clear();
    r2 = r1;
    r2.name = "room2";
    r2.width = 640;
    r2.height = 480;
    r2.colour = 0xC00000;
    r2.enableViews = true;
    r2.views.resize(8);
    RoomViewInfo& v = r2.views[0];
    v.visible = true;
    v.portW = 400;
    v.portH = 300;
    game.rooms = {r0, r1, r2};
    game.windowWidth = 800;
    game.windowHeight = 480;
    return game;
}
} // namespace

// The application surface is made at the header's window size and keeps it
// through every room change, wherever the change is asked for: the room is
// stretched over it. A size given by surface_resize stays through the rooms
// after it.
TEST(AppSurfaceSize, RoomsOfOtherSizesKeepTheSurfaceTheyFind)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const struct
    {
        const char* name;
        Leave leave;
        bool x11;
        const char* output;
    } cases[] = {
        {"from the first create event", Leave::CREATE, false,
         "room1 800x480 49152\nroom2 800x480 12582912\n"},
        {"from the first room start", Leave::ROOM_START, false,
         "room1 800x480 49152\nroom2 800x480 12582912\n"},
        {"from a step", Leave::STEP, false,
         "room0 800x480 192\nroom1 800x480 49152\nroom2 800x480 12582912\n"},
        {"from a step, surface_resize before", Leave::RESIZED, false,
         "room0 200x100 192\nroom1 200x100 49152\nroom2 200x100 12582912\n"},
        {"from the first create event, in X", Leave::CREATE, true,
         "room1 800x480 49152\nroom2 800x480 12582912\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.x11 && !HaveXvfb())
        {
            std::printf("no xvfb-run: the X window is not tried\n");
            continue;
        }
        TempDir dir;
        const RunResult r = Play(RoomChangeGame(c.leave), dir, c.x11);
        EXPECT_EQ(r.output, c.output) << r.console;
    }
}

namespace
{
constexpr uint32_t kWhite = 0xFFFFFF;

struct Point
{
    int x, y;
};

// A room of the game below: its size and colour, its views, a white marker
// over room [x, x + w) x [y, y + h), and the room positions read back.
struct ScaledRoom
{
    const char* name;
    int width, height;
    const char* area; // the drawing area the room needs, which a screen capture takes
    uint32_t colour;
    std::vector<RoomViewInfo> views; // empty: no views
    int markerX, markerY, markerW, markerH;
    std::vector<Point> reads;
    int angle = 0; // of view 0
};

bool InMarker(const ScaledRoom& r, const Point& p)
{
    return p.x >= r.markerX && p.x < r.markerX + r.markerW && p.y >= r.markerY && p.y < r.markerY + r.markerH;
}

// The marker's corners from inside and outside, then the room's own points.
std::vector<Point> Reads(int x, int y, int w, int h, std::vector<Point> more)
{
    std::vector<Point> points = {
        {x, y}, {x - 1, y - 1}, {x + w - 1, y + h - 1}, {x + w, y + h}, {x + w / 2, y}};
    points.insert(points.end(), more.begin(), more.end());
    return points;
}

// An 800 x 600 window (a header of that size) through five rooms: of the
// window's size, a quarter of it without views (stretched over the surface
// twice), 640 x 480 through a 400 x 300 port (port scale 2: the room at 1.25),
// the same with the view turned by 90 degrees, and the window's size again.
// In every room the marker is drawn, and the reads are reported from the
// draw event of the second frame (as it is drawn) and from the step after it
// (the frame shown).
const RoomViewInfo kScaledPort{true, 0, 0, 640, 480, 0, 0, 400, 300};
// clang-format off
const ScaledRoom kRooms[] = {
    {"room0", 800, 600, "800x600", 0x0000C0, {}, 400, 300, 200, 150, Reads(400, 300, 200, 150, {{799, 599}})},
    {"room1", 400, 300, "400x300", 0x00C000, {}, 100, 50, 100, 100,
     Reads(100, 50, 100, 100, {{399, 299}, {150, 100}, {250, 200}})},
    {"room2", 640, 480, "400x300", 0xC00000, {kScaledPort}, 160, 120, 160, 120,
     Reads(160, 120, 160, 120, {{250, 180}, {500, 400}, {163, 123}, {639, 479}})},
    // The marker's middle, and a point on the other side of the view's
    // centre, where a turn the wrong way would find it.
    {"room3", 640, 480, "400x300", 0x604020, {kScaledPort}, 100, 200, 100, 80,
     {{150, 240}, {120, 210}, {190, 270}, {490, 240}, {150, 100}}, 90},
    {"room4", 800, 600, "800x600", 0x008080, {}, 400, 300, 200, 150,
     Reads(400, 300, 200, 150, {{402, 20}, {20, 302}, {790, 590}})},
};
// clang-format on

std::string ReportCode(const ScaledRoom& r, const std::string& tag)
{
    std::string code = "show_debug_message(\"" + std::string(r.name) + " " + tag + "\"";
    for (const Point& p : r.reads)
        code += " + \" \" + string(draw_getpixel(" + std::to_string(p.x) + ", " + std::to_string(p.y) + "))";
    return code + ");";
}

std::string Expected(const ScaledRoom& r, const std::string& tag)
{
    std::string line = std::string(r.name) + " " + tag;
    for (const Point& p : r.reads)
        line += " " + std::to_string(InMarker(r, p) ? kWhite : r.colour);
    return line + "\n";
}

// A screen capture of the whole window: it takes the drawing area.
const char* const kCapture =
    "var s; s = sprite_create_from_screen(0, 0, 800, 600, false, false, 0, 0);"
    "show_debug_message(\"capture \" + string(sprite_get_width(s)) + \"x\" + string(sprite_get_height(s)));";

// With surfaceOff the last room then turns the application surface off, and
// draw_getpixel reads the window's picture (drawn there 1:1 when the window
// has the header's size).
GameSource ScaledRoomsGame(const std::string& createCode, bool surfaceOff)
{
    ObjectSource o{"obj", true, false, true, 0, -1, {}};
    std::string roomStart = "m = 0;", draw, step = "m += 1;";
    for (const ScaledRoom& r : kRooms)
    {
        const std::string in = "if (room == " + std::string(r.name) + ") ";
        if (r.angle != 0) roomStart += in + "view_angle[0] = " + std::to_string(r.angle) + ";";
        roomStart += in + "{ mx = " + std::to_string(r.markerX) + "; my = " + std::to_string(r.markerY) +
                     "; mw = " + std::to_string(r.markerW) + "; mh = " + std::to_string(r.markerH) + "; }";
        draw +=
            in + "{ if (m == 2) " + ReportCode(r, "drawn") + " if (m == 6) " + ReportCode(r, "off") + " }";
        step += in + "{ if (m == 3) " + ReportCode(r, "shown") + " }";
    }
    draw = "draw_sprite_ext(spr_white, 0, mx, my, mw, mh, 0, c_white, 1);" + draw +
           "if (m == 2 || m == 6) { " + kCapture + " }";
    step += std::string("if (m == 3) { if (room != room4) room_goto_next(); else ") +
            (surfaceOff ? "application_surface_enable(false); }" : "game_end(); }") +
            "if (m == 7) game_end();";
    o.events = {
        {CREATE, 0, "m = 0;" + createCode}, {OTHER, kRoomStart, roomStart}, {STEP, 0, step}, {DRAW, 0, draw}};
    GameSource game;
    game.objects = {o};
    for (const ScaledRoom& r : kRooms)
    {
        RoomSource room;
        room.name = r.name;
        room.speed = 9999;
        room.width = r.width;
        room.height = r.height;
        room.colour = r.colour;
        if (!r.views.empty())
        {
            room.enableViews = true;
            room.views = r.views;
            room.views.resize(8);
        }
        game.rooms.push_back(room);
    }
    game.rooms[0].instances = {{0, 0, 0}};
    game.windowWidth = 800;
    game.windowHeight = 600;
    // A one-pixel white sprite, drawn scaled as the marker.
    AddSquareSprite(&game, "spr_white", 1, {0xFFFFFFFFu});
    return game;
}

std::string ScaledRoomsExpected(bool surfaceOff)
{
    std::string out;
    for (const ScaledRoom& r : kRooms)
        out += Expected(r, "drawn") + "capture " + r.area + "\n" + Expected(r, "shown");
    const ScaledRoom& last = kRooms[4];
    return surfaceOff ? out + Expected(last, "off") + "capture " + last.area + "\n" : out;
}
} // namespace

// Each room's marker is read back where the room shows it: through the port
// and its scale, through the room's stretch over the surface, in the drawn
// and in the shown frame, after rooms of other sizes (the drawing area keeps
// up with them) and with the surface off; the same with keep-aspect bars
// beside the surface, in an X window and with llvmpipe's linear path off.
TEST(AppSurfaceSize, DrawGetpixelReadsTheColourDrawnAtTheRoomPosition)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const struct
    {
        const char* name;
        const char* create;
        bool x11;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"window of the header's size", "", false, {}},
        {"linear rasteriser off", "", false, {{"LP_PERF", "no_rast_linear"}}},
        {"keep aspect, a wider window", "window_set_size(1000, 600);", false, {}},
        {"keep aspect, a wider window, in X", "window_set_size(1000, 600);", true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.x11 && !HaveXvfb())
        {
            std::printf("no xvfb-run: the X window is not tried\n");
            continue;
        }
        // The window's picture is the room's only where the window has the header's size.
        const bool surfaceOff = c.create[0] == '\0';
        GameSource game = ScaledRoomsGame(c.create, surfaceOff);
        if (c.create[0] != '\0') game.infoFlags = 16;
        TempDir dir;
        const RunResult r = Play(game, dir, c.x11, c.env);
        EXPECT_EQ(r.output, ScaledRoomsExpected(surfaceOff)) << r.console;
    }
}
