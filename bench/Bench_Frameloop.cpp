// The frame loop as a player sees it: the real runner, headless on the
// offscreen GL driver, plays a room of N instances that each draw a 32 x 32
// sprite and move a little every step. Each run is timed twice, for a short
// and a long number of frames, so that start-up and shut-down cancel out;
// the reported time is per frame; at N = 0 it is the fixed cost of a frame.
// bench/compare_love.sh runs the same scene in the other framework and prints
// the ratio.
#include "Bench_RunnerGame.h"
#include "Platform/Platform_Console.h"
#include "support/GameFileSprites.h"
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>

#include <sys/resource.h>

using namespace zktest;

namespace
{
zkbench::QuietConsole g_quiet;

GameSource Scene(int count, int frames)
{
    GameSource game;
    game.name = "FrameLoopBench";
    zkbench::AddBallSprite(game);
    ObjectSource mover{"obj_ball", false, false, true, 0, -1, {}};
    mover.sprite = 0;
    mover.events.push_back({3, 0,
                            "if (x < 0 || x > 608) hspeed = -hspeed;"
                            "if (y < 0 || y > 448) vspeed = -vspeed;"});
    ObjectSource controller{"obj_controller", false, false, true, 0, -1, {}};
    controller.events.push_back(
        {0, 0,
         "var ix, iy, b; frames = 0; seed = 12345;"
         "repeat (" + std::to_string(count) + ") {"
         "  seed = (seed * 1103515245 + 12345) mod 2147483648; ix = seed mod 608;"
         "  seed = (seed * 1103515245 + 12345) mod 2147483648; iy = seed mod 448;"
         "  b = instance_create(ix, iy, obj_ball);"
         "  seed = (seed * 1103515245 + 12345) mod 2147483648; b.hspeed = (seed mod 5) - 2;"
         "  seed = (seed * 1103515245 + 12345) mod 2147483648; b.vspeed = (seed mod 5) - 2;"
         "}"});
    controller.events.push_back({3, 0, "frames += 1; if (frames >= " + std::to_string(frames) + ") game_end();"});
    game.objects = {mover, controller};
    RoomSource room;
    room.name = "rm_bench";
    room.speed = 9999;
    room.instances.push_back({1, 0, 0});
    game.rooms = {room};
    return game;
}

// The processor time (user and system, every thread) of the children
// waited for so far, in seconds.
double ChildProcessorSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec) / 1e6;
}

// The wall-clock seconds of one run of the runner; *processor gets its
// processor time when given.
double RunSeconds(const std::vector<uint8_t>& file, bool* ok, bool offscreen = true,
                  double* processor = nullptr)
{
    TempDir dir;
    RunOptions o;
    if (offscreen) o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    o.timeoutSeconds = 600;
    const double cpuBefore = ChildProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunGameIn(dir, file, o);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (processor) *processor = ChildProcessorSeconds() - cpuBefore;
    if (r.exitCode != 0) *ok = false;
    return took.count();
}

void BM_FrameLoop(benchmark::State& state)
{
    DebugConsole = &g_quiet;
    const int count = (int)state.range(0);
    constexpr int kShort = 20, kLong = 220;
    std::vector<uint8_t> shortRun, longRun;
    std::string error;
    if (!BuildGame(Scene(count, kShort), &shortRun, &error) || !BuildGame(Scene(count, kLong), &longRun, &error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    // ZK_FRAMELOOP_KEEP=dir keeps the two game files, for profiling the runner on them directly, and
    // ZK_FRAMELOOP_FRAMES=F one more that plays F frames.
    if (const char* keep = std::getenv("ZK_FRAMELOOP_KEEP"))
    {
        std::vector<std::pair<int, std::vector<uint8_t>>> kept{{kShort, shortRun}, {kLong, longRun}};
        if (const char* more = std::getenv("ZK_FRAMELOOP_FRAMES"); more && std::atoi(more) > 0)
        {
            kept.push_back({std::atoi(more), {}});
            if (!BuildGame(Scene(count, kept.back().first), &kept.back().second, &error)) kept.pop_back();
        }
        for (const auto& [frames, bytes] : kept)
            if (FILE* f = std::fopen((std::string(keep) + "/frameloop_" + std::to_string(count) + "_" +
                                      std::to_string(frames) + ".win").c_str(), "wb"))
            {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
    }
    for (auto _ : state)
    {
        bool ok = true;
        double cpuLong = 0, cpuShort = 0;
        const double perFrame =
            (RunSeconds(longRun, &ok, true, &cpuLong) - RunSeconds(shortRun, &ok, true, &cpuShort)) /
            (kLong - kShort);
        if (!ok)
        {
            state.SkipWithError("the runner failed");
            return;
        }
        state.SetIterationTime(perFrame > 0 ? perFrame : 1e-9);
        state.counters["cpu_ms_per_frame"] = (cpuLong - cpuShort) * 1000.0 / (kLong - kShort);
        state.counters["ms_per_frame"] = perFrame * 1000.0;
    }
}
// Start-up: from starting the runner to its exit after its first frame is
// drawn and shown (the game ends in the step after it), a room with one
// instance and one sprite, on the dummy video driver (0) and on the offscreen
// GL driver (1); the fastest of five runs. bench/compare_startup.sh times the
// same game file, and one that draws 1,000 sprites in that frame (both written
// by ZK_FRAMELOOP_KEEP), beside the other framework's start-up.
void BM_StartUp(benchmark::State& state)
{
    DebugConsole = &g_quiet;
    const bool offscreen = state.range(0) != 0;
    std::vector<uint8_t> game;
    std::string error;
    if (!BuildGame(Scene(0, 2), &game, &error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    if (const char* keep = std::getenv("ZK_FRAMELOOP_KEEP"))
    {
        std::vector<uint8_t> sprites;
        if (!BuildGame(Scene(1000, 2), &sprites, &error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const auto& [name, bytes] : {std::pair{"/startup.win", &game}, std::pair{"/startup_1000.win", &sprites}})
            if (FILE* f = std::fopen((std::string(keep) + name).c_str(), "wb"))
            {
                std::fwrite(bytes->data(), 1, bytes->size(), f);
                std::fclose(f);
            }
    }
    for (auto _ : state)
    {
        bool ok = true;
        double best = 1e9;
        for (int i = 0; i < 5; ++i) best = std::min(best, RunSeconds(game, &ok, offscreen));
        if (!ok)
        {
            state.SkipWithError("the runner failed");
            return;
        }
        state.SetIterationTime(best);
        state.counters["ms"] = best * 1000.0;
    }
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FrameLoop)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
