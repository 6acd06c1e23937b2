// Memory and work over time as a player's long session sees them: the real
// runner plays a generated game headless on the offscreen GL driver, at the
// rooms' speed (60 steps a second unless --speed), for a given time, while
// this program samples the process every few seconds: resident and anonymous
// memory, open descriptors and threads, the anonymous memory of its mappings
// by kind (/proc/PID/smaps: the main heap, other anonymous mappings, files)
// and the C heap's own account (malloc_info, written by a library preloaded
// into the runner: the main heap's size, its free bytes and those in free
// pieces of 256 KB and more, and the blocks mapped on their own). It reports
// each one's growth per hour after a warm-up, as the slope of a least-squares
// line through the samples, as the difference between the first and the last
// sample, and as the slopes of the middle and the last third of the time
// after the warm-up (a growth that levels off has a flatter last third).
//
// The game does, every frame or every few frames, what long-running games do:
// instances made and destroyed, rooms changed, surfaces made, drawn and freed
// (small ones every frame, one of 1024 x 1024 every few frames), sprites and
// fonts added and deleted (two font files a frame in a family of their own,
// twenty at once every few frames in another, played alone only),
// particle systems made and destroyed, physics bodies made and destroyed,
// sounds played, data structures made and destroyed, files and saves
// written. "--family NAME" plays one of these alone, many times a frame, to
// tell which grows. The game times each family's code every frame (and the
// frame's whole work, from fps_real) after the warm-up; the program gives the
// median and the 95th percentile of each beside the growth, the frames played
// a second, and for the families that add resources to slot tables (sprites,
// fonts) the growth per resource added.
//
//   zk_bench_soak [--family mixed|instances|rooms|surfaces|bigsurfaces|sprites|fonts|
//                           twofonts|fontburst|particles|physics|sounds|structures|saves]
//                 [--seconds 600] [--warmup 120] [--interval 5] [--speed 60] [--runner PATH]
//                 [--keep FILE] [--samples]
//
// --keep writes the game file (it ends by itself after --seconds), to run the
// runner on it under a heap profiler; --samples prints every sample.
#include "Bench_RunnerGame.h"
#include "Bench_SoakSamples.h"
#include "Platform/Platform_Console.h"
#include "support/GameFileSprites.h"
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"
#include "support/Support_Sound.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zktest;
using namespace zkbench;

namespace
{
QuietConsole g_quiet;

enum
{
    CREATE = 0,
    ALARM = 2,
    STEP = 3,
    DRAW = 8,
};

// What one family does: step code and draw code, light in the mixed game,
// heavy when the family plays alone; and how many resources it adds to a
// slot table a frame (light, alone), for the families that do.
struct Family
{
    const char* name;
    std::string (*step)(bool alone);
    std::string (*draw)(bool alone);
    double adds[2] = {0, 0};
};

std::string Times(bool alone, int light, int heavy, const std::string& body)
{
    return "repeat (" + std::to_string(alone ? heavy : light) + ") { " + body + " }";
}
std::string Every(bool alone, int light, int heavy, const std::string& body)
{
    return "if (frames mod " + std::to_string(alone ? heavy : light) + " == 0) { " + body + " }";
}
std::string None(bool)
{
    return "";
}

const Family kFamilies[] = {
    {"instances",
     [](bool alone) { return Times(alone, 5, 40, "instance_create(random(600), random(440), obj_dot);"); },
     None},
    {"rooms",
     [](bool alone) { return Every(alone, 300, 20, "if (room == 0) room_goto(1); else room_goto(0);"); },
     None},
    {"surfaces", None,
     [](bool alone)
     {
         return Times(alone, 1, 20,
                      "s = surface_create(48 + frames mod 32, 48); surface_set_target(s); draw_clear(255);"
                      "draw_circle(24, 24, 12, false); surface_reset_target(); draw_surface(s, 300, 40);"
                      "surface_free(s);");
     }},
    // A large surface made, drawn on, drawn and freed every few frames (a
    // screen effect, a snapshot).
    {"bigsurfaces", None,
     [](bool alone)
     {
         return Every(alone, 16, 4,
                      "s = surface_create(1024, 1024); surface_set_target(s); draw_clear_alpha(0, 0);"
                      "draw_circle(512, 512, 100, false); surface_reset_target();"
                      "draw_surface_ext(s, 320, 0, 0.25, 0.25, 0, 16777215, 1); surface_free(s);");
     }},
    {"sprites",
     None,
     [](bool alone)
     {
         return Times(alone, 1, 20,
                      "sp = sprite_add(\"ball.png\", 1, false, false, 0, 0); draw_sprite(sp, 0, 40, 40);"
                      "sprite_delete(sp);") +
                Every(alone, 10, 1,
                      "s = surface_create(32, 32); surface_set_target(s); draw_clear(65280); "
                      "surface_reset_target();"
                      "sp = sprite_create_from_surface(s, 0, 0, 32, 32, false, false, 0, 0);"
                      "draw_sprite(sp, 0, 80, 40); sprite_delete(sp); surface_free(s);");
     },
     {1.1, 21}},
    {"fonts",
     None,
     [](bool alone)
     {
         // Loading a face takes milliseconds: one a frame when alone.
         return Every(alone, 10, 1,
                      "f = font_add(\"DejaVuSans.ttf\", 12, false, false, 32, 127); draw_set_font(f);"
                      "draw_text(10, 10, \"frame \" + string(frames)); draw_set_font(-1); font_delete(f);") +
                Times(alone, 1, 20, "f = font_add_sprite(spr_ball, 48, true, 1); font_delete(f);");
     },
     {1.1, 21}},
    // Two font files added, drawn with and deleted in one step: the second
    // finds the first one's glyph page just released.
    {"twofonts",
     None,
     [](bool alone)
     {
         return Every(
             alone, 30, 1,
             "repeat (2) { f = font_add(\"DejaVuSans.ttf\", 12, false, false, 32, 127); draw_set_font(f);"
             "draw_text(10, 30, \"frame \" + string(frames)); draw_set_font(-1); font_delete(f); }");
     },
     {2.0 / 30, 2}},
    // Twenty font files added at once, each drawn with, then all deleted (a
    // game loading its fonts for a screen), every 8 frames; played alone only.
    {"fontburst",
     None,
     [](bool alone)
     {
         return std::string(!alone ? ""
                                   : "if (frames mod 8 == 1) { for (j = 0; j < 20; j += 1) {"
                                     " fb[j] = font_add(\"DejaVuSans.ttf\", 12, false, false, 32, 127);"
                                     " draw_set_font(fb[j]); draw_text(10, 50, \"burst \" + string(j)); }"
                                     " draw_set_font(-1); for (j = 0; j < 20; j += 1) font_delete(fb[j]); }");
     },
     {0, 20.0 / 8}},
    {"particles",
     [](bool alone)
     {
         return Every(alone, 120, 10,
                      "if (ps >= 0) { part_type_destroy(pt); part_system_destroy(ps); }"
                      "ps = part_system_create(); pt = part_type_create(); part_type_shape(pt, 0);"
                      "part_type_life(pt, 20, 60); part_type_speed(pt, 1, 3, 0, 0);"
                      "part_type_direction(pt, 0, 359, 0, 0); part_type_size(pt, 0.1, 0.3, 0, 0);"
                      "em = part_emitter_create(ps); part_emitter_region(ps, em, 200, 300, 200, 300, 0, 0);"
                      "part_emitter_stream(ps, em, pt, 4);") +
                "if (ps >= 0) part_particles_create(ps, 320, 240, pt, " + std::string(alone ? "40" : "5") +
                ");";
     },
     None},
    // Bodies fall in the second room, which has a physics world (the first
    // has none, so that games can be saved there).
    {"physics",
     [](bool alone)
     {
         return std::string(alone ? "if (room == 0) room_goto(1);" : "") + "if (room == 1) { " +
                Times(alone, 1, 10, "instance_create(100 + random(400), 50, obj_body);") + " }";
     },
     None},
    {"sounds",
     [](bool alone)
     {
         return Every(alone, 30, 2, "snd = audio_play_sound(0, 1, false);") +
                Every(alone, 45, 3, "audio_stop_sound(snd);");
     },
     None},
    {"structures",
     [](bool alone)
     {
         return Times(
             alone, 1, 20,
             "m = ds_map_create(); ds_map_add(m, \"frame\", frames); ds_map_add(m, \"name\", \"soak\");"
             "l = ds_list_create(); ds_list_add(l, 1, 2, 3, \"four\");"
             "g = ds_grid_create(16, 16); q = ds_priority_create(); ds_priority_add(q, 1, 2);"
             "st = ds_stack_create(); ds_stack_push(st, m); qu = ds_queue_create(); ds_queue_enqueue(qu, l);"
             "m2 = json_decode(json_encode(m)); ds_map_destroy(m2);"
             "ds_map_destroy(m); ds_list_destroy(l); ds_grid_destroy(g); ds_priority_destroy(q);"
             "ds_stack_destroy(st); ds_queue_destroy(qu);"
             "a = 0; a[63] = frames; t = string_repeat(\"ab\", 100);");
     },
     None},
    {"saves",
     [](bool alone)
     {
         return Every(alone, 60, 2,
                      "ini_open(\"soak.ini\"); ini_write_real(\"run\", \"frames\", frames); ini_close();"
                      "fh = file_text_open_write(\"soak.txt\"); file_text_write_string(fh, string(frames));"
                      "file_text_close(fh); b = buffer_create(4096, 0, 1);"
                      "buffer_write(b, 5, frames); buffer_save(b, \"soak.bin\"); buffer_delete(b);"
                      "if (room == 0) game_save(\"soak.sav\");");
     },
     None},
};

// The bin of a time of u microseconds (see zkbench::BinMiddle).
const char* const kBinScript =
    "if (u < 1000) b = floor(u / 10); else if (u < 20000) b = 100 + floor((u - 1000) / 100);"
    "else if (u < 300000) b = 290 + floor((u - 20000) / 1000); else b = 570;";

// The families a game plays: all of them (mixed) or one.
std::vector<const Family*> Played(const std::string& family)
{
    std::vector<const Family*> out;
    // The mixed game plays the families that have code for it.
    for (const Family& f : kFamilies)
        if (family == f.name || (family == "mixed" && !(f.step(false).empty() && f.draw(false).empty())))
            out.push_back(&f);
    return out;
}

GameSource Soak(const std::string& family, int seconds, int warmup, int speed)
{
    const bool alone = family != "mixed";
    const std::vector<const Family*> played = Played(family);
    const std::string rows = std::to_string(played.size() + 1), bins = std::to_string(kBins);
    // Each family's code is timed where it runs (ft[k], microseconds); row
    // `played` is the frame's whole work as fps_real gives it.
    std::string step, draw;
    for (size_t k = 0; k < played.size(); ++k)
    {
        const std::string timed = "ft[" + std::to_string(k) + "] += get_timer() - t0;";
        const std::string s = played[k]->step(alone), d = played[k]->draw(alone);
        if (!s.empty()) step += "t0 = get_timer(); " + s + timed;
        if (!d.empty()) draw += "t0 = get_timer(); " + d + timed;
    }
    const std::string elapsed = "(get_timer() - started)";

    GameSource game;
    game.name = "SoakBench";
    zkbench::AddBallSprite(game);
    game.newAudio = true;
    game.sounds = {{"snd_tone", 0, 1.0f, ".wav", ToneWav(0.3)}};

    ObjectSource controller{"obj_controller", true, false, true, 0, -1, {}};
    controller.events = {
        {CREATE, 0,
         "frames = 0; ps = -1; pt = -1; em = -1; snd = -1; s = -1; sp = -1; f = -1;"
         "m = -1; m2 = -1; l = -1; g = -1; q = -1; st = -1; qu = -1; a = 0; t = \"\"; fh = -1; b = -1;"
         "t0 = 0; u = 0; ft = 0; ft[" +
             rows + "] = 0; hist = 0; hist[" + rows + " * " + bins +
             "] = 0;"
             "started = get_timer();"},
        {STEP, 0,
         "frames += 1;"
         // Last frame's work and each family's time, once warmed up.
         "if (" +
             elapsed + " >= " + std::to_string(warmup) +
             " * 1000000 && frames > 2) {"
             "  ft[" +
             std::to_string(played.size()) +
             "] = 1000000 / max(fps_real, 1);"
             "  for (k = 0; k <= " +
             std::to_string(played.size()) + "; k += 1) { u = ft[k]; " + kBinScript + " hist[k * " + bins +
             " + b] += 1; }"
             "}"
             "for (k = 0; k <= " +
             std::to_string(played.size()) + "; k += 1) ft[k] = 0;" + step + "if (" + elapsed +
             " >= " + std::to_string(seconds) +
             " * 1000000) { show_debug_message(frames);"
             "  for (k = 0; k <= " +
             std::to_string(played.size()) +
             "; k += 1) {"
             "    line = \"H\"; for (b = 0; b < " +
             bins + "; b += 1) if (hist[k * " + bins +
             " + b] > 0) line += \" \" + string(b) + \":\" + string(hist[k * " + bins +
             " + b]);"
             "    show_debug_message(line); }"
             "  game_end(); }"},
        {DRAW, 0, draw},
    };
    ObjectSource dot{"obj_dot", false, false, true, 0, -1, {}};
    dot.sprite = 0;
    dot.events = {{CREATE, 0, "alarm[0] = 30 + irandom(30); hspeed = random(4) - 2;"},
                  {ALARM, 0, "instance_destroy();"}};
    ObjectSource body{"obj_body", false, false, true, 0, -1, {}};
    body.sprite = 0;
    body.events = {
        {CREATE, 0,
         "var fx; fx = physics_fixture_create(); physics_fixture_set_box_shape(fx, 16, 16);"
         "physics_fixture_set_density(fx, 1); physics_fixture_bind(fx, id); physics_fixture_delete(fx);"
         "alarm[0] = 90;"},
        {ALARM, 0, "instance_destroy();"}};
    game.objects = {controller, dot, body};

    for (const char* name : {"rm_a", "rm_b"})
    {
        RoomSource room;
        room.name = name;
        room.speed = speed;
        room.physics = game.rooms.size() == 1;
        game.rooms.push_back(room);
    }
    game.rooms[0].instances.push_back({0, 0, 0});
    return game;
}

// The histograms the game printed ("H bin:count ..." a row), in rows.
std::vector<std::vector<double>> Histograms(const std::string& output)
{
    std::vector<std::vector<double>> rows;
    size_t at = 0;
    while ((at = output.find("H", at)) != std::string::npos)
    {
        if (at > 0 && output[at - 1] != '\n')
        {
            ++at;
            continue;
        }
        std::vector<double> bins(kBins, 0);
        const size_t end = output.find('\n', at);
        const std::string line =
            output.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const char* p = line.c_str();
        while (*p)
        {
            char* next;
            const long b = std::strtol(p, &next, 10);
            if (next == p || *next != ':') break;
            const double count = std::strtod(next + 1, &next);
            if (b >= 0 && b < kBins) bins[(size_t)b] += count;
            p = next;
        }
        rows.push_back(bins);
        at = end == std::string::npos ? output.size() : end;
    }
    return rows;
}

int Usage()
{
    std::fprintf(stderr, "usage: zk_bench_soak [--family mixed");
    for (const Family& f : kFamilies)
        std::fprintf(stderr, "|%s", f.name);
    std::fprintf(stderr,
                 "] [--seconds S] [--warmup S] [--interval S] [--speed N] [--runner PATH] [--keep FILE] "
                 "[--samples]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    DebugConsole = &g_quiet;
    std::string family = "mixed", runner, keep;
    int seconds = 600, warmup = 120, interval = 5, speed = 60;
    bool printSamples = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--family" && hasValue)
            family = argv[++i];
        else if (a == "--seconds" && hasValue)
            seconds = std::atoi(argv[++i]);
        else if (a == "--warmup" && hasValue)
            warmup = std::atoi(argv[++i]);
        else if (a == "--interval" && hasValue)
            interval = std::atoi(argv[++i]);
        else if (a == "--speed" && hasValue)
            speed = std::atoi(argv[++i]);
        else if (a == "--runner" && hasValue)
            runner = argv[++i];
        else if (a == "--keep" && hasValue)
            keep = argv[++i];
        else if (a == "--samples")
            printSamples = true;
        else
            return Usage();
    }
    bool known = family == "mixed";
    for (const Family& f : kFamilies)
        known = known || family == f.name;
    if (!known || seconds <= 0 || interval <= 0 || warmup < 0 || warmup >= seconds || speed <= 0 ||
        speed > 1000)
        return Usage();

    std::vector<uint8_t> file;
    std::string error;
    if (!BuildGame(Soak(family, seconds, warmup, speed), &file, &error))
    {
        std::fprintf(stderr, "the soak game does not build: %s\n", error.c_str());
        return 1;
    }
    if (!keep.empty())
    {
        std::ofstream(keep, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), (long)file.size());
        std::printf("game file written to %s\n", keep.c_str());
    }

    TempDir dir;
    const std::string heapInfoFile = dir.Path() + "/heap-info.xml";
    RunOptions o;
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"},   {"ZK_DEVICE", "gl"},
                     {"ALSOFT_DRIVERS", "null"},         {"LD_PRELOAD", ZK_HEAPINFO_LIBRARY},
                     {"ZK_HEAPINFO_FILE", heapInfoFile}, {"ZK_HEAPINFO_INTERVAL", std::to_string(interval)}};
    o.timeoutSeconds = seconds + 300;
    o.runner = runner;
    // The file sprite_add reads and the face font_add reads, beside the game.
    std::vector<uint8_t> png = PngFromPixels(32, 32, zkbench::Ball());
    o.extraFiles["ball.png"] = std::string(png.begin(), png.end());
    std::ifstream face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    o.extraFiles["DejaVuSans.ttf"] =
        std::string((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>());

    std::vector<Sample> samples;
    const auto start = std::chrono::steady_clock::now();
    double next = 0;
    o.whileRunning = [&](int pid, const std::string&)
    {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The game ends itself after `seconds` of its own clock, which starts
        // with the runner: later samples could see it shutting down.
        if (t > seconds - 1) return false;
        if (t < next) return true;
        next += interval;
        Sample s;
        if (Take(pid, t, heapInfoFile, &s))
        {
            samples.push_back(s);
            if (printSamples)
                std::printf("%8.1f s  RSS %8.2f MB  anonymous %8.2f MB  heap %7.2f MB (free %6.2f MB)  "
                            "descriptors %4.0f  threads %3.0f\n",
                            t, s.rss / 1048576.0, s.anon / 1048576.0, s.groupAnon[kHeap] / 1048576.0,
                            s.heapFree < 0 ? 0.0 : s.heapFree / 1048576.0, s.descriptors, s.threads);
            std::fflush(stdout);
        }
        return true;
    };
    const RunResult r = RunGameIn(dir, file, o);
    if (r.exitCode != 0 || r.timedOut)
    {
        std::fprintf(stderr, "the runner failed (exit code %d%s)\n%s\n", r.exitCode,
                     r.timedOut ? ", timed out" : "",
                     r.console.substr(r.console.size() > 4000 ? r.console.size() - 4000 : 0).c_str());
        return 1;
    }

    std::vector<Sample> after;
    for (const Sample& s : samples)
        if (s.seconds >= warmup) after.push_back(s);
    if (after.size() < 2)
    {
        std::fprintf(stderr, "too few samples after the warm-up (%zu)\n", after.size());
        return 1;
    }
    const Sample& first = after.front();
    const Sample& last = after.back();
    const double span = (last.seconds - first.seconds) / 3600.0;
    const double third = (last.seconds - first.seconds) / 3;
    const double middleFrom = first.seconds + third, lastFrom = first.seconds + 2 * third;
    const int frames = std::atoi(r.output.c_str());
    std::printf("family %s: %d s, warm-up %d s, a sample every %d s, %zu samples after the warm-up, "
                "%d frames (%.1f a second at speed %d)\n",
                family.c_str(), seconds, warmup, interval, after.size(), frames, frames / (double)seconds,
                speed);
    std::printf("%-24s %13s %13s %17s %17s %17s %17s\n", "", "after warm-up", "at the end",
                "growth/hour (fit)", "growth/hour (ends)", "middle third/hour", "last third/hour");
    const auto row = [&](const char* name, double scale, const char* unit, auto value)
    {
        if (value(first) < 0 || value(last) < 0) return; // not read
        std::printf("%-24s %10.2f %-2s %10.2f %-2s %14.2f %-2s %14.2f %-2s %14.2f %-2s %14.2f %-2s\n", name,
                    value(first) / scale, unit, value(last) / scale, unit, PerHour(after, value) / scale,
                    unit, (value(last) - value(first)) / scale / span, unit,
                    PerHour(after, value, middleFrom, lastFrom) / scale, unit,
                    PerHour(after, value, lastFrom) / scale, unit);
    };
    constexpr double MB = 1048576.0;
    row("RSS", MB, "MB", [](const Sample& s) { return s.rss; });
    row("anonymous", MB, "MB", [](const Sample& s) { return s.anon; });
    for (int g = 0; g < kGroups; ++g)
    {
        const std::string name = std::string("  in ") + GroupName(g);
        row(name.c_str(), MB, "MB", [g](const Sample& s) { return s.groupAnon[g]; });
    }
    row("  anonymous mappings", 1, "", [](const Sample& s) { return s.groupCount[kAnonymous]; });
    row("main heap (malloc_info)", MB, "MB", [](const Sample& s) { return s.heapSize; });
    row("  free in it", MB, "MB", [](const Sample& s) { return s.heapFree; });
    row("  in pieces >= 256 KB", MB, "MB", [](const Sample& s) { return s.heapFreeLarge; });
    row("blocks mapped alone", MB, "MB", [](const Sample& s) { return s.mapped; });
    row("  their number", 1, "", [](const Sample& s) { return s.mappedCount; });
    row("descriptors", 1, "", [](const Sample& s) { return s.descriptors; });
    row("threads", 1, "", [](const Sample& s) { return s.threads; });

    // Work per frame, and for a slot family alone the growth per resource added.
    const std::vector<const Family*> played = Played(family);
    const std::vector<std::vector<double>> histograms = Histograms(r.output);
    std::printf("work per frame after the warm-up (ms):      median     95th\n");
    for (size_t k = 0; k < histograms.size() && k <= played.size(); ++k)
        std::printf("  %-40s %7.2f  %7.2f\n",
                    k < played.size() ? played[k]->name : "the whole frame (fps_real)",
                    Quantile(histograms[k], 0.5) / 1000.0, Quantile(histograms[k], 0.95) / 1000.0);
    if (played.size() == 1 && played[0]->adds[1] > 0)
    {
        const double addsPerHour = played[0]->adds[1] * frames / (double)seconds * 3600.0;
        std::printf("resources added: %.0f an hour; anonymous growth per resource added: %.1f bytes (fit)\n",
                    addsPerHour, PerHour(after, [](const Sample& s) { return s.anon; }) / addsPerHour);
    }
    return 0;
}
