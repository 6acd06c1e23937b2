// Hand-made games (assembled bytecode, as a damaged or hostile file may hold
// it) calling built-in functions with fewer or more arguments than they are
// registered with. Only the compiler checks the count: the call hands the
// handler the count it was made with, and the handler gives what it gives
// for that count, the same under every way of running code.
#include "support/DebugClient.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A one-room game whose object's create event is the listing `create`, with
// scripts 0, 1, ... given as listings.
GameSource HandMadeSource(const std::string& create, const std::vector<std::string>& scripts)
{
    GameSource game = OneRoomGame({{"obj_calls", false, false, true, 0, -1, {{0, 0, "", 0}}}});
    game.addChunks = [create, scripts](GameFileWriter& w)
    {
        AddAssembledCode(w, "ztl_Object_obj_calls_Create_0", create);
        if (scripts.empty()) return;
        std::vector<uint32_t> codes;
        for (size_t i = 0; i < scripts.size(); ++i)
            codes.push_back(AddAssembledCode(w, "Script.scr" + std::to_string(i), scripts[i]));
        ChunkBuilder& chunk = w.AddChunk("SCPT");
        chunk.U32(static_cast<uint32_t>(codes.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < codes.size(); ++i)
            slots.push_back(chunk.LocalRefSlot());
        for (size_t i = 0; i < codes.size(); ++i)
        {
            chunk.SetLocalRef(slots[i], chunk.Pos());
            chunk.StringRef("scr" + std::to_string(i));
            chunk.U32(codes[i]);
        }
    };
    return game;
}
std::vector<uint8_t> HandMadeGame(const std::string& create, const std::vector<std::string>& scripts = {})
{
    return BuildGameOrFail(HandMadeSource(create, scripts));
}

void ExpectNoMemoryFault(const RunResult& r)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_FALSE(r.exitCode > 128 && r.exitCode <= 128 + 64) << "ended by a signal\n" << r.console;
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}

const char* const kEnd = "call.i game_end 0\npopz.v\n";

// The listing that pushes a real (a small integer).
std::string Real(int n)
{
    return "push.e " + std::to_string(n) + "\nconv.i.v\n";
}
std::string Text(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\n";
}
// A call of `function` with the arguments pushed before it (the first last),
// its result shown by show_debug_message.
std::string Show(const std::string& pushed, const std::string& function, int count)
{
    return pushed + "call.i " + function + " " + std::to_string(count) +
           "\ncall.i show_debug_message 1\npopz.v\n";
}
// global.arr = [1.5, 7]
const char* const kArray =
    "push.d 1.5\npush.e 0\npop.v.d global.arr[]\npush.e 7\npush.e 1\npop.v.i global.arr[]\n";
const char* const kPushArray = "push.v global.arr\n";

// The output of a game run under the debug server, which runs code one
// instruction at a time: a debugger connects (so the game leaves its hold
// before the first room) and goes again.
RunResult RunOneByOne(const std::vector<uint8_t>& file)
{
    TempDir dir;
    RunnerChild runner;
    DebugClient debugger;
    RunResult r;
    if (!runner.Start(dir.Path(), file))
    {
        ADD_FAILURE() << "the runner did not start";
        return r;
    }
    const int port = runner.Port();
    if (!debugger.Connect(port)) ADD_FAILURE() << debugger.Error() << runner.Output();
    debugger.Close();
    r.exitCode = runner.Wait(60000);
    r.timedOut = r.exitCode == -1;
    r.console = runner.Output();
    std::ifstream in(dir.Path() + "/out.txt", std::ios::binary);
    r.output.assign(std::istreambuf_iterator<char>(in), {});
    // What the game printed follows the debug server's own lines.
    const std::string gone = "Debugger disconnected\n";
    const size_t at = r.output.find(gone);
    if (at != std::string::npos) r.output.erase(0, at + gone.size());
    return r;
}
} // namespace

// A function given fewer arguments than it is registered with runs with the
// count given and answers as it does for that count: its default result
// silently, a message shown by Error_Show, a non-fatal run-time error with
// its default result, a fatal run-time error; a function that does not look
// at its count reads a missing argument as undefined (0 for a lenient reader,
// the type error of a checked one). The same in an event and in a script run
// by script_execute, with the code translated and one instruction at a time.
TEST(GameCalls, FewerArgumentsThanRegisteredReachTheHandler)
{
    struct Case
    {
        const char* name;
        std::string create;
        std::vector<std::string> scripts;
        bool fatal;                    // the game ends with an error
        std::vector<std::string> seen; // in this order in the output
    };
    const std::string wrongNumber = "ERROR!!! :: Wrong number of arguments to function or script.\n";
    const std::string playerRun = "ERROR!!! :: Incorrect arguments to player_run()\n";
    const Case cases[] = {
        {"the default result",
         kArray + Show(kPushArray, "array_length_2d", 1) + Show("", "array_height_2d", 0) +
             Show(kPushArray, "array_get", 1) + Show(Real(1) + kPushArray, "array_get", 2) + kEnd,
         {},
         false,
         {"0\n0\n0\n7\n"}},
        {"Error_Show",
         Show(Real(0), "gamepad_button_check", 1) + Show(Text("a.zip"), "zip_unzip", 1) +
             Show(Text("next.win"), "player_run", 1) +
             Show(Text("") + Text("") + Text("next.win"), "player_run", 3) + kEnd,
         {},
         false,
         {wrongNumber + "0\n" + wrongNumber + "0\n" + playerRun + "0\n" + playerRun + "0\n"}},
        {"a run-time error",
         Show(Real(16), "buffer_create", 1) + Show(Real(0), "audio_play_sound", 1) +
             Show("", "url_open_ext", 0) + kEnd,
         {},
         false,
         {"buffer_create: Illegal argument count", "\n-1\n", "\nIllegal argument count", "\n-1\n",
          "\nIllegal argument count", "\n0\n"}},
        {"a fatal run-time error",
         Show("", "matrix_get", 0) + Show(Real(1), "show_debug_message", 1) + kEnd,
         {},
         true,
         {"Illegal argument count"}},
        {"nothing said: lenient readers",
         Show(Real(4) + Real(3), "point_distance", 2) +
             "push.e 0\nconv.i.v\ncall.i script_execute 1\npopz.v\n" + kEnd,
         {Show(Real(-6), "point_distance", 1)},
         false,
         {"5\n6\n"}},
        {"nothing said: a checked reader",
         Show(Real(1), "date_day_span", 1) + kEnd,
         {},
         true,
         {"date_day_span argument 2 incorrect type expecting a Number"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = HandMadeGame(c.create, c.scripts);
        const RunResult translated = RunGame(file);
        ExpectNoMemoryFault(translated);
        if (c.fatal)
            EXPECT_NE(translated.exitCode, 0) << translated.console;
        else
            EXPECT_EQ(translated.exitCode, 0) << translated.console;
        size_t at = 0;
        for (const std::string& text : c.seen)
        {
            const size_t found = translated.output.find(text, at);
            ASSERT_NE(found, std::string::npos) << text << "\n" << translated.output << translated.console;
            at = found + text.size();
        }

        GameSource held = HandMadeSource(c.create, c.scripts);
        held.debugger = true;
        const RunResult oneByOne = RunOneByOne(BuildGameOrFail(held));
        ExpectNoMemoryFault(oneByOne);
        EXPECT_EQ(oneByOne.exitCode, translated.exitCode) << oneByOne.console;
        EXPECT_EQ(oneByOne.output, translated.output);
    }
}

// More arguments than registered reach the handler as a compiled game's
// call hands them (string_length and abs read their first, ds_map_create
// takes an optional one).
TEST(GameCalls, MoreArgumentsThanRegisteredRunAsBefore)
{
    const std::string printLength = Show(Real(7) + Text("abc"), "string_length", 2);
    const RunResult r = RunGame(
        HandMadeGame(printLength + Show(Real(1) + Real(-3), "abs", 2) + Show(Real(5), "ds_map_create", 1) +
                         "push.e 0\nconv.i.v\ncall.i script_execute 1\npopz.v\n" + kEnd,
                     {printLength}));
    ExpectNoMemoryFault(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.output, "3\n3\n0\n3\n") << r.console;
}

// Code compiled at run time (a game of source texts, run by the VM or, with
// -oldexec, by the tree): the compiler refuses a call with any other count
// than the function's before anything runs, and the game stops with it.
namespace
{
// A game of source texts: the room's creation code calls script scr_calls,
// which holds `body`; both are compiled when the game starts.
RunResult RunSourceGame(const std::string& body, const char* exec)
{
    GameFileWriter w;
    w.AddOneRoomHeader();
    GameCodeCompiler::AddSourceScriptChunk(w, {{"scr_calls", body}});
    RoomInfo room;
    room.codeText = "scr_calls();\ngame_end();";
    AddRooms(w, {room}, true, false);
    RunOptions run;
    if (exec[0] != '\0') run.extraArgs = {exec};
    return RunGame(w.Build(), run);
}
} // namespace

// Code compiled at run time (a game of source texts, run by the VM or, with
// -oldexec, by the tree): the compiler refuses a call with a count that the
// function neither is registered with nor takes, before anything runs, and
// the game stops with it.
TEST(GameCalls, CodeCompiledAtRunTimeIsRefusedBeforeItRuns)
{
    for (const char* exec : {"", "-oldexec"})
        for (const char* call :
             {"return string_length();", "display_set_gui_maximise(1, 2, 3, 4, 5);", "ds_map_create(1, 2);",
              "device_mouse_x_to_gui(0, 0);", "sprite_add(\"a\", 1);"})
        {
            SCOPED_TRACE(std::string(exec) + " " + call);
            const RunResult r = RunSourceGame(call, exec);
            ExpectNoMemoryFault(r);
            EXPECT_NE(r.exitCode, 0) << r.console;
            EXPECT_NE(r.output.find("Wrong number of arguments to function or script."), std::string::npos)
                << r.output << r.console;
        }
}

// Functions that take more than one count (registered under one name twice,
// or whose handlers read optional arguments or take the forms of both
// game-file formats) compile with each count and run with it, the same under
// both ways of running code. Calls with effects outside the game are only
// compiled.
TEST(GameCalls, CodeCompiledAtRunTimeTakesEveryCountAFunctionTakes)
{
    const std::string body =
        "var m, l, s, b, o; o = \"\";"
        "o += string(device_mouse_x_to_gui(0)) + string(device_mouse_y_to_gui(0)) + \" \";"
        "o += string(device_mouse_x_to_gui()) + string(device_mouse_y_to_gui()) + \" \";"
        "display_set_gui_maximise(); display_set_gui_maximise(2); display_set_gui_maximise(2, 3);"
        "display_set_gui_maximise(2, 3, 4); display_set_gui_maximise(2, 3, 4, 5);"
        "o += \"[\" + skeleton_animation_get(0) + skeleton_animation_get_ext() + \"] \";"
        "m = ds_map_create(8); ds_map_add(m, \"k\", 5); s = ds_map_write(m); ds_map_clear(m);"
        "ds_map_read(m, s, 0); o += string(ds_map_find_value(m, \"k\")) + \" \";"
        "l = ds_list_create(); ds_list_add(l, 1, 2, 3); s = ds_list_write(l); ds_list_clear(l);"
        "ds_list_read(l, s, 0); o += string(ds_list_size(l)) + \" \";"
        "o += string(achievement_map_leaderboard(\"a\", \"b\")) + \" \";"
        "b = background_create_colour(6, 4, c_red); o += string(background_get_width(b));"
        "b = background_create_colour(7, 4, c_red, true); o += string(background_get_width(b));"
        "show_debug_message(o);"
        "if (o == \"\") {"
        "  url_open_ext(\"about:blank\"); url_open_full(\"about:blank\");"
        "  url_open_full(\"a\", \"b\", \"c\", \"d\");"
        "  sprite_add(\"a\", 1, 0, 0, 0, 0); sprite_add(\"a\", 1, 0, 0, 0, 0, 0, 0);"
        "  sprite_replace(0, \"a\", 1, 0, 0, 0, 0); sprite_replace(0, \"a\", 1, 0, 0, 0, 0, 0, 0);"
        "  sprite_create_from_screen(0, 0, 1, 1, 0, 0, 0, 0);"
        "  sprite_create_from_screen(0, 0, 1, 1, 0, 0, 0, 0, 0, 0);"
        "  sprite_create_from_surface(0, 0, 0, 1, 1, 0, 0, 0, 0);"
        "  sprite_create_from_surface(0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);"
        "  sprite_add_from_screen(0, 0, 0, 1, 1); sprite_add_from_screen(0, 0, 0, 1, 1, 0, 0);"
        "  sprite_add_from_surface(0, 0, 0, 0, 1, 1); sprite_add_from_surface(0, 0, 0, 0, 1, 1, 0, 0);"
        "  background_replace(0, \"a\", 0, 0); background_replace(0, \"a\", 0, 0, 0);"
        "  background_create_from_screen(0, 0, 1, 1, 0, 0);"
        "  background_create_from_screen(0, 0, 1, 1, 0, 0, 0);"
        "  background_create_from_surface(0, 0, 0, 1, 1, 0, 0);"
        "  background_create_from_surface(0, 0, 0, 1, 1, 0, 0, 0);"
        "  background_create_gradient(1, 1, 0, 0, 0); background_create_gradient(1, 1, 0, 0, 0, 0);"
        "  background_add(\"a\", 0, 0); background_add(\"a\", 0, 0, 0);"
        "  ds_stack_read(0, \"\", 0); ds_queue_read(0, \"\", 0); ds_priority_read(0, \"\", 0);"
        "  ds_grid_read(0, \"\", 0); Vuzo_OF_AddLeaderboard(\"a\", \"b\"); Vuzo_OpenURL_ext(\"a\");"
        "  Vuzo_OpenURL_full(\"a\", \"b\"); background_create_color(1, 1, 0, 0);"
        "}";
    const std::string tooFew = "ERROR!!! :: Too few arguments to device_mouse_x_to_gui()\n"
                               "ERROR!!! :: Too few arguments to device_mouse_y_to_gui()\n";
    for (const char* exec : {"", "-oldexec"})
    {
        SCOPED_TRACE(exec);
        const RunResult r = RunSourceGame(body, exec);
        ExpectNoMemoryFault(r);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.output, tooFew + "00 00 [] 5 3 0 67\n") << r.console;
    }
}

// The asynchronous buffer functions given a wrong count (fewer or more than
// registered) or a wrong kind report it without ending the game, give their
// default result and record nothing: no request, no open group, no file. A
// good save afterwards gets the first request id outside any group, and its
// file is the only one written.
TEST(GameCalls, AsyncBufferCallsWithWrongArgumentsMakeNoRequest)
{
    struct Call
    {
        const char* what;
        std::string pushed; // the arguments, the first pushed last
        const char* function;
        int count;
        const char* report;
        const char* result;
    };
    const std::string buffer = Real(0);
    const std::string name = Text("f.bin");
    const char* const count = "Illegal argument count";
    const char* const type = "Illegal argument type";
    const Call calls[] = {
        {"save, no arguments", "", "buffer_save_async", 0, count, "-1"},
        {"save, one", buffer, "buffer_save_async", 1, count, "-1"},
        {"save, two", name + buffer, "buffer_save_async", 2, count, "-1"},
        {"save, three", Real(0) + name + buffer, "buffer_save_async", 3, count, "-1"},
        {"save, five", Real(0) + Real(8) + Real(0) + name + buffer, "buffer_save_async", 5, count, "-1"},
        {"load, no arguments", "", "buffer_load_async", 0, count, "-1"},
        {"load, one", buffer, "buffer_load_async", 1, count, "-1"},
        {"load, two", name + buffer, "buffer_load_async", 2, count, "-1"},
        {"load, three", Real(0) + name + buffer, "buffer_load_async", 3, count, "-1"},
        {"group begin, no arguments", "", "buffer_async_group_begin", 0, count, "0"},
        {"group begin, two", Text("b") + Text("a"), "buffer_async_group_begin", 2, count, "0"},
        {"group end, one (no group open)", Text("a"), "buffer_async_group_end", 1, count, "-1"},
        {"save, a string buffer", Real(8) + Real(0) + name + Text("nobuffer"), "buffer_save_async", 4, type,
         "-1"},
        {"save, a real name", Real(8) + Real(0) + Real(5) + buffer, "buffer_save_async", 4, type, "-1"},
        {"save, a string offset", Real(8) + Text("0") + name + buffer, "buffer_save_async", 4, type, "-1"},
        {"save, a string size", Text("8") + Real(0) + name + buffer, "buffer_save_async", 4, type, "-1"},
        {"load, a string buffer", Real(-1) + Real(0) + name + Text("nobuffer"), "buffer_load_async", 4, type,
         "-1"},
        {"load, a real name", Real(-1) + Real(0) + Real(5) + buffer, "buffer_load_async", 4, type, "-1"},
        {"load, an array size", kPushArray + Real(0) + name + buffer, "buffer_load_async", 4, type, "-1"},
        {"group begin, a real name", Real(5), "buffer_async_group_begin", 1, type, "0"},
    };
    // Buffer 0 of 8 bytes, each call's result between markers, then the good save.
    std::string create = kArray + Real(1) + Real(0) + Real(8) + "call.i buffer_create 3\npopz.v\n";
    const std::string marker = Text("<") + "call.i show_debug_message 1\npopz.v\n";
    for (const Call& c : calls)
        create += marker + Show(c.pushed, c.function, c.count);
    create += marker + Show(Real(8) + Real(0) + Text("good.bin") + buffer, "buffer_save_async", 4);
    GameSource game = HandMadeSource(create, {});
    game.objects[0].events.push_back(
        {7, 72,
         "show_debug_message(\"event \" + string(ds_map_find_value(async_load, \"id\")) + \" \" + "
         "string(ds_map_find_value(async_load, \"status\"))); game_end();"});
    TempDir dir;
    const RunResult r = RunGameIn(dir, BuildGameOrFail(game));
    ExpectNoMemoryFault(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Each call's piece of the output: its report, then its result alone on the last line.
    std::vector<std::string> pieces;
    for (size_t at = r.output.find("<\n"); at != std::string::npos;)
    {
        const size_t next = r.output.find("<\n", at + 2);
        pieces.push_back(
            r.output.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    ASSERT_EQ(pieces.size(), std::size(calls) + 1) << r.output;
    for (size_t i = 0; i < std::size(calls); ++i)
    {
        SCOPED_TRACE(calls[i].what);
        const std::string& piece = pieces[i];
        EXPECT_NE(piece.find(calls[i].report), std::string::npos) << piece;
        const size_t last = piece.rfind('\n', piece.size() - 2);
        EXPECT_EQ(piece.substr(last == std::string::npos ? 0 : last + 1), std::string(calls[i].result) + "\n")
            << piece;
    }
    // The good save is the first request, made outside a group, and the only
    // file the game made (beside the runner's achievement cache).
    EXPECT_EQ(pieces.back(), "0\nevent 0 1\n");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path() + "/home"))
        if (entry.is_regular_file() && entry.path().filename() != "playerachievementcache.dat")
            files.push_back(entry.path().parent_path().filename().string() + "/" +
                            entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"default/good.bin"});
}
