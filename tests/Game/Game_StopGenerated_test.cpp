// Generated games compared in the VM and the tree interpreter: a room's
// set-up of random code (loops of every kind with break and continue, ifs,
// switches, withs that destroy instances, scripts that loop, instances made
// whose create events loop), stopped by the game itself at a random point of
// it. Each prints, stopped or not, every line it prints without a stop, the
// same in both ways of running code.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Random code of finite loops. Each "@" is a point the game may stop at; each
// line it prints is numbered, so that a line lost or doubled shows.
class CodeMaker
{
  public:
    explicit CodeMaker(uint32_t seed) : m_rng(seed) {}

    // A code body: its loop counters declared first; mayCreate: it may make
    // an instance of obj_made (not in obj_made's own create event).
    std::string Body(int statements, bool mayCreate = true)
    {
        m_counters = 0;
        m_mayCreate = mayCreate;
        std::string body;
        for (int i = 0; i < statements; ++i)
            body += Statement(0);
        std::string vars = "var c0";
        for (int i = 1; i < std::max(m_counters, 1); ++i)
            vars += ", c" + std::to_string(i);
        return vars + ";\n" + body;
    }

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    std::string Print()
    {
        return "@show_debug_message(\"L" + std::to_string(m_lines++) +
               " \" + string(global.a) + \" \" + "
               "string(global.b));\n";
    }

    std::string Block(int depth)
    {
        std::string block = "{\n";
        for (int i = 1 + Pick(2); i > 0; --i)
            block += Statement(depth + 1);
        return block + "}\n";
    }

    std::string Statement(int depth)
    {
        const int kinds = depth >= 3 ? 3 : m_mayCreate ? 12 : 11;
        const std::string k = std::to_string(1 + Pick(3));
        switch (Pick(kinds))
        {
            case 0:
                return Print();
            case 1:
                return "@global.a = (global.a * 3 + " + k + ") mod 17;\n";
            case 2:
                return "@global.b += global.a mod " + k + ";\n";
            case 3:
                return "if (global.a mod 2 == 0 && global.b >= " + k + ") " + Block(depth) + "else " +
                       Block(depth);
            case 4:
            {
                const std::string c = Counter();
                return c + " = 0; while (" + c + " < " + k + ") { " + c +
                       " += 1; if (global.a mod 5 == " + k + ") continue; " + Print() + Block(depth) + "}\n";
            }
            case 5:
            {
                const std::string c = Counter();
                return "for (" + c + " = 0; " + c + " < " + k + "; " + c + " += 1) { if (" + c +
                       " == 2 && global.b mod 2 == 1) break; " + Block(depth) + "}\n";
            }
            case 6:
                return "repeat (" + k + ") " + Block(depth);
            case 7:
            {
                const std::string c = Counter();
                return c + " = 0; do { " + c + " += 1; " + Block(depth) + "} until (" + c + " >= " + k +
                       ");\n";
            }
            case 8:
                return "switch (global.a mod 3) { case 0: " + Print() +
                       "break; case 1: " + Statement(depth + 1) + "default: " + Print() + "}\n";
            case 9:
                // a with whose turns may destroy the instances still to come
                return "with (obj_item) { global.b += 1; " + Print() + "if (global.b mod " + k +
                       " == 0) with (obj_item) instance_destroy(); }\n";
            case 10:
                return "@global.b += scr_loop(" + k + ");\n";
            default:
                return "@instance_create(0, 0, obj_made);\n";
        }
    }

    std::string Counter() { return "c" + std::to_string(m_counters++); }

    std::mt19937 m_rng;
    int m_counters = 0;
    int m_lines = 0;
    bool m_mayCreate = true;
};


struct GeneratedGame
{
    std::string roomCode, creationCode, create, made, script;
};

GeneratedGame MakeGame(uint32_t seed)
{
    CodeMaker maker(seed);
    GeneratedGame g;
    // the first point and the last are reached in every game
    g.roomCode = maker.Body(3) + "@show_debug_message(\"room code end\");\n";
    g.creationCode = maker.Body(3);
    g.create = "@" + maker.Body(4);
    g.made = maker.Body(2, false);
    g.script =
        "var j; j = 0; while (j < argument0) { j += 1; if (j == 2) continue; global.a = (global.a + j) mod "
        "17; } return j;";
    return g;
}

// The game, stopped at its point `stop` (-1: none). Its set-up: the items,
// the controller (its create event and creation code), the room's creation
// code; the controller's first step (which a stop in the set-up leaves out)
// ends the game, whose end says the state.
GameSource Build(const GeneratedGame& g, int stop, bool tree)
{
    int first = 0;
    const auto part = [&](const std::string& code)
    {
        const std::string made = StopAt(code, stop - first + 1);
        first += StopPoints(code);
        return made;
    };
    const std::string create = part(g.create), creationCode = part(g.creationCode), madeCode = part(g.made),
                      roomCode = part(g.roomCode);
    ObjectSource item{"obj_item", false, false, true, 0, -1, {}};
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {{CREATE, 0, "global.a = 1; global.b = 0; global.go = 1;\n" + create},
                  {STEP, 0, "show_debug_message(\"step\"); game_end();"},
                  {OTHER, 3,
                   "show_debug_message(\"end \" + string(global.a) + \" \" + string(global.b) + \" \" + "
                   "string(instance_number(obj_item)) + \" \" + string(instance_number(obj_made)));"}};
    ObjectSource made{"obj_made", false, false, true, 0, -1, {}};
    made.events = {{CREATE, 0, madeCode}};
    GameSource game = OneRoomGame({item, ctl, made}, 30, roomCode);
    game.rooms[0].instances = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0, creationCode}};
    game.scripts = {{"scr_loop", g.script}};
    game.sourceTexts = tree;
    return game;
}

int AllPoints(const GeneratedGame& g)
{
    return StopPoints(g.create) + StopPoints(g.creationCode) + StopPoints(g.roomCode) +
           StopPoints(g.made);
}

std::string Lines(const RunResult& r)
{
    std::string lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines += line + "\n";
    return lines;
}

std::string RunGenerated(const GeneratedGame& g, int stop, bool tree)
{
    RunOptions options;
    if (tree) options.extraArgs = {"-oldexec"};
    const RunResult r = RunGame(BuildGameOrFail(Build(g, stop, tree)), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
    return Lines(r);
}
} // namespace

// Fixed seeds (add any that ever failed); each game stopped at a point drawn
// from its seed, and at its first and last.
TEST(GameStopGenerated, AStopAtAnyPointOfAGeneratedSetUpLetsItRunWholeInTheVMAsInTheTree)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        const GeneratedGame g = MakeGame(seed);
        const int points = AllPoints(g);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(points) + " points");
        const std::string whole = RunGenerated(g, -1, false);
        ASSERT_NE(whole.find("\nend "), std::string::npos) << whole;
        EXPECT_EQ(RunGenerated(g, -1, true), whole) << "-oldexec";
        std::string stopped = whole;
        stopped.erase(stopped.find("step\n"), 5);
        std::mt19937 rng(seed);
        for (const int stop : {0, std::uniform_int_distribution<int>(0, points - 1)(rng), points - 1})
            for (const bool tree : {false, true})
            {
                SCOPED_TRACE("stopped at point " + std::to_string(stop) + (tree ? ", -oldexec" : ""));
                const std::string lines = RunGenerated(g, stop, tree);
                // a point in a branch not taken stops nothing
                EXPECT_TRUE(lines == stopped || (lines == whole && stop != 0 && stop != points - 1)) << lines;
            }
    }
}
