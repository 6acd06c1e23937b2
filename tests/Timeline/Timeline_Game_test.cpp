// Whole-game: the runner loads paths and time lines, compiles the moments of
// time lines given as source text, refuses malformed chunks, and runs the
// moments an instance's time line passes.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/GameFileWriter_Path.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

using namespace zktest;

namespace
{
// Looks only for sanitizer reports and a timeout. The exit code is left to the caller, because
// these tests include games that must fail to load as well as games that must end normally, and
// both have to stay free of reports.
void ExpectCleanRun(const RunResult& r)
{
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
    EXPECT_FALSE(r.timedOut);
}

// Shared by two tests: one loads the four corners as they are, the other overrides only the stored
// point count, so the count is the one thing wrong with that path.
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
    w.AddOneRoomHeader();
    AddPaths(w, {Square()});
    GameCodeCompiler compiler(w);
    // Compile gives a negative number on failure, hence the check below before the index goes into
    // a moment.
    int code = compiler.Compile("Timeline.tl_intro.0", "score = path_square + tl_intro;");
    ASSERT_GE(code, 0) << compiler.Error();
    TimeLineInfo t;
    t.name = "tl_intro";
    // Steps 0 and 60 refer to the same compiled code, so two moments may share one code index.
    t.moments = {{0, code}, {60, code}};
    AddTimeLines(w, {t});
    RoomInfo room; // ends the game as it starts
    // The game has to end by itself with exit code 0, otherwise the run would last until the time
    // limit and ExpectCleanRun would fail.
    room.code = compiler.Compile("ztl_Room_room0_Create", "game_end();");
    ASSERT_GE(room.code, 0) << compiler.Error();
    AddRooms(w, {room});
    // Comes after the last Compile call, so that the room's code is there to be written along with
    // the moments' code.
    w.AddCodeChunks();
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Process Chunk: PATH"), std::string::npos) << r.console;
    // Both lines are searched as one string, which pins the order too: objects are prepared
    // directly after time lines, with nothing printed in between.
    EXPECT_NE(r.console.find("TimeLine_Prepare() \nObject_Prepare() \n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Finished PrepareGame()"), std::string::npos) << r.console;
}

TEST(TimeLineGame, SourceMomentsCompileAndAnErrorStopsTheGame)
{
    // The same game is built twice and differs only in the text of its second moment, so the good
    // run shows that the broken expression alone causes the failure.
    for (bool broken : {false, true})
    {
        GameFileWriter w;
        w.AddOneRoomHeader();
        TimeLineInfo t;
        t.name = "tl_bad";
        // A code index of -1 goes with source text here. The moment at step 5 is good in both
        // rounds, so the report has to name step 12 and not simply the first moment.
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
        // In a good start this line follows time line preparation, so its absence shows that
        // start-up stopped before the objects were prepared.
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
        // No room is added, since the load is expected to stop at the damaged chunk and never
        // reach play.
        GameFileWriter w;
        w.AddHeader();
        w.AddOptions();
        if (std::string(c.tag) == "PATH")
        {
            PathInfo p = Square();
            // The chunk claims 100000 points while only four are written, so the claimed array
            // runs past the end of the file.
            p.pointCountOverride = 100000;
            AddPaths(w, {p});
        }
        else
        {
            TimeLineInfo t;
            t.moments = {{1, -1, "a = 1;"}};
            // A moment takes 8 bytes, a step and an event offset. 0x40000000 * 8 is 0x200000000,
            // whose low 32 bits are 0, so a size check done in 32 bits would see an empty list and
            // let the count through.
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

namespace
{
// One object whose create code starts the time line "tl" and whose step
// event ends the game after `steps` steps; every moment prints its step.
GameSource TimeLineGame(const std::string& start, int steps)
{
    TimeLineSource t{"tl", {}};
    // Each moment prints its own number, so the output records both which moments ran and in what
    // order.
    for (int step : {0, 1, 2, 3})
        t.moments.push_back({step, "show_debug_message('m" + std::to_string(step) + "');"});
    // The text in `start` is appended after the index and running assignments, so it can add a
    // speed, a position or looping to them. The counter n starts at 0 and grows once per step
    // event, so steps = 6 ends the game in the sixth one.
    ObjectSource o{"obj_runner",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{0, 0, "n = 0; timeline_index = tl; timeline_running = true; " + start},
                    {3, 0, "n += 1; if (n == " + std::to_string(steps) + ") game_end();"}}};
    GameSource g = OneRoomGame({o});
    g.timelines = {t};
    return g;
}
} // namespace

TEST(TimeLineGame, MomentsRecordsWrittenByHandRun)
{
    // The TMLN chunk byte by byte: a count, the entry offsets, and per time
    // line its name, moment count and (step, event entry offset) pairs; an
    // event entry is a sub-number and an action list as in the objects, the
    // action record holding the code index at 32.
    EnsureRunnerNames();
    GameFileWriter w;
    GameHeaderInfo h;
    // Matches the id given to the single room instance further down.
    h.lastInstanceId = 100001;
    w.AddOneRoomHeader(h);
    GameCodeCompiler cc(w);
    int m5 = cc.Compile("Timeline.tl_hand.5", "show_debug_message('five');");
    int m7 = cc.Compile("Timeline.tl_hand.7", "show_debug_message('seven'); game_end();");
    // Has to precede the compilation of the create code, which uses tl_hand as a value. The chunk
    // written below holds just this one time line.
    cc.DeclareResources(CONSTANT_RES_TIMELINE, {"tl_hand"});
    int create = cc.Compile("ztl_Object_obj_Create_0",
                            "timeline_index = tl_hand; timeline_position = 4; timeline_running = true;");
    ASSERT_GE(m5, 0) << cc.Error();
    ASSERT_GE(m7, 0) << cc.Error();
    ASSERT_GE(create, 0) << cc.Error();
    ChunkBuilder& c = w.AddChunk("TMLN");
    c.U32(1);
    // Offsets are written in two stages: a slot is reserved first, then filled with the position
    // of its target once the writing gets there.
    uint32_t entry = c.LocalRefSlot();
    c.SetLocalRef(entry, c.Pos());
    c.StringRef("tl_hand").U32(2);
    c.S32(5);
    uint32_t event5 = c.LocalRefSlot();
    c.S32(7);
    uint32_t event7 = c.LocalRefSlot();
    // Both event entries follow the complete list of pairs, and each one fills the slot reserved
    // beside its step. The first element spells out the pair type so that the second can be given
    // as bare braces.
    for (auto [slot, code] : {std::pair<uint32_t, int>{event5, m5}, {event7, m7}})
    {
        c.SetLocalRef(slot, c.Pos());
        c.S32(0).U32(1); // sub-number, one action
        uint32_t action = c.LocalRefSlot();
        c.SetLocalRef(action, c.Pos());
        // 32 + 4 + 24 + 4 bytes make a 64 byte action record.
        c.Zeros(32).S32(code).Zeros(24).U32(0);
    }
    ObjectInfo o;
    o.name = "obj";
    ObjectEventInfo ev;
    ev.code = create;
    o.events = {ev};
    AddObjects(w, {o});
    RoomInfo room;
    RoomInstanceInfo inst;
    inst.id = 100001;
    room.instances = {inst};
    AddRooms(w, {room});
    w.AddCodeChunks();
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Starting at 4, the time line meets step 5 and then step 7, where the game ends. Exact
    // equality also rules out a moment running twice.
    EXPECT_EQ(r.output, "five\nseven\n") << r.console;
}

TEST(TimeLineGame, ThePassRunsEachMomentOnceInEveryDirection)
{
    // The object and its moments are the same in every case; only the extra create code and the
    // number of steps change.
    struct Case
    {
        const char* what;
        std::string start;
        // At speed 1 each step event corresponds to one unit of the time line, so six steps of the
        // forward loop print six moments: m0 to m3, then m0 and m1 again.
        int steps;
        // After the jump to 2 with speed 0, the expected text holds the steps below 2 once over
        // four step events, and m2 does not appear.
        const char* output;
    } cases[] = {
        {"forward", "", 6, "m0\nm1\nm2\nm3\n"},
        {"two steps at a time", "timeline_speed = 2;", 3, "m0\nm1\nm2\nm3\n"},
        {"backward", "timeline_speed = -1; timeline_position = 3;", 6, "m3\nm2\nm1\nm0\n"},
        {"backward from between moments", "timeline_speed = -1; timeline_position = 2.5;", 5, "m2\nm1\nm0\n"},
        {"standing still after a jump", "timeline_speed = 0; timeline_position = 2;", 4, "m0\nm1\n"},
        {"looping forward", "timeline_loop = true;", 6, "m0\nm1\nm2\nm3\nm0\nm1\n"},
        {"looping backward", "timeline_loop = true; timeline_speed = -1; timeline_position = 3;", 6,
         "m3\nm2\nm1\nm0\nm3\nm2\n"},
    };
    // Going backward from 2.5 at speed -1, the position falls to 1.5, 0.5 and -0.5, passing steps
    // 2, 1 and 0 in turn. Going forward at speed 2, the first pass takes m0 and m1 and the second
    // m2 and m3, which leaves the third with nothing to run.
    for (const Case& c : cases)
    {
        RunResult r = RunGame(BuildGameOrFail(TimeLineGame(c.start, c.steps)));
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, c.output) << c.what << "\n" << r.console;
    }
}
