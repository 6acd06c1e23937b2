// Games whose window is not the size of their rooms, played by the real
// runner offscreen and in a real X window: the drawing area follows every
// room (pixel reads and screen captures see all of it), and draw_getpixel
// gives the colour drawn at a room position however the room is stretched
// over the application surface or seen through a scaled port.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    STEP = 3,
    OTHER = 7,
    DRAW = 8,
};
constexpr int kRoomStart = 4;
constexpr uint32_t kWhite = 0xFFFFFF;

bool HaveXvfb()
{
    return system("command -v xvfb-run > /dev/null 2>&1") == 0;
}

RunResult Play(const GameSource& game, const TempDir& dir, bool x11, std::map<std::string, std::string> env)
{
    RunOptions o;
    if (x11) o = OnVirtualDisplay(o);
    o.environment = std::move(env);
    o.environment["SDL_VIDEODRIVER"] = x11 ? "x11" : "offscreen";
    o.environment["ZK_DEVICE"] = "gl";
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    o.timeoutSeconds = 120;
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
    ExpectCleanExit(r);
    return r;
}

// A one-pixel white sprite, drawn scaled as a marker rectangle.
void AddWhitePixel(GameSource* game)
{
    SpriteInfo s;
    s.name = "spr_white";
    s.width = s.height = 1;
    s.right = s.bottom = 0;
    s.pages = {0};
    game->sprites = {s};
    game->addChunks = [](GameFileWriter& w)
    {
        w.AddTexturePageRecords({{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}});
        w.AddTextures({{0, PngFromPixels(1, 1, {0xFFFFFFFFu})}});
    };
}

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
    AddWhitePixel(&game);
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
TEST(ScaledWindow, DrawGetpixelReadsTheColourDrawnAtTheRoomPosition)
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
