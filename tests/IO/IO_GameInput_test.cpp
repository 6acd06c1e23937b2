// Input through the real runner: a recorded input file played back drives the
// key-press and mouse events of the step, and recording writes one frame a step.
#include "IO/IO_Input.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{

GameSource OneObject(std::vector<EventSource> events)
{
    GameSource g;
    g.objects.push_back({"obj_input", false, false, true, 0, -1, std::move(events)});
    g.rooms.push_back({"room0", 60, 640, 480, false, "", {{0, 0, 0, "", 0}}});
    return g;
}

} // namespace

TEST(GameInput, PlayedBackFramesDriveKeyAndMouseEvents)
{
    enum
    {
        MOUSE = 6,
        KEYPRESS = 9,
        KEYRELEASE = 10,
    };
    // Frame 1: nothing; frame 2: W pressed and held, left button pressed;
    // frame 3: W released.
    std::vector<uint8_t> frames(3 * IO_RECORD_FRAME_SIZE, 0);
    uint8_t* f2 = frames.data() + IO_RECORD_FRAME_SIZE;
    f2[2060 + 'W'] = 1; // held
    f2[2572 + 'W'] = 1; // pressed
    f2[2908] = 1;       // device 0, left button down
    f2[2968] = 1;       // and pressed
    uint8_t* f3 = frames.data() + 2 * IO_RECORD_FRAME_SIZE;
    f3[2316 + 'W'] = 1; // released

    GameSource g = OneObject({{KEYPRESS, 'W', "show_debug_message(\"press W\");"},
                              {MOUSE, 53, "show_debug_message(\"global left pressed\");"},
                              {KEYRELEASE, 'W', "show_debug_message(\"release W\"); game_end();"}});
    TempDir dir;
    ASSERT_TRUE(dir.Write("input.rec", frames));
    RunOptions options;
    options.extraArgs = {"-playback", dir.Path() + "/input.rec"};
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "press W\nglobal left pressed\nrelease W\n");
}

TEST(GameInput, RecordingWritesOneFramePerStep)
{
    GameSource g = OneObject({{0, 0, "alarm[0] = 3;"}, {2, 0, "game_end();"}});
    TempDir dir;
    RunOptions options;
    options.extraArgs = {"-record", dir.Path() + "/out.rec"};
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), options);
    ExpectCleanExit(r);
    EXPECT_EQ(dir.Read("out.rec").size(), 3u * IO_RECORD_FRAME_SIZE);
}
