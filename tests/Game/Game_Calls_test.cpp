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
    const Case cases[] = {
        {"the default result",
         kArray + Show(kPushArray, "array_length_2d", 1) + Show("", "array_height_2d", 0) +
             Show(kPushArray, "array_get", 1) + Show(Real(1) + kPushArray, "array_get", 2) + kEnd,
         {},
         false,
         {"0\n0\n0\n7\n"}},
        {"Error_Show",
         Show(Real(0), "gamepad_button_check", 1) + Show(Text("a.zip"), "zip_unzip", 1) + kEnd,
         {},
         false,
         {wrongNumber + "0\n" + wrongNumber + "0\n"}},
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
TEST(GameCalls, CodeCompiledAtRunTimeIsRefusedBeforeItRuns)
{
    for (const char* exec : {"", "-oldexec"})
    {
        SCOPED_TRACE(exec);
        GameFileWriter w;
        w.AddOneRoomHeader();
        GameCodeCompiler::AddSourceScriptChunk(w, {{"scr_few", "return string_length();"}});
        RoomInfo room;
        room.codeText = "show_debug_message(scr_few());\ngame_end();";
        AddRooms(w, {room}, true, false);
        RunOptions run;
        if (exec[0] != '\0') run.extraArgs = {exec};
        const RunResult r = RunGame(w.Build(), run);
        ExpectNoMemoryFault(r);
        EXPECT_NE(r.exitCode, 0) << r.console;
        EXPECT_NE(r.output.find("Wrong number of arguments to function or script."), std::string::npos)
            << r.output << r.console;
    }
}
