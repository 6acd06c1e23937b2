// Whole games whose scripts map through what was drawn: the matrices a
// script reads and sets back, the GUI layer's position under the mouse, and
// pixels read back outside a view's drawing. Each is checked against the
// frame the window got.
#include "IO/IO_Input.h"
#include "support/Support_Frames.h"
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
constexpr int kDrawGui = 64;

using Environment = std::map<std::string, std::string>;

// Plays the game on the offscreen GL driver; the frames it presents go to
// `frames` when given.
RunResult Play(const GameSource& game, const TempDir& dir, const std::string& frames = "",
               const Environment& environment = {}, std::vector<std::string> args = {})
{
    RunOptions o;
    o.environment = environment;
    o.environment["SDL_VIDEODRIVER"] = "offscreen";
    o.environment["ZK_DEVICE"] = "gl";
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    o.extraArgs = std::move(args);
    if (!frames.empty()) o = WithPresentedFrames(o, frames);
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
    ExpectCleanExit(r);
    return r;
}

// Frame `index` (from 0) of those the run presented.
PresentedFrame FrameOf(const std::string& file, int index)
{
    PresentedFrameReader reader(file);
    PresentedFrame f;
    for (int i = 0; i <= index; ++i)
        if (!reader.Next(&f))
        {
            ADD_FAILURE() << "frame " << i << " is missing";
            return PresentedFrame{};
        }
    return f;
}

// A filled quad over [x, x + w) x [y, y + h), its edges exactly there.
std::string Quad(const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                 const char* colour)
{
    auto vertex = [](const std::string& vx, const std::string& vy)
    { return "draw_vertex(" + vx + ", " + vy + ");"; };
    const std::string right = x + " + " + w, bottom = y + " + " + h;
    return "draw_set_colour(" + std::string(colour) + "); draw_primitive_begin(pr_trianglestrip);" +
           vertex(x, y) + vertex(right, y) + vertex(x, bottom) + vertex(right, bottom) +
           "draw_primitive_end();";
}

GameSource OneRoom(int width, int height, std::vector<ObjectSource> objects,
                   std::vector<InstanceSource> instances)
{
    GameSource game;
    game.objects = std::move(objects);
    RoomSource room;
    room.name = "room0";
    room.speed = 9999;
    room.width = width;
    room.height = height;
    room.instances = std::move(instances);
    game.rooms.push_back(room);
    game.windowWidth = width;
    game.windowHeight = height;
    return game;
}

// ---- matrices read and set back ----

// Boxes drawn by four instances, and one on the GUI layer, each after its
// event has set every matrix back to what matrix_get gave `trips` times:
// the n-th box follows n rounds of them.
GameSource RoundTripGame(int trips, bool view, const std::string& guiSetup)
{
    const std::string roundTrips = "repeat (" + std::to_string(trips) +
                                   ") { var t; for (t = 0; t < 3; t += 1) matrix_set(t, matrix_get(t)); }";
    ObjectSource box{"obj_box", false, false, true, 0, -1, {}};
    box.events = {{DRAW, 0, roundTrips + Quad("x", "y", "20", "10", "c_red")}};
    ObjectSource control{"obj_control", false, false, true, 10, -1, {}};
    control.events = {{CREATE, 0, "n = 0;" + guiSetup},
                      {STEP, 0, "n += 1; if (n == 4) game_end();"},
                      {DRAW, kDrawGui, roundTrips + Quad("30", "100", "20", "10", "c_lime")}};
    GameSource game = OneRoom(400, 300, {box, control},
                              {{0, 41, 40}, {0, 101, 61}, {0, 161, 82}, {0, 221, 103}, {1, 0, 0}});
    if (view)
    {
        // A 200 x 150 part of the room through the whole 400 x 300 port.
        game.rooms[0].enableViews = true;
        game.rooms[0].views = {RoomViewInfo{true, 0, 0, 200, 150, 0, 0, 400, 300}};
        game.rooms[0].views.resize(8);
    }
    return game;
}

} // namespace

// A script's round trip of a matrix (matrix_set of what matrix_get gave)
// changes nothing: after eight rounds in each draw event, every box of the
// frame is where it is without them, pixel for pixel, through the room's
// own projection, a view with a port scale, and the GUI layer with and
// without maximise scales and offsets.
TEST(DrawnMapping, MatrixRoundTripsLeaveThePictureInPlace)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const struct
    {
        const char* name;
        bool view;
        const char* guiSetup;
        int boxX, boxY;       // where the first instance's box begins in the window
        int guiBoxX, guiBoxY; // and the GUI layer's
    } cases[] = {
        {"no views", false, "", 41, 40, 30, 100},
        {"a view of port scale 2, GUI maximised", true, "display_set_gui_maximise(2, 2, 10, 20);", 82, 80, 70,
         220},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string plain = dir.Path() + "/plain.bin", tripped = dir.Path() + "/tripped.bin";
        Play(RoundTripGame(0, c.view, c.guiSetup), dir, plain);
        Play(RoundTripGame(8, c.view, c.guiSetup), dir, tripped);
        const PresentedFrame a = FrameOf(plain, 2), b = FrameOf(tripped, 2);
        ASSERT_EQ(a.width, 400);
        ASSERT_EQ(b.width, 400);
        // The boxes begin where they are drawn.
        EXPECT_EQ(a.Rgb(c.boxX, c.boxY), 0xFF0000u);
        EXPECT_EQ(a.Rgb(c.boxX - 1, c.boxY), 0u);
        EXPECT_EQ(a.Rgb(c.boxX, c.boxY - 1), 0u);
        EXPECT_EQ(a.Rgb(c.guiBoxX, c.guiBoxY), 0x00FF00u);
        EXPECT_EQ(a.Rgb(c.guiBoxX - 1, c.guiBoxY - 1), 0u);
        long differing = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                differing += a.Rgb(x, y) != b.Rgb(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// ---- the GUI layer under the mouse ----

namespace
{
// Recorded input of `frames` steps with mouse device 0 at window (x, y).
std::vector<uint8_t> MouseAt(int x, int y, int frames)
{
    std::vector<uint8_t> input((size_t)frames * IO_RECORD_FRAME_SIZE, 0);
    for (int f = 0; f < frames; ++f)
    {
        uint8_t* frame = input.data() + (size_t)f * IO_RECORD_FRAME_SIZE;
        // The frame ends with the mouse's x and y (32-bit, little-endian).
        std::memcpy(frame + IO_RECORD_FRAME_SIZE - 8, &x, 4);
        std::memcpy(frame + IO_RECORD_FRAME_SIZE - 4, &y, 4);
    }
    return input;
}
} // namespace

// device_mouse_x_to_gui and _y_to_gui give the GUI position drawn under the
// mouse in every placement of the GUI layer: maximised with scales, with
// offsets, with both, with a fractional scale; a GUI size over the window;
// a GUI size beside keep-aspect bars; none at all. A GUI unit filled at
// that position covers the window pixel under the mouse.
TEST(DrawnMapping, GuiMouseIsTheGuiPositionDrawnUnderIt)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const struct
    {
        const char* name;
        const char* setup;
        bool keepAspect;
        int mouseX, mouseY;
        int guiX, guiY;
    } cases[] = {
        {"maximised, scale 2", "display_set_gui_maximise(2, 2);", false, 131, 77, 65, 38},
        {"maximised, offsets", "display_set_gui_maximise(1, 1, 100, 50);", false, 131, 77, 31, 27},
        {"maximised, scale 2 and offsets", "display_set_gui_maximise(2, 2, 100, 50);", false, 131, 77, 15,
         13},
        {"maximised, scale 1.5", "display_set_gui_maximise(1.5, 1.5);", false, 131, 76, 87, 51},
        {"maximised, defaults", "display_set_gui_maximise();", false, 131, 77, 131, 77},
        {"GUI size", "display_set_gui_size(200, 150);", false, 131, 77, 65, 38},
        {"GUI size beside bars", "display_set_gui_size(200, 150); window_set_size(500, 300);", true, 131, 77,
         40, 38},
        {"plain", "", false, 131, 77, 131, 77},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource o{"obj_mouse", false, false, true, 0, -1, {}};
        o.events = {{CREATE, 0, std::string("n = 0;") + c.setup},
                    {STEP, 0, "n += 1; if (n == 4) game_end();"},
                    {DRAW, kDrawGui,
                     "var gx, gy; gx = device_mouse_x_to_gui(0); gy = device_mouse_y_to_gui(0);" +
                         Quad("gx", "gy", "1", "1", "c_red") +
                         "if (n == 2) show_debug_message(string(gx) + \",\" + string(gy));"}};
        GameSource game = OneRoom(400, 300, {o}, {{0, 0, 0}});
        if (c.keepAspect) game.infoFlags = 16;
        TempDir dir;
        ASSERT_TRUE(dir.Write("input.rec", MouseAt(c.mouseX, c.mouseY, 8)));
        const std::string frames = dir.Path() + "/frames.bin";
        const RunResult r = Play(game, dir, frames, {}, {"-playback", dir.Path() + "/input.rec"});
        EXPECT_EQ(r.output, std::to_string(c.guiX) + "," + std::to_string(c.guiY) + "\n") << r.console;
        const PresentedFrame f = FrameOf(frames, 2);
        ASSERT_GT(f.width, c.mouseX);
        EXPECT_EQ(f.Rgb(c.mouseX, c.mouseY), 0xFF0000u);
    }
}

// ---- pixels read outside a view's drawing ----

// An 800 x 600 room through two views: view 0 shows room (400, 300) to
// (800, 600) in port (0, 0, 400, 300); view 1 shows room (0, 0) to
// (500, 400) in port (400, 300, 400, 300), so their room rectangles overlap
// over (400, 300) to (500, 400). Markers: red at room (600, 450), only in
// view 0 (surface pixel (600, 450) lies in view 1's port, where room
// (200, 150) is shown); lime at (100, 100), only in view 1; in the overlap
// at (450, 350) blue as view 0 draws it and yellow as view 1 does. Room
// (700, 100) is in no view.
//
// While a view is drawn a read goes through it; elsewhere (a step, the GUI
// layer) through the lowest-numbered view that holds the point, and 0 where
// none does.
TEST(DrawnMapping, PixelReadsOutsideAViewGoThroughTheViewThatShowsThePoint)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string reads =
        "string(draw_getpixel(600, 450)) + \" \" + string(draw_getpixel(100, 100)) + \" \" + "
        "string(draw_getpixel(450, 350)) + \" \" + string(draw_getpixel(700, 100))";
    ObjectSource markers{"obj_markers", false, false, true, 10, -1, {}};
    markers.events = {{DRAW, 0,
                       Quad("590", "440", "20", "20", "c_red") + Quad("90", "90", "20", "20", "c_lime") +
                           "var c; if (view_current == 0) c = c_blue; else c = c_yellow;" +
                           Quad("440", "340", "20", "20", "c")}};
    ObjectSource reader{"obj_reader", false, false, true, 0, -1, {}};
    reader.events = {
        {CREATE, 0, "n = 0;"},
        {STEP, 0,
         "n += 1; if (n == 3) show_debug_message(\"step \" + " + reads + "); if (n == 4) game_end();"},
        {DRAW, 0,
         "if (n == 2) show_debug_message(\"view \" + string(view_current) + \" \" + " + reads + ");"},
        {DRAW, kDrawGui,
         "if (n == 2) show_debug_message(\"gui \" + string(view_current) + \" \" + " + reads + ");"}};
    GameSource game = OneRoom(800, 600, {markers, reader}, {{0, 0, 0}, {1, 0, 0}});
    game.rooms[0].enableViews = true;
    game.rooms[0].views = {RoomViewInfo{true, 400, 300, 400, 300, 0, 0, 400, 300},
                           RoomViewInfo{true, 0, 0, 500, 400, 400, 300, 400, 300}};
    game.rooms[0].views.resize(8);
    const std::string red = "255", lime = "65280", blue = "16711680", yellow = "65535";
    for (const bool linear : {true, false})
    {
        SCOPED_TRACE(linear ? "linear rasteriser" : "linear rasteriser off");
        TempDir dir;
        const RunResult r =
            Play(game, dir, "", linear ? Environment{} : Environment{{"LP_PERF", "no_rast_linear"}});
        // Through view 0 and view 1 as each is drawn (what lies outside the
        // one being drawn maps off the surface), then through the view that
        // holds each point.
        EXPECT_EQ(r.output, "view 0 " + red + " 0 " + blue + " 0\n" + "view 1 0 " + lime + " " + yellow +
                                " 0\n" + "gui 7 " + red + " " + lime + " " + blue + " 0\n" + "step " + red +
                                " " + lime + " " + blue + " 0\n")
            << r.console;
    }
}

// The GUI mouse at every pixel column and row of odd and even window sizes:
// the GUI layer is drawn as one-unit columns (red: the unit + 16) added to
// one-unit rows (green: the unit + 16), and the mouse moves over one column
// and one row a step. Each step's device_mouse_x_to_gui and _y_to_gui give
// the unit drawn at the mouse's pixel, whatever the parity of the size (the
// layer's centre lies at size / 2, its placement at floor(size / 2)), for a
// GUI size, maximise scales with and without offsets, and the plain layer.
TEST(DrawnMapping, GuiMouseAtEveryColumnAndRowOfOddAndEvenSizes)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const char* setups[] = {
        "display_set_gui_size(40, 30);",
        "display_set_gui_maximise(2, 2);",
        "display_set_gui_maximise(1.5, 1.5, 3, 2);",
        "",
    };
    const struct
    {
        int w, h;
    } sizes[] = {{101, 77}, {100, 76}};
    const std::string strips = "draw_clear(c_black); var u;"
                               "for (u = -8; u < 120; u += 1) {" +
                               Quad("u", "-500", "1", "1000", "make_colour_rgb(u + 16, 0, 0)") +
                               "} draw_set_blend_mode(bm_add);"
                               "for (u = -8; u < 100; u += 1) {" +
                               Quad("-500", "u", "1000", "1", "make_colour_rgb(0, u + 16, 0)") +
                               "} draw_set_blend_mode(bm_normal);";
    for (const auto& size : sizes)
        for (const char* setup : setups)
        {
            SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ": " + setup);
            // Step k has the mouse at (k mod w, k mod h): every column and every row.
            const int steps = std::max(size.w, size.h) + 4;
            std::vector<uint8_t> input((size_t)steps * IO_RECORD_FRAME_SIZE, 0);
            for (int k = 0; k < steps; ++k)
            {
                const int x = k % size.w, y = k % size.h;
                uint8_t* frame = input.data() + (size_t)k * IO_RECORD_FRAME_SIZE;
                std::memcpy(frame + IO_RECORD_FRAME_SIZE - 8, &x, 4);
                std::memcpy(frame + IO_RECORD_FRAME_SIZE - 4, &y, 4);
            }
            ObjectSource o{"obj_mouse", false, false, true, 0, -1, {}};
            o.events = {
                {CREATE, 0, std::string("n = 0;") + setup},
                {STEP, 0, "n += 1; if (n == " + std::to_string(steps - 2) + ") game_end();"},
                {DRAW, kDrawGui,
                 "show_debug_message(string(window_mouse_get_x()) + \" \" + string(window_mouse_get_y()) +"
                 "\" \" + string(device_mouse_x_to_gui(0)) + \" \" + string(device_mouse_y_to_gui(0)));" +
                     strips}};
            GameSource game = OneRoom(size.w, size.h, {o}, {{0, 0, 0}});
            TempDir dir;
            ASSERT_TRUE(dir.Write("input.rec", input));
            const std::string frames = dir.Path() + "/frames.bin";
            const RunResult r = Play(game, dir, frames, {}, {"-playback", dir.Path() + "/input.rec"});
            const PresentedFrame f = FrameOf(frames, 2);
            ASSERT_EQ(f.width, size.w);
            ASSERT_EQ(f.height, size.h);
            std::vector<bool> columns((size_t)size.w), rows((size_t)size.h);
            std::istringstream lines(r.output);
            int wrong = 0;
            for (int mx, my, gx, gy; lines >> mx >> my >> gx >> gy;)
            {
                ASSERT_TRUE(mx >= 0 && mx < size.w && my >= 0 && my < size.h) << mx << " " << my;
                columns[(size_t)mx] = rows[(size_t)my] = true;
                const uint32_t drawn = f.Rgb(mx, my);
                const int ux = (int)(drawn >> 16) - 16, uy = (int)((drawn >> 8) & 0xFF) - 16;
                if ((ux != gx || uy != gy) && wrong++ < 5)
                    ADD_FAILURE() << "at pixel (" << mx << ", " << my << ") the mouse gives (" << gx << ", "
                                  << gy << "), the layer shows (" << ux << ", " << uy << ")";
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(std::count(columns.begin(), columns.end(), false), 0) << r.output;
            EXPECT_EQ(std::count(rows.begin(), rows.end(), false), 0) << r.output;
        }
}
