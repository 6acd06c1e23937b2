// Room transitions as the player sees them: every frame the real runner
// presents during a transition, read back from its window, is compared pixel
// for pixel with the effect's geometry laid over the pictures of the two
// rooms (the frames the window shows just before and just after the
// transition). Rooms of the window's size and of other sizes on either side,
// the room stretched over the window, and keep-aspect bars, which the
// captures hold in the window's colour and the pushing kinds move with the
// picture.
#include "support/Support_Frames.h"
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zktest;

namespace
{
// Event types, and the room-start event of type other.
constexpr int kCreate = 0, kStep = 3, kOther = 7, kDraw = 8, kRoomStart = 4, kGuiEnd = 75, kPreDraw = 76;
constexpr uint32_t kWindowRgb = 0xE0A030; // the window's colour (bars)

struct Transition
{
    int kind, steps;
};

struct Size
{
    int w, h;
};

struct Case
{
    const char* name;
    Size window; // the header's window (the application surface's size)
    Size room0, room1;
    const char* create;                  // run once at the start
    uint32_t infoFlags;                  // 16: keep the aspect ratio
    std::vector<Transition> transitions; // room0 -> room1 -> room0 ...
    // States the game leaves set after its drawing (in the draw event, or in
    // the last event of a frame, the GUI end) and sets back before drawing
    // the next frame (pre-draw), so that only what comes between sees them.
    std::string leaveInDraw = "", leaveInGuiEnd = "", setBack = "";
    std::vector<ShaderText> shaders = {};
};

// A persistent instance draws a grid of 20 x 15 cells of distinct colours over
// each room (the rooms differ in blue), and changes rooms with the next kind
// of the list in its second step in each room (its fourth in the first, after
// what the create event changed has taken effect).
GameSource TransitionGame(const Case& c)
{
    std::ostringstream kinds;
    for (size_t i = 0; i < c.transitions.size(); ++i)
        kinds << "kinds[" << i << "] = " << c.transitions[i].kind << "; steps[" << i
              << "] = " << c.transitions[i].steps << ";";
    ObjectSource o{"obj", true, false, true, 0, -1, {}};
    o.events = {
        {kCreate, 0,
         "k = 0; m = 0; count = " + std::to_string(c.transitions.size()) + ";" + kinds.str() +
             "window_set_colour(make_colour_rgb(224, 160, 48));" + c.create},
        {kOther, kRoomStart, "m = 0;"},
        {kStep, 0,
         "m += 1; wait = 2; if (k == 0) wait = 4;"
         "if (m == wait) { if (k < count) { transition_kind = kinds[k]; transition_steps = steps[k]; k += 1;"
         "  if (room == room0) room_goto(room1); else room_goto(room0); } else game_end(); }"},
        {kDraw, 0,
         "for (i = 0; i < 20; i += 1) for (j = 0; j < 15; j += 1) {"
         "  draw_set_colour(make_colour_rgb(i * 12 + 8, j * 16 + 8, 40 + 160 * (room == room1)));"
         "  draw_rectangle(i * room_width / 20, j * room_height / 15, (i + 1) * room_width / 20 - 1,"
         "    (j + 1) * room_height / 15 - 1, false); }" +
             c.leaveInDraw},
    };
    if (!c.leaveInGuiEnd.empty()) o.events.push_back({kDraw, kGuiEnd, c.leaveInGuiEnd});
    if (!c.setBack.empty()) o.events.push_back({kDraw, kPreDraw, c.setBack});
    GameSource game = OneRoomGame({o}, 9999);
    RoomSource r1 = game.rooms[0];
    r1.name = "room1";
    r1.instances.clear();
    game.rooms.push_back(r1);
    game.rooms[0].width = c.room0.w;
    game.rooms[0].height = c.room0.h;
    game.rooms[0].colour = 0x102030;
    game.rooms[1].width = c.room1.w;
    game.rooms[1].height = c.room1.h;
    game.rooms[1].colour = 0x302010;
    game.windowWidth = c.window.w;
    game.windowHeight = c.window.h;
    game.infoFlags = c.infoFlags;
    if (!c.shaders.empty()) game.addChunks = ShaderChunk(c.shaders);
    return game;
}

int Round(double v)
{
    return (int)std::lround(v);
}

// A picture being composed: which frame (A or B) and which of its pixels each
// window pixel shows; -1 none.
struct Composite
{
    int W, H;
    std::vector<int> source; // 0 A, 1 B, -1 nothing
    std::vector<int> at;     // the pixel of that frame

    Composite(int w, int h) : W(w), H(h), source((size_t)w * h, -1), at((size_t)w * h, 0) {}
    // The whole of frame s placed with its corner at (x, y).
    void Place(int s, int x, int y)
    {
        for (int py = std::max(0, y); py < std::min(H, y + H); ++py)
            for (int px = std::max(0, x); px < std::min(W, x + W); ++px)
                Set(px, py, s, (py - y) * W + (px - x));
    }
    // The rectangle of frame s in place.
    void Part(int s, int left, int top, int w, int h)
    {
        if (w <= 0 || h <= 0) return;
        for (int py = std::max(0, top); py < std::min(H, top + h); ++py)
            for (int px = std::max(0, left); px < std::min(W, left + w); ++px)
                Set(px, py, s, py * W + px);
    }
    void Set(int x, int y, int s, int p)
    {
        source[(size_t)y * W + x] = s;
        at[(size_t)y * W + x] = p;
    }
};

// Kinds 1-4: A, and the part of B on the side the new room comes from.
void Reveal(Composite& c, int kind, double x)
{
    const int W = c.W, H = c.H, w = Round(W * x), h = Round(H * x);
    c.Place(0, 0, 0);
    if (kind == 1) c.Part(1, 0, 0, w, H);
    if (kind == 2) c.Part(1, W - w, 0, w, H);
    if (kind == 3) c.Part(1, 0, 0, W, h);
    if (kind == 4) c.Part(1, 0, H - h, W, h);
}

// Where each window pixel comes from in step i of the kind (1-17).
Composite Geometry(int kind, int steps, int i, int W, int H)
{
    Composite c(W, H);
    const double x = (double)i / steps;
    const int w = Round(W * x), h = Round(H * x);
    switch (kind)
    {
        case 1:
        case 2:
        case 3:
        case 4:
            Reveal(c, kind, x);
            break;
        case 5:
            c.Place(0, 0, 0);
            c.Part(1, Round((W - W * x) / 2), Round((H - H * x) / 2), w, h);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            c.Place(0, 0, 0);
            c.Place(1, kind == 6 ? w - W : kind == 7 ? W - w : 0, kind == 8 ? h - H : kind == 9 ? H - h : 0);
            break;
        case 10:
        case 11:
        case 12:
        case 13:
        {
            const int e = steps, cur = Round(e * x), n = e / 2;
            if (cur >= e)
            {
                c.Place(1, 0, 0);
                break;
            }
            if (cur > n && n > 0)
                Reveal(c, kind - 9, (double)(cur - n) / n);
            else
                c.Place(0, 0, 0);
            const bool columns = kind == 10 || kind == 11, positive = kind == 10 || kind == 12;
            const double band = (columns ? W : H) / (double)e;
            for (int b = 0; b <= n; ++b)
            {
                if (!(positive ? b <= cur : b >= n - cur)) continue;
                if (columns)
                    c.Part(1, Round(2 * b * band), 0, Round(band), H);
                else
                    c.Part(1, 0, Round(2 * b * band), W, Round(band));
            }
            break;
        }
        case 14:
            c.Place(0, w, 0);
            c.Place(1, w - W, 0);
            break;
        case 15:
            c.Place(0, -w, 0);
            c.Place(1, W - w, 0);
            break;
        case 16:
            c.Place(0, 0, h);
            c.Place(1, 0, h - H);
            break;
        case 17:
            c.Place(0, 0, -h);
            c.Place(1, 0, H - h);
            break;
    }
    return c;
}

uint32_t Mix(uint32_t a, double fa, uint32_t b, double fb)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (uint32_t)std::lround(((a >> shift) & 0xFF) * fa + ((b >> shift) & 0xFF) * fb) << shift;
    return out;
}

bool Near(uint32_t got, uint32_t want)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > 1) return false;
    return true;
}

// Step i of the transition against its kind: "" when it matches, else what differs.
std::string Compare(int kind, int steps, int i, const PresentedFrame& A, const PresentedFrame& B,
                    const PresentedFrame& f)
{
    const int W = f.width, H = f.height;
    if (A.width != W || A.height != H || B.width != W || B.height != H) return "the frames differ in size";
    const double x = (double)i / steps;
    const Composite c = kind <= 17 ? Geometry(kind, steps, i, W, H) : Composite(W, H);
    // The rotating kinds: the window outside the circle B turns in shows A,
    // and inside it each pixel one of the rooms' own colours: the turned and
    // scaled picture is sampled texel for texel, never blended.
    const double radius = x * std::hypot(W, H) / 2 + 2;
    std::unordered_set<uint32_t> colours;
    if (kind == 18 || kind == 19)
        for (int y = 0; y < H; ++y)
            for (int px = 0; px < W; ++px)
                colours.insert(A.Rgb(px, y)), colours.insert(B.Rgb(px, y));
    long wrong = 0;
    std::string first;
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px)
        {
            const uint32_t a = A.Rgb(px, y), b = B.Rgb(px, y), got = f.Rgb(px, y);
            bool ok = true;
            uint32_t want = 0;
            if (kind <= 17)
            {
                const size_t p = (size_t)y * W + px;
                const PresentedFrame& s = c.source[p] == 0 ? A : B;
                want = s.Rgb(c.at[p] % W, c.at[p] / W);
                ok = c.source[p] >= 0 && got == want;
            }
            else if (kind <= 19)
            {
                want = a;
                if (i == 0)
                    ok = got == a;
                else if (std::hypot(px - W / 2, y - H / 2) > radius)
                    ok = got == a;
                else
                    ok = colours.count(got) != 0;
            }
            else if (kind == 20)
                ok = Near(got, want = Mix(a, 1 - x, b, x));
            else
                ok = Near(got, want = x <= 0.5 ? Mix(a, 1 - 2 * x, 0, 0) : Mix(b, 2 * x - 1, 0, 0));
            if (ok) continue;
            if (wrong++ == 0)
            {
                char text[160];
                std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", px, y, got, want);
                first = text;
            }
        }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " pixels differ, " + first;
}

// clang-format off
const Case kCases[] = {
    {"rooms of the window's size", {800, 600}, {800, 600}, {800, 600}, "", 0,
     {{1, 20}, {3, 10}, {14, 10}, {20, 8}}},
    {"rooms of 400 x 300 stretched over the window", {800, 600}, {400, 300}, {400, 300}, "", 0,
     {{2, 8}, {5, 8}, {7, 8}, {10, 8}, {15, 8}, {18, 8}, {21, 8}}},
    {"a room of the window's size and one of 400 x 300", {800, 600}, {800, 600}, {400, 300}, "", 0,
     {{4, 8}, {6, 8}, {9, 8}, {11, 8}, {16, 8}, {19, 8}}},
    {"keep-aspect bars", {1000, 600}, {400, 300}, {800, 600}, "surface_resize(application_surface, 800, 600);", 16,
     {{8, 8}, {12, 8}, {13, 8}, {14, 8}, {17, 8}}},
};
// clang-format on

// A shader that draws the vertex colour alone: a capture drawn through it
// would show white.
const char kPlainVertex[] = R"(
struct VS_in { float4 Position : POSITION; float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
struct VS_out { float4 Position : POSITION; float4 Colour : COLOR0; };
float4x4 zt_Matrices[5];
VS_out main(VS_in IN)
{
    VS_out o;
    o.Position = mul(zt_Matrices[4], float4(IN.Position.xyz, 1.0));
    o.Colour = IN.Colour;
    return o;
}
)";
const char kColourFragment[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";

// Every kind, each of the effect's ways of drawing the captures (whole,
// parts, faded, turned) among them, in a small window.
Case LeftSet(const char* name, std::string draw, std::string guiEnd, std::string setBack,
             std::vector<ShaderText> shaders = {})
{
    Case c{name, {160, 120}, {160, 120}, {160, 120}, "s = surface_create(8, 8);", 0, {}};
    for (int kind = 1; kind <= 21; ++kind)
        c.transitions.push_back({kind, 4});
    c.leaveInDraw = std::move(draw);
    c.leaveInGuiEnd = std::move(guiEnd);
    c.setBack = std::move(setBack);
    c.shaders = std::move(shaders);
    return c;
}

// Texture interpolation and repeat on for all of the game's drawing (set
// again before each frame's and at its end: the frame's end draws the
// application surface with the display's interpolation), with a small
// surface drawn stretched, whose look depends on both: the captures are drawn
// without them, and the new room's frames after the effect with them again.
Case Sampled()
{
    const std::string on = "texture_set_interpolation(true); texture_set_repeat(true);";
    return LeftSet("texture interpolation and repeat",
                   "surface_set_target(s); draw_clear(c_black); draw_set_colour(c_white);"
                   "draw_rectangle(0, 0, 3, 7, false); surface_reset_target();"
                   "draw_surface_stretched(s, 0, 0, 64, 48);",
                   on, on);
}

// The states a game's drawing can leave set, each kind of them once.
const Case kLeftSet[] = {
    LeftSet("draw alpha and colour", "", "draw_set_alpha(0.3); draw_set_colour(255);", "draw_set_alpha(1);"),
    LeftSet("additive blending", "", "draw_set_blend_mode(1);", "draw_set_blend_mode(0);"),
    LeftSet("alpha test", "", "draw_set_alpha_test(true); draw_set_alpha_test_ref_value(254);",
            "draw_set_alpha_test(false);"),
    LeftSet("colour write mask", "", "draw_set_colour_write_enable(true, false, false, false);",
            "draw_set_colour_write_enable(true, true, true, true);"),
    LeftSet("shader", "", "shader_set(0);", "shader_reset();", {{"sh_plain", kPlainVertex, kColourFragment}}),
    LeftSet("3D mode: depth test, culling, fog, lighting, depth",
            "d3d_start(); d3d_set_hidden(true); d3d_set_culling(true); d3d_set_fog(true, 255, 0, 1);"
            "d3d_set_lighting(true);",
            "d3d_start(); d3d_set_depth(16000);",
            "d3d_set_depth(0); d3d_set_lighting(false); d3d_set_fog(false, 0, 0, 0); d3d_set_culling(false);"
            "d3d_set_hidden(false); d3d_end();"),
    LeftSet("world and view matrices", "",
            "d3d_transform_set_translation(13, 7, 0); d3d_set_projection_ortho(5, 5, 40, 30, 30);",
            "d3d_transform_set_identity();"),
    LeftSet("a surface target left set", "", "surface_set_target(s);", ""),
    Sampled(),
};

using Environment = std::map<std::string, std::string>;

// Plays the case and checks every frame of every transition.
void ExpectTransitions(const Case& c, const Environment& environment, bool x11)
{
    TempDir dir;
    const std::string frames = dir.Path() + "/frames.bin";
    RunOptions o;
    if (x11) o = OnVirtualDisplay(o);
    o.environment = environment;
    o.environment["SDL_VIDEODRIVER"] = x11 ? "x11" : "offscreen";
    o.environment["ZK_DEVICE"] = "gl";
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    o.timeoutSeconds = 300;
    const RunResult r = RunGameIn(dir, BuildGameOrFail(TransitionGame(c)), WithPresentedFrames(o, frames));
    ExpectCleanExit(r);

    // The first room shows three frames, every later room one before its
    // transition.
    PresentedFrameReader reader(frames);
    PresentedFrame A, B;
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(reader.Next(&A)) << "frame " << n << " of the first room";
    const int W = A.width, H = A.height;
    for (size_t t = 0; t < c.transitions.size(); ++t)
    {
        const Transition& tr = c.transitions[t];
        SCOPED_TRACE("transition " + std::to_string(t) + ", kind " + std::to_string(tr.kind));
        std::vector<PresentedFrame> steps((size_t)tr.steps + 1);
        for (PresentedFrame& f : steps)
            ASSERT_TRUE(reader.Next(&f)) << "a frame of the transition is missing";
        ASSERT_TRUE(reader.Next(&B)) << "the frame after the transition is missing";
        ASSERT_EQ(B.width, W);
        ASSERT_EQ(B.height, H);
        // The rooms are there and differ; bars show the window's colour.
        EXPECT_NE(A.rgba, B.rgba);
        if (c.infoFlags & 16)
            for (const PresentedFrame* f : {&A, &B})
            {
                EXPECT_EQ(f->Rgb(0, H / 2), kWindowRgb);
                EXPECT_EQ(f->Rgb(W - 1, H / 2), kWindowRgb);
            }
        for (int i = 0; i <= tr.steps; ++i)
        {
            const std::string diff = Compare(tr.kind, tr.steps, i, A, B, steps[(size_t)i]);
            EXPECT_EQ(diff, "") << "step " << i << " of " << tr.steps;
        }
        // The kinds that turn B in end on it.
        if (tr.kind == 18 || tr.kind == 19)
        {
            long wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    wrong += steps.back().Rgb(x, y) != B.Rgb(x, y);
            EXPECT_LE(wrong, (W + H) * 2) << "the last step is not the new room";
        }
        A = B;
    }
    // The last room's step that ends the game may still show it once more.
    PresentedFrame extra;
    if (reader.Next(&extra))
    {
        EXPECT_EQ(extra.rgba, A.rgba) << "a frame after the last room's";
    }
    EXPECT_FALSE(reader.Next(&extra)) << "more frames than expected";
}
} // namespace

// Each kind once at least, over rooms of the window's size, of another size
// on both sides (stretched over the window), of either on either side, and
// with keep-aspect bars (an 800 x 600 surface in a 1000 x 600 window); with
// llvmpipe's linear rasteriser on and off.
class TransitionFrames : public ::testing::TestWithParam<int>
{
};

TEST_P(TransitionFrames, EveryFrameOfEveryKindCoversTheWindow)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const Case& c = kCases[GetParam()];
    for (const bool linear : {true, false})
    {
        SCOPED_TRACE(std::string(c.name) + (linear ? "" : ", linear rasteriser off"));
        ExpectTransitions(c, linear ? Environment{} : Environment{{"LP_PERF", "no_rast_linear"}}, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, TransitionFrames, ::testing::Range(0, (int)std::size(kCases)));

// The same in a real X window: the stretched rooms and the bars.
TEST(TransitionFramesInX, EveryFrameCoversTheWindow)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const Case* c : {&kCases[1], &kCases[3]})
    {
        SCOPED_TRACE(c->name);
        ExpectTransitions(*c, {}, true);
    }
}

// Whatever states the game's drawing leaves set, every frame of every kind
// shows the two rooms' pictures as the effect places them (the rooms' own
// frames, drawn after the game sets its states back, are the reference).
class TransitionOverLeftStates : public ::testing::TestWithParam<int>
{
};

TEST_P(TransitionOverLeftStates, EveryFrameShowsTheRooms)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const Case& c = kLeftSet[GetParam()];
    SCOPED_TRACE(c.name);
    ExpectTransitions(c, {}, false);
}

INSTANTIATE_TEST_SUITE_P(States, TransitionOverLeftStates, ::testing::Range(0, (int)std::size(kLeftSet)));

// The matrices a game's last frame left are the ones matrix_get gives in the
// new room's first events and its first step, whether or not a transition
// was drawn between them, for every kind: the effect sets up its own for its
// captures and frames and puts the game's back. The window is 800 x 600 and
// the GUI layer 400 x 300, so the view the last frame's GUI pass leaves
// (scale 2) differs from a flat view of the window or of the rooms (400 x
// 300). The dump adds 0 to read a zero of either sign alike.
TEST(TransitionMatrices, TheGameReadsBackWhatItSet)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const auto play = [](int kind) {
        ObjectSource o{"obj", true, false, true, 0, -1, {}};
        const std::string dump = "for (t = 0; t < 3; t += 1) { s = string(t) + \":\"; mm = matrix_get(t);"
                                 "  for (e = 0; e < 16; e += 1) s += \" \" + string_format(mm[e] + 0, 1, 6);"
                                 "  show_debug_message(s); }";
        o.events = {
            {kCreate, 0, "m = 0; display_set_gui_size(400, 300);"},
            {kOther, kRoomStart, "if (room == room1) { show_debug_message(\"start\"); " + dump + " }"},
            {kStep, 0,
             "if (room == room1) { show_debug_message(\"step\"); " + dump +
                 " game_end(); } m += 1; if (m == 3) { transition_kind = " + std::to_string(kind) +
                 "; transition_steps = 4; room_goto(room1); }"},
            {kDraw, 0,
             "draw_rectangle(0, 0, 10, 10, false); d3d_set_projection_ortho(5, 5, 40, 30, 30);"
             "d3d_transform_set_translation(13, 7, 0);"},
        };
        GameSource game = OneRoomGame({o}, 9999);
        game.rooms[0].width = 400;
        game.rooms[0].height = 300;
        RoomSource r1 = game.rooms[0];
        r1.name = "room1";
        r1.instances.clear();
        game.rooms.push_back(r1);
        game.windowWidth = 800;
        game.windowHeight = 600;
        RunOptions opt;
        opt.environment["SDL_VIDEODRIVER"] = "offscreen";
        opt.environment["ZK_DEVICE"] = "gl";
        opt.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        const RunResult r = RunGame(BuildGameOrFail(game), opt);
        ExpectCleanExit(r);
        return r.output;
    };
    const std::string plain = play(0);
    // The GUI pass's view (scale 2, the window's centre at the plane's) and
    // the world matrix set in the draw event.
    ASSERT_NE(plain.find("step\n0:"), std::string::npos) << plain;
    EXPECT_NE(plain.find("0: 2.000000 0.000000 0.000000 0.000000 0.000000 2.000000 0.000000 0.000000 0.000000 "
                         "0.000000 1.000000 0.000000 -400.000000 -300.000000 16000.000000 1.000000"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("2: 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 "
                         "0.000000 1.000000 0.000000 13.000000 7.000000 0.000000 1.000000"),
              std::string::npos)
        << plain;
    for (int kind = 1; kind <= 21; ++kind)
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        EXPECT_EQ(play(kind), plain);
    }
}
