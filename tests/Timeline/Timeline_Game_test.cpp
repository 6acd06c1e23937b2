// Whole-game: the runner loads paths and time lines, compiles the moments of
// time lines given as source text, and refuses malformed chunks.
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Path.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

using namespace zktest;

namespace
{
void ExpectCleanRun(const RunResult& r)
{
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
    EXPECT_FALSE(r.timedOut);
}

PathInfo Square()
{
    PathInfo p;
    p.name = "path_square";
    p.closed = 1;
    p.points = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    return p;
}
} // namespace

TEST(TimeLineGame, CompiledMomentsAndPathsLoad)
{
    EnsureRunnerNames();
    GameFileWriter w;
    GameHeaderInfo h;
    h.roomOrder = {0};
    w.AddHeader(h);
    w.AddOptions();
    AddPaths(w, {Square()});
    GameCodeCompiler compiler(w);
    int code = compiler.Compile("Timeline.tl_intro.0", "score = path_square + tl_intro;");
    ASSERT_GE(code, 0) << compiler.Error();
    TimeLineInfo t;
    t.name = "tl_intro";
    t.moments = {{0, code}, {60, code}};
    AddTimeLines(w, {t});
    RoomInfo room; // ends the game as it starts
    room.code = compiler.Compile("ztl_Room_room0_Create", "game_end();");
    ASSERT_GE(room.code, 0) << compiler.Error();
    AddRooms(w, {room});
    w.AddCODE();
    w.AddVARI();
    w.AddFUNC();
    w.AddSTRG();
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Process Chunk: PATH"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("TimeLine_Prepare() \nObject_Prepare() \n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Finished PrepareGame()"), std::string::npos) << r.console;
}

TEST(TimeLineGame, SourceMomentsCompileAndAnErrorStopsTheGame)
{
    for (bool broken : {false, true})
    {
        GameFileWriter w;
        GameHeaderInfo h;
        h.roomOrder = {0};
        w.AddHeader(h);
        w.AddOptions();
        TimeLineInfo t;
        t.name = "tl_bad";
        t.moments = {{5, -1, "a = 1;"}, {12, -1, broken ? "a = (1 + ;" : "a = 2;"}};
        AddTimeLines(w, {t});
        RoomInfo room; // ends the game as it starts
        room.codeText = "game_end();";
        AddRooms(w, {room}, true, false);
        RunResult r = RunGame(w.Build());
        ExpectCleanRun(r);
        if (!broken)
        {
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_NE(r.console.find("Finished PrepareGame()"), std::string::npos) << r.console;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.console;
        EXPECT_NE(r.output.find("at time step12\nof time line tl_bad"), std::string::npos)
            << r.output << r.console;
        EXPECT_NE(r.console.find("Failed to compile the actions in the time lines."), std::string::npos)
            << r.console;
        EXPECT_EQ(r.console.find("Object_Prepare()"), std::string::npos) << r.console;
    }
}

TEST(TimeLineGame, MalformedChunksFailTheLoad)
{
    struct Case
    {
        const char* tag;
        const char* message;
    };
    for (const Case& c : {Case{"PATH", "Path_LoadChunk: path 0: points lie outside the file\n"},
                          Case{"TMLN", "TimeLine_LoadChunk: time line 0: moments lie outside the file"}})
    {
        GameFileWriter w;
        w.AddHeader();
        w.AddOptions();
        if (std::string(c.tag) == "PATH")
        {
            PathInfo p = Square();
            p.pointCountOverride = 100000;
            AddPaths(w, {p});
        }
        else
        {
            TimeLineInfo t;
            t.moments = {{1, -1, "a = 1;"}};
            t.momentCountOverride = 0x40000000;
            AddTimeLines(w, {t});
        }
        RunResult r = RunGame(w.Build());
        ExpectCleanRun(r);
        EXPECT_NE(r.exitCode, 0) << c.tag << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("Failed to load the game\n"), std::string::npos) << r.console;
    }
}
