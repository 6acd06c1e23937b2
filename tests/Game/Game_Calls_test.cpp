// Hand-made games (assembled bytecode, as a damaged or hostile file may hold
// it) calling built-in functions with fewer or more arguments than they are
// registered with. Fewer is a run-time error naming the function and both
// counts, made before the function runs, on every route a call takes; more
// runs as a compiled game's call does.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A one-room game whose object's create event is the listing `create`, with
// scripts 0, 1, ... given as listings.
std::vector<uint8_t> HandMadeGame(const std::string& create, const std::vector<std::string>& scripts = {})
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
    return BuildGameOrFail(game);
}

void ExpectNoMemoryFault(const RunResult& r)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_FALSE(r.exitCode > 128 && r.exitCode <= 128 + 64) << "ended by a signal\n" << r.console;
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}

const char* const kEnd = "call.i game_end 0\npopz.v\n";
} // namespace

// The call instruction (in an event and in a script run by script_execute):
// a function given fewer arguments than it takes stops the game with the
// error before its handler runs; given more, each runs as it always has
// (string_length and abs read their first, ds_map_create takes an optional one).
TEST(GameCalls, FewerArgumentsThanRegisteredStopTheGameMoreRunAsBefore)
{
    struct Case
    {
        const char* name;
        std::string create;
        std::vector<std::string> scripts;
        const char* error; // null: the game ends normally
        const char* output;
    };
    const std::string printLength = "push.e 7\nconv.i.v\npush.s \"abc\"\nconv.s.v\ncall.i string_length 2\n"
                                    "call.i show_debug_message 1\npopz.v\n";
    const std::string executeScript = "push.e 0\nconv.i.v\ncall.i script_execute 1\npopz.v\n";
    const Case cases[] = {
        {"event, too few",
         "push.e 1\nconv.i.v\ncall.i physics_world_create 1\npopz.v\ncall.i physics_world_gravity "
         "0\npopz.v\n" +
             std::string(kEnd),
         {},
         "DoCall :: physics_world_gravity called with 0 arguments (it takes 2)",
         nullptr},
        {"event, too many",
         printLength +
             "push.e 1\nconv.i.v\npush.e -3\nconv.i.v\ncall.i abs 2\ncall.i show_debug_message 1\npopz.v\n"
             "push.e 5\nconv.i.v\ncall.i ds_map_create 1\ncall.i show_debug_message 1\npopz.v\n" +
             kEnd,
         {},
         nullptr,
         "3\n3\n0\n"},
        {"script_execute, too few",
         executeScript + kEnd,
         {"push.s \"x\"\nconv.s.v\ncall.i string_insert 1\npopz.v\n"},
         "DoCall :: string_insert called with 1 arguments (it takes 3)",
         nullptr},
        {"script_execute, too many", executeScript + kEnd, {printLength}, nullptr, "3\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RunResult r = RunGame(HandMadeGame(c.create, c.scripts));
        ExpectNoMemoryFault(r);
        if (c.error != nullptr)
        {
            EXPECT_NE(r.exitCode, 0) << r.console;
            EXPECT_NE((r.console + r.output).find(c.error), std::string::npos) << r.console << r.output;
        }
        else
        {
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(r.output, c.output) << r.console;
        }
    }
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
