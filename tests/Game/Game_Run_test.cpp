// Whole games on the real runner: the frame loop, the step's passes, room and
// game transitions, saved games and the demo.
#include "support/Support_Frames.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <set>
#include <SDL.h>
#include "support/Support_Golden.h"
#include "support/Support_EventKinds.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& l : lines)
    {
        size_t p = text.find(l, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: [" << l << "]\n--- text:\n" << text;
        at = p + l.size();
    }
}
} // namespace

TEST(GameRun, CreateEventPrintsAndEndsTheGame)
{
    RunResult r =
        RunGame(BuildGameOrFail(OneRoomGame({{"obj_hello",
                                false,
                                false,
                                true,
                                0,
                                -1,
                                {{CREATE, 0, "show_debug_message(\"Hello from create\"); game_end();"}}}})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "Hello from create\n");
    ExpectInOrder(r.console, {"Run_Start\n", "StartGame()\n", "StartGame() - DONE\n",
                              "**********************************.\n", "Entering main loop.\n",
                              "**********************************.\n"});
}

TEST(GameRun, SixtyStepsAtSpeedThirtyTakeTwoSeconds)
{
    ObjectSource counter{"obj_counter",
                         false,
                         false,
                         true,
                         0,
                         -1,
                         {{CREATE, 0, "n = 0; alarm[0] = 1;"},
                          {ALARM, 0, "n += 1; alarm[0] = 1;"},
                          {STEP, 0, "if (n == 60) { show_debug_message(n); game_end(); }"}}};
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({counter})));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "60\n");
    // Sixty frames of 1/30 s each: the frames wait for the room speed.
    EXPECT_GE(seconds, 1.9);
}

TEST(GameRun, EventOrderOfAStepAndARoomChange)
{
    // Begin step, alarm, step and end step of one step, then the room change
    // with room end, the second room's create, room start, and the game end.
    ObjectSource a{"obj_a",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "show_debug_message(\"create a\"); alarm[0] = 1;"},
                    {STEP, 1, "show_debug_message(\"begin step\");"},
                    {ALARM, 0, "show_debug_message(\"alarm\");"},
                    {STEP, 0, "show_debug_message(\"step\");"},
                    {STEP, 2, "show_debug_message(\"end step\"); room_goto(1);"},
                    {OTHER, 4, "show_debug_message(\"room start a\");"},
                    {OTHER, 5, "show_debug_message(\"room end a\");"},
                    {OTHER, 2, "show_debug_message(\"game start\");"}}};
    ObjectSource b{"obj_b",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "show_debug_message(\"create b\");"},
                    {OTHER, 4, "show_debug_message(\"room start b\"); game_end();"},
                    {OTHER, 3, "show_debug_message(\"game end b\");"}}};
    GameSource g;
    g.objects = {a, b};
    g.rooms.push_back(
        {"first", 30, 640, 480, false, "show_debug_message(\"room code\");", {{0, 0, 0, "", 0}}});
    g.rooms.push_back(
        {"second", 30, 640, 480, false, "", {{1, 0, 0, "show_debug_message(\"instance code b\");", 0}}});
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "create a\ngame start\nroom code\nroom start a\n"
                        "begin step\nalarm\nstep\nend step\n"
                        "room end a\ncreate b\ninstance code b\nroom start b\ngame end b\n");
}

TEST(GameRun, PersistentInstanceAndPersistentRoom)
{
    // A persistent counter travels with the player; the persistent first room
    // keeps its instance and runs no create event or creation code again.
    ObjectSource traveller{"obj_traveller",
                           true,
                           false,
                           true,
                           0,
                           -1,
                           {{CREATE, 0, "visits = 0; show_debug_message(\"traveller created\");"},
                            {OTHER, 4, "visits += 1; show_debug_message(visits); alarm[0] = 1;"},
                            {ALARM, 0,
                             "if (visits == 1) room_goto(1); else if (visits == 2) room_goto(0); "
                             "else game_end();"}}};
    ObjectSource keeper{
        "obj_keeper",
        false,
        false,
        true,
        0,
        -1,
        {{CREATE, 0, "show_debug_message(\"keeper created\"); left = 0;"},
         {OTHER, 5, "left += 1; show_debug_message(\"keeper left\"); show_debug_message(left);"}}};
    GameSource g;
    g.objects = {traveller, keeper};
    g.rooms.push_back({"home",
                       30,
                       640,
                       480,
                       true,
                       "show_debug_message(\"home code\");",
                       {{0, 0, 0, "", 0}, {1, 0, 0, "", 0}}});
    g.rooms.push_back({"away", 30, 640, 480, false, "", {}});
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "traveller created\nkeeper created\nhome code\n1\n"
                        "keeper left\n1\n2\n3\n"
                        "keeper left\n2\n");
}

TEST(GameRun, SaveChangeLoadAndATruncatedSaveIsRefused)
{
    ObjectSource o{"obj_saver",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0,
                     "x = 5; global.g = 7; alarm[0] = 2; game_save(\"slot.sav\");"
                     "x = 1; global.g = 0; game_load(\"cut.sav\");"},
                    {ALARM, 0, "show_debug_message(x); show_debug_message(global.g); game_end();"}}};
    std::vector<uint8_t> file = BuildGameOrFail(OneRoomGame({o}));
    TempDir dir;
    RunResult first = RunGameIn(dir, file);
    ExpectCleanExit(first);
    EXPECT_EQ(first.output, "1\n0\n"); // nothing to load yet
    std::string saved = dir.Read("home/data/TestGame/slot.sav");
    ASSERT_GT(saved.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(saved[0]) | static_cast<unsigned char>(saved[1]) << 8, 851);

    for (size_t cut : {size_t(3), saved.size() / 2, saved.size() - 1})
    {
        dir.Write("home/data/TestGame/cut.sav", saved.substr(0, cut));
        std::filesystem::remove(dir.Path() + "/out.txt"); // the output file is appended to
        RunResult r = RunGameIn(dir, file);
        ExpectCleanExit(r);
        // The refusal is told on the debug console; the release console stays the game's own.
        EXPECT_EQ(r.output, "1\n0\n") << cut;
        EXPECT_NE(r.console.find("Game load failed: the saved game is damaged\n"), std::string::npos) << cut;
    }
    dir.Write("home/data/TestGame/cut.sav", saved);
    std::filesystem::remove(dir.Path() + "/out.txt");
    RunResult whole = RunGameIn(dir, file);
    ExpectCleanExit(whole);
    EXPECT_EQ(whole.output, "5\n7\n");
}

// An array nested far deeper than any reader used to take (a[0] = a, round after
// round) comes back whole from a saved game and from a ds list's string form.
TEST(GameRun, DeeplyNestedArraysComeBackFromSavesAndListTexts)
{
    const std::string walk = "n = 0; while (is_array(v)) { v = v[0]; n += 1; }"
                             "show_debug_message(string(n) + ' ' + string(v));";
    ObjectSource o{"obj_saver",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0,
                     "var a, i; a[0] = 'end'; for (i = 1; i < 3000; i += 1) a[0] = a; global.deep = a;"
                     "l = ds_list_create(); ds_list_add(l, a); t = ds_list_write(l);"
                     "back = ds_list_create(); ds_list_read(back, t); v = ds_list_find_value(back, 0);" +
                         walk +
                         "alarm[0] = 2; game_save('deep.sav'); global.deep = 0; game_load('deep.sav');"},
                    {ALARM, 0, "v = global.deep;" + walk + "game_end();"}}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "3000 end\n3000 end\n");
}

// Arrays of more rows than one index reaches (a[40000, 0]) and sparse ones
// (a[2000000000]: 62,501 rows, all but two empty) come back from a saved game, as an
// instance and as a global variable, and from every ds string form that carries
// values, together with the value stored after them.
TEST(GameRun, WideAndSparseArraysComeBackFromSavesAndEveryStringForm)
{
    GameSource g = OneRoomGame(
        {{"obj_saver",
          false,
          false,
          true,
          0,
          -1,
          {{CREATE, 0,
            "var w, s; w[40000, 0] = 7; s[2000000000] = 1; s[5] = 'x';"
            "wide = w; global.sparse = s;"
            // Each form: the two arrays and a string after them, written and read into a new one.
            "l = ds_list_create(); ds_list_add(l, w, s, 'end');"
            "m = ds_list_create(); ds_list_read(m, ds_list_write(l));"
            "a = ds_list_find_value(m, 0); b = ds_list_find_value(m, 1);"
            "show_arrays('list', a, b, ds_list_find_value(m, 2));"
            "g = ds_grid_create(3, 1); ds_grid_set(g, 0, 0, w); ds_grid_set(g, 1, 0, s);"
            "ds_grid_set(g, 2, 0, 'end'); h = ds_grid_create(1, 1); ds_grid_read(h, ds_grid_write(g));"
            "show_arrays('grid', ds_grid_get(h, 0, 0), ds_grid_get(h, 1, 0), ds_grid_get(h, 2, 0));"
            "k = ds_stack_create(); ds_stack_push(k, 'end', s, w);"
            "j = ds_stack_create(); ds_stack_read(j, ds_stack_write(k));"
            "a = ds_stack_pop(j); b = ds_stack_pop(j); show_arrays('stack', a, b, ds_stack_pop(j));"
            "q = ds_queue_create(); ds_queue_enqueue(q, w, s, 'end');"
            "r = ds_queue_create(); ds_queue_read(r, ds_queue_write(q));"
            "a = ds_queue_dequeue(r); b = ds_queue_dequeue(r);"
            "show_arrays('queue', a, b, ds_queue_dequeue(r));"
            "p = ds_priority_create(); ds_priority_add(p, w, 3); ds_priority_add(p, s, 2);"
            "ds_priority_add(p, 'end', 1); o = ds_priority_create(); ds_priority_read(o, "
            "ds_priority_write(p));"
            "a = ds_priority_delete_max(o); b = ds_priority_delete_max(o);"
            "show_arrays('priority', a, b, ds_priority_delete_max(o));"
            "a = 0; b = 0; alarm[0] = 2;"
            "game_save('wide.sav'); wide = 0; global.sparse = 0; game_load('wide.sav');"},
           {ALARM, 0, "show_arrays('save', wide, global.sparse, 'end'); game_end();"}}}});
    g.scripts = {
        {"show_arrays",
         "var w, s; w = argument1; s = argument2;"
         "show_debug_message(argument0 + ' ' + string(array_height_2d(w)) + ' ' + string(w[40000, 0]) +"
         " ' ' + string(array_height_2d(s)) + ' ' + string(s[2000000000]) + ' ' + s[5] + ' ' + argument3);"}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    std::string expected;
    for (const char* form : {"list", "grid", "stack", "queue", "priority", "save"})
        expected += std::string(form) + " 40001 7 62501 1 x end\n";
    EXPECT_EQ(r.output, expected);
}

TEST(GameRun, AlarmsCountDownOnlyWhereTheObjectHasTheAlarm)
{
    // Alarm 0 holds 0 when the pass runs: it does not fire and becomes -1.
    // The object has no alarm-3 handler: alarm 3 keeps its value.
    ObjectSource o{"obj_alarms",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "alarm[3] = 5; alarm[0] = 0; n = 0;"},
                    {ALARM, 0, "show_debug_message(\"alarm 0 fired\");"},
                    {STEP, 0,
                     "n += 1; if (n == 3) { show_debug_message(alarm[3]); show_debug_message(alarm[0]); "
                     "game_end(); }"}}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "5\n-1\n");
}

TEST(GameRun, ARestartEndsTheGameAndStartsItAgain)
{
    // Globals keep their values over a restart; instances and rooms start afresh.
    ObjectSource o{"obj_restart",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "show_debug_message(\"create\");"},
                    {OTHER, 2,
                     "global.runs += 1; show_debug_message(global.runs); "
                     "if (global.runs < 3) alarm[0] = 1; else game_end();"},
                    {ALARM, 0, "game_restart();"},
                    {OTHER, 3, "show_debug_message(\"game end\");"}}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "create\n1\ngame end\ncreate\n2\ngame end\ncreate\n3\ngame end\n");
}

// The demo plays a short while headless and saves one of its frames: the sky
// at the top, the ground at the bottom, and sprites in between; every frame
// it presents shows its overlay (a white-framed panel with a green bar).
TEST(GameRun, TheDemoPlaysAndDrawsItsScene)
{
    std::string path = std::string(ZK_BINARY_DIR) + "/demo/data.win";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TempDir dir;
    RunOptions o;
    o.environment = {{"ZK_DEMO_STEPS", "100"}, {"ZK_DEMO_SNAPSHOT", "frame.png"}};
    const bool drawn = SDL_VideoInit("offscreen") == 0;
    if (drawn)
    {
        SDL_VideoQuit();
        o.environment["SDL_VIDEODRIVER"] = "offscreen";
        o.environment["ZK_DEVICE"] = "gl";
        // The GL driver keeps a few blocks of its compiled shaders for the life
        // of the process, which the leak checker cannot tell from ours.
        o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        o = WithPresentedFrames(o, dir.Path() + "/frames.bin");
    }
    RunResult r = RunGameIn(dir, file, o);
    ExpectCleanExit(r);
    ExpectInOrder(r.output, {"Zentravik demo\n", "Demo finished\n"});
    if (!drawn) GTEST_SKIP() << "no offscreen video driver: the frame is not checked";
    PresentedFrameReader reader(dir.Path() + "/frames.bin");
    int presented = 0;
    for (PresentedFrame f; reader.Next(&f);)
    {
        SCOPED_TRACE("frame " + std::to_string(presented++));
        ASSERT_EQ(f.width, 640);
        const uint32_t frame = f.Rgb(8, 24), bar = f.Rgb(30, 24);
        EXPECT_GE(frame & 0xF0F0F0, 0xF0F0F0u) << std::hex << frame; // the panel's white frame
        EXPECT_GT(bar >> 8 & 255, 0x80u) << std::hex << bar;         // the bar is green
        EXPECT_LT(bar >> 16 & 255, 0x40u) << std::hex << bar;
        if (HasFailure()) break;
    }
    EXPECT_GE(presented, 90);
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(Golden_ReadPng(dir.Path() + "/home/data/ZentravikDemo/frame.png", &w, &h, &px));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    auto at = [&](int x, int y) { return &px[((size_t)y * w + x) * 4]; };
    EXPECT_GT(at(4, 4)[0], at(4, 4)[2]);         // the sky is blue (blue above red)
    EXPECT_GT(at(4, 470)[2], at(4, 470)[0]);     // the ground is brown (red above blue)
    std::set<uint32_t> colours;
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < w; x += 2)
            colours.insert((uint32_t)at(x, y)[0] << 16 | at(x, y)[1] << 8 | at(x, y)[2]);
    EXPECT_GT(colours.size(), 300u); // a gradient and shaded sprites, not a flat fill
}
