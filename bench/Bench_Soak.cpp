// Memory over time as a player's long session sees it: the real runner plays a
// generated game headless on the offscreen GL driver, at 60 frames a second,
// for a given time, while this program samples the process every few seconds
// (resident memory, anonymous memory, open descriptors, threads). It reports
// each one's growth per hour after a warm-up, as the slope of a least-squares
// line through the samples (and as the difference between the first and the
// last sample after the warm-up).
//
// The game does, every frame or every few frames, what long-running games do:
// instances made and destroyed, rooms changed, surfaces made, drawn and freed,
// sprites and fonts added and deleted, particle systems made and destroyed,
// physics bodies made and destroyed, sounds played, data structures made and
// destroyed, files and saves written. "--family NAME" plays one of these
// alone, many times a frame, to tell which grows.
//
//   zk_bench_soak [--family mixed|instances|rooms|surfaces|sprites|fonts|particles|
//                           physics|sounds|structures|saves]
//                 [--seconds 600] [--warmup 120] [--interval 5] [--runner PATH]
//                 [--keep FILE] [--samples]
//
// --keep writes the game file (it ends by itself after --seconds), to run the
// runner on it under a heap profiler; --samples prints every sample.
#include "Bench_RunnerGame.h"
#include "Platform/Platform_Console.h"
#include "support/GameFileSprites.h"
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"
#include "support/Support_Sound.h"

#include <dirent.h>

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

namespace
{
zkbench::QuietConsole g_quiet;

enum
{
    CREATE = 0,
    ALARM = 2,
    STEP = 3,
    DRAW = 8,
};

// What one family does: step code and draw code, light in the mixed game,
// heavy when the family plays alone.
struct Family
{
    const char* name;
    std::string (*step)(bool alone);
    std::string (*draw)(bool alone);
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
    {"sprites", None,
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
     }},
    {"fonts", None,
     [](bool alone)
     {
         // Loading a face takes milliseconds: one a frame when alone.
         return Every(alone, 10, 1,
                      "f = font_add(\"DejaVuSans.ttf\", 12, false, false, 32, 127); draw_set_font(f);"
                      "draw_text(10, 10, \"frame \" + string(frames)); draw_set_font(-1); font_delete(f);") +
                Times(alone, 1, 20, "f = font_add_sprite(spr_ball, 48, true, 1); font_delete(f);");
     }},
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

GameSource Soak(const std::string& family, int seconds)
{
    std::string step, draw;
    const bool alone = family != "mixed";
    for (const Family& f : kFamilies)
        if (!alone || family == f.name)
        {
            step += f.step(alone);
            draw += f.draw(alone);
        }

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
         "started = get_timer();"},
        {STEP, 0,
         "frames += 1;" + step + "if (get_timer() - started >= " + std::to_string(seconds) +
             " * 1000000) { show_debug_message(frames); game_end(); }"},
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
        room.speed = 60;
        room.physics = game.rooms.size() == 1;
        game.rooms.push_back(room);
    }
    game.rooms[0].instances.push_back({0, 0, 0});
    return game;
}

struct Sample
{
    double seconds;
    double rss, anon; // bytes
    double descriptors, threads;
};

// One line's number of /proc/<pid>/status in bytes (the file gives kB).
bool StatusKb(const std::string& status, const char* key, double* out)
{
    const size_t at = status.find(key);
    if (at == std::string::npos) return false;
    *out = std::atof(status.c_str() + at + std::strlen(key)) * 1024.0;
    return true;
}

double Entries(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    double n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

bool Take(int pid, double seconds, Sample* s)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s->seconds = seconds;
    if (!StatusKb(status, "VmRSS:", &s->rss) || !StatusKb(status, "RssAnon:", &s->anon)) return false;
    s->descriptors = Entries("/proc/" + std::to_string(pid) + "/fd");
    s->threads = Entries("/proc/" + std::to_string(pid) + "/task");
    return true;
}

// The least-squares slope of value over time, per hour.
double PerHour(const std::vector<Sample>& samples, double Sample::*field)
{
    const double n = (double)samples.size();
    if (n < 2) return 0;
    double st = 0, sv = 0;
    for (const Sample& s : samples)
        st += s.seconds, sv += s.*field;
    const double mt = st / n, mv = sv / n;
    double num = 0, den = 0;
    for (const Sample& s : samples)
    {
        num += (s.seconds - mt) * (s.*field - mv);
        den += (s.seconds - mt) * (s.seconds - mt);
    }
    return den > 0 ? num / den * 3600.0 : 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: zk_bench_soak [--family mixed");
    for (const Family& f : kFamilies)
        std::fprintf(stderr, "|%s", f.name);
    std::fprintf(stderr,
                 "] [--seconds S] [--warmup S] [--interval S] [--runner PATH] [--keep FILE] [--samples]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    DebugConsole = &g_quiet;
    std::string family = "mixed", runner, keep;
    int seconds = 600, warmup = 120, interval = 5;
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
    if (!known || seconds <= 0 || interval <= 0 || warmup < 0 || warmup >= seconds) return Usage();

    std::vector<uint8_t> file;
    std::string error;
    if (!BuildGame(Soak(family, seconds), &file, &error))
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

    RunOptions o;
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}, {"ALSOFT_DRIVERS", "null"}};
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
        if (Take(pid, t, &s))
        {
            samples.push_back(s);
            if (printSamples)
                std::printf("%8.1f s  RSS %8.2f MB  anonymous %8.2f MB  descriptors %4.0f  threads %3.0f\n",
                            t, s.rss / 1048576.0, s.anon / 1048576.0, s.descriptors, s.threads);
            std::fflush(stdout);
        }
        return true;
    };
    TempDir dir;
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
    std::printf(
        "family %s: %d s, warm-up %d s, a sample every %d s, %zu samples after the warm-up, %d frames\n",
        family.c_str(), seconds, warmup, interval, after.size(), std::atoi(r.output.c_str()));
    std::printf("%-12s %14s %14s %18s %18s\n", "", "after warm-up", "at the end", "growth/hour (fit)",
                "growth/hour (ends)");
    struct Row
    {
        const char* name;
        double Sample::*field;
        double scale;
        const char* unit;
    };
    const Row rows[] = {{"RSS", &Sample::rss, 1048576.0, "MB"},
                        {"anonymous", &Sample::anon, 1048576.0, "MB"},
                        {"descriptors", &Sample::descriptors, 1.0, ""},
                        {"threads", &Sample::threads, 1.0, ""}};
    for (const Row& row : rows)
        std::printf("%-12s %11.2f %-2s %11.2f %-2s %15.2f %-2s %15.2f %-2s\n", row.name,
                    first.*row.field / row.scale, row.unit, last.*row.field / row.scale, row.unit,
                    PerHour(after, row.field) / row.scale, row.unit,
                    (last.*row.field - first.*row.field) / row.scale / span, row.unit);
    return 0;
}
