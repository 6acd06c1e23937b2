// Whole games drawn by the real runner on the offscreen GL driver: each game
// saves a snapshot of a frame, which is compared with a golden image.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    STEP = 3,
    DRAW = 8,
};
constexpr int kDrawEnd = 73, kPostDraw = 77;

const char* kSnapshotAtStep3 = "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }";

ObjectSource Controller(std::vector<EventSource> events)
{
    events.push_back({CREATE, 0, "n = 0;"});
    events.push_back({STEP, 0, kSnapshotAtStep3});
    return ObjectSource{"obj_controller", false, false, true, 0, -1, events};
}
} // namespace

// Two views side by side: each clears to the room colour of its own, and a
// shape straddling the split shows its halves in both.
TEST(RoomDrawGame, TwoViewsInSplitScreenWithTheirOwnBackgroundColours)
{
    GameSource game = OneRoomGame(
        {Controller({
            {DRAW, 0, "draw_set_colour(65280); draw_rectangle(52, 20, 75, 43, false);"
                      "draw_set_colour(16777215); draw_circle(20, 32, 8, false);"},
            {DRAW, kDrawEnd, "if (view_current == 0) background_colour = 16711680;"},
            {DRAW, kPostDraw, "background_colour = 255;"},
        })},
        30,
        "background_colour = 255; background_showcolour = true; view_enabled = true;"
        "view_visible[0] = true; view_xview[0] = 0; view_wview[0] = 64; view_hview[0] = 64;"
        "view_xport[0] = 0; view_wport[0] = 64; view_hport[0] = 64;"
        "view_visible[1] = true; view_xview[1] = 40; view_wview[1] = 64; view_hview[1] = 64;"
        "view_xport[1] = 64; view_wport[1] = 64; view_hport[1] = 64;");
    game.rooms[0].width = 128;
    game.rooms[0].height = 64;
    Golden_ExpectGameShot(game, "room_split_views", 128, 64);
}

namespace
{
// An object whose draw events append their names to the global log and whose
// step event prints the log of the frame before and ends the game.
GameSource EventOrderGame(const std::string& roomCode)
{
    auto log = [](const char* name) { return std::string("global.log += \"") + name + " \";"; };
    ObjectSource o{"obj_log",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "global.log = \"\"; n = 0;"},
                    {STEP, 0,
                     "n += 1; if (n == 3) { show_debug_message(global.log); game_end(); } global.log = \"\";"},
                    {DRAW, 76, log("pre")},
                    {DRAW, 72, log("begin")},
                    {DRAW, 0, log("draw")},
                    {DRAW, 73, log("end")},
                    {DRAW, 77, log("post")},
                    {DRAW, 74, log("guibegin")},
                    {DRAW, 64, log("gui")},
                    {DRAW, 75, log("guiend")}}};
    return OneRoomGame({o}, 30, roomCode);
}
} // namespace

// The draw events run in their fixed order once per frame, the room's part
// once per visible view; with views on but none visible only the window's
// events run.
TEST(RoomDrawGame, DrawEventsRunInTheirOrderOncePerView)
{
    struct Case
    {
        const char* roomCode;
        const char* log;
    } cases[] = {
        {"", "pre begin draw end post guibegin gui guiend"},
        {"view_enabled = true; view_visible[0] = true; view_visible[2] = true;",
         "pre begin draw end begin draw end post guibegin gui guiend"},
        {"view_enabled = true;", "pre post guibegin gui guiend"},
        // Views and ports of no extent show nothing and divide by nothing.
        {"view_enabled = true; view_visible[0] = true; view_wview[0] = 0;"
         "view_visible[1] = true; view_hport[1] = 0;",
         "pre post guibegin gui guiend"},
    };
    for (const Case& c : cases)
    {
        RunResult r = RunGame(BuildGameOrFail(EventOrderGame(c.roomCode)));
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find(std::string(c.log) + " \n"), std::string::npos) << c.roomCode << "\n" << r.output;
    }
}
