// Whole-game: the real runner on a game built for the debugger, driven over
// loopback by the test client: the hold before the first room, login and
// update, the game structure, breakpoints, stepping, state, watches, ds
// views, pings, malformed and split commands, and a client that goes away.
#include "support/DebugClient.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"
#include "support/Test_Assembler.h"

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <csignal>

using namespace zktest;

namespace
{
struct DebugGame
{
    Bytes game;
    Bytes debugFile;
};

// One event of the test object: its type, number, code name and source.
struct EventCode
{
    int type;
    int number;
    std::string name;
    std::string source;
};

// A game of one object, obj_counter, with the given events and the script
// add_one; the room holds one instance at (10, 20).
DebugGame BuildObjectGame(const std::vector<EventCode>& events)
{
    EnsureRunnerNames();
    GameFileWriter w;
    GameHeaderInfo h;
    h.debugDisabled = 0;
    w.AddOneRoomHeader(h);
    GameCodeCompiler compiler(w);
    compiler.DeclareScripts({{"add_one", "var r;\nr = argument0 + 1;\nreturn r;"}});
    compiler.DeclareResources(CONSTANT_RES_OBJECT, {"obj_counter"});
    ObjectInfo o;
    o.name = "obj_counter";
    for (const EventCode& e : events)
    {
        const int code = compiler.Compile("ztl_Object_obj_counter_" + e.name, e.source);
        EXPECT_GE(code, 0) << compiler.Error();
        o.events.push_back({e.type, e.number, code});
    }
    EXPECT_TRUE(compiler.AddScriptChunk()) << compiler.Error();
    AddObjects(w, {o});
    RoomInfo room;
    RoomInstanceInfo inst;
    inst.x = 10;
    inst.y = 20;
    inst.object = 0;
    inst.id = 100001;
    room.instances = {inst};
    AddRooms(w, {room});
    w.AddCodeChunks();
    return {w.Build(), compiler.DebugFile()};
}

// obj_counter counts its steps and calls a script.
DebugGame BuildGame(const std::string& createExtra = "")
{
    return BuildObjectGame({{0, 0, "Create_0",
                             "counter = 0;\narr[1] = 8;\narr[0] = 7;\nglobal.total = 0;\n"
                             "global.lst = ds_list_create();\n"
                             "var i;\nfor (i = 0; i < 60; i += 1) ds_list_add(global.lst, i);\n"
                             "global.grd = ds_grid_create(30, 20);\n" +
                                 createExtra},
                            {3, 0, "Step_0", "counter += 1;\nglobal.total = add_one(counter);\n"}});
}

// What the tests need of the game structure.
struct Structure
{
    std::map<std::string, uint64_t> codeHandles; // code name -> handle
    std::map<std::string, uint32_t> codeSizes;
    std::map<std::string, uint32_t> userVariables; // name -> id
    uint64_t stepHandle = 0;
    uint64_t scriptHandle = 0;
    std::vector<uint32_t> tags;
    bool complete = false;
};

Structure ParseStructure(const Bytes& body)
{
    Structure s;
    ReplyReader r(body);
    s.tags.push_back(r.U32()); // VER_
    EXPECT_EQ(r.U32(), 4u);
    r.U32();
    s.tags.push_back(r.U32()); // CODE
    const uint32_t codes = r.U32();
    for (uint32_t i = 0; i < codes && !r.failed; ++i)
    {
        const uint32_t index = r.U32();
        const std::string name = r.String();
        const uint32_t n = r.U32();
        r.Skip((n + 3) & ~3u); // bytecode padded to a multiple of four
        s.codeHandles[name] = (static_cast<uint64_t>(index) + 1) << 32;
        s.codeSizes[name] = n;
    }
    s.tags.push_back(r.U32()); // OBJ_
    const uint32_t objects = r.U32();
    for (uint32_t i = 0; i < objects && !r.failed; ++i)
    {
        r.Skip(6 * 4);
        r.String();
        for (int type = 0; type < 11; ++type)
        {
            const uint32_t n = r.U32();
            for (uint32_t k = 0; k < n; ++k)
            {
                r.U32();
                r.U32();
                const uint64_t handle = r.U64();
                r.String();
                if (type == 3) s.stepHandle = handle;
            }
        }
    }
    s.tags.push_back(r.U32()); // SCRT
    const uint32_t scripts = r.U32();
    for (uint32_t i = 0; i < scripts; ++i)
    {
        r.U32();
        const uint64_t handle = r.U64();
        if (r.String() == "add_one") s.scriptHandle = handle;
    }
    s.tags.push_back(r.U32()); // FUNC
    const uint32_t functions = r.U32();
    for (uint32_t i = 0; i < functions; ++i)
        r.String();
    const uint32_t builtins = r.U32();
    for (uint32_t i = 0; i < builtins; ++i)
        r.String();
    const uint32_t users = r.U32();
    for (uint32_t i = 0; i < users; ++i)
    {
        const uint32_t id = r.U32();
        s.userVariables[r.String()] = id;
    }
    r.U64();
    const uint32_t strings = r.U32();
    for (uint32_t i = 0; i < strings; ++i)
        r.String();
    s.tags.push_back(r.U32()); // CCOD
    const uint32_t rooms = r.U32();
    for (uint32_t i = 0; i < rooms; ++i)
    {
        r.String();
        if (r.U32() != 0xFFFFFFFFu) r.U64();
        const uint32_t n = r.U32();
        for (uint32_t k = 0; k < n; ++k)
        {
            r.U32();
            r.U64();
            r.String();
            r.U32();
        }
    }
    s.tags.push_back(r.U32()); // TMLN
    const uint32_t timelines = r.U32();
    EXPECT_EQ(timelines, 0u);
    s.complete = !r.failed && r.Left() == 0;
    return s;
}

// The state reply: paused, and where the VM stopped when it did.
struct State
{
    bool paused = false;
    bool stopped = false;
    uint64_t handle = 0;
    uint32_t pc = 0, self = 0, other = 0;
    ReplyReader::Instance instance;
    uint32_t argumentCount = 0;
    std::vector<ReplyReader::Value> arguments;
    uint32_t frames = 0;
    std::vector<std::pair<uint32_t, ReplyReader::Value>> globals;
    uint32_t lists = 0, grids = 0;
    std::vector<std::pair<uint32_t, uint32_t>> instances;
    std::vector<uint32_t> render; // the words after the count: 32 render states, colour, alpha, 3D
    uint32_t textureSlots = 0;
    uint32_t appSurface = 0;
    std::vector<uint32_t> surfaces;
    bool complete = false;
};

State ParseState(const Bytes& body)
{
    State s;
    ReplyReader r(body);
    s.paused = r.U32() == 1;
    r.U32();
    r.U64();
    if (!s.paused)
    {
        s.complete = !r.failed && r.Left() == 0;
        return s;
    }
    s.handle = r.U64();
    s.stopped = s.handle != ~0ull;
    if (s.stopped)
    {
        s.pc = r.U32();
        s.self = r.U32();
        s.other = r.U32();
        r.Variables();
        s.instance = r.ReadInstance();
        s.argumentCount = r.U32();
        for (uint32_t i = 0; i < s.argumentCount; ++i)
            s.arguments.push_back(r.ReadValue());
        s.frames = r.U32();
        for (uint32_t f = 0; f < s.frames; ++f)
        {
            r.U64();
            r.Skip(12);
            const uint32_t n = r.U32();
            for (uint32_t i = 0; i < n; ++i)
                r.ReadValue();
            r.Variables();
        }
    }
    s.globals = r.Variables();
    r.String(); // console text
    s.lists = r.U32();
    r.U32();
    r.U32();
    r.U32();
    r.U32();
    s.grids = r.U32();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t id = r.U32();
        s.instances.emplace_back(id, r.U32());
    }
    const uint32_t render = r.U32();
    for (uint32_t i = 0; i < render && !r.failed; ++i)
        s.render.push_back(r.U32());
    s.textureSlots = r.U32();
    if (s.textureSlots > 0)
    {
        s.appSurface = r.U32();
        const uint32_t surfaces = r.U32();
        for (uint32_t i = 0; i < surfaces && !r.failed; ++i)
            s.surfaces.push_back(r.U32());
    }
    r.String(); // error text
    s.complete = !r.failed && r.Left() == 0;
    return s;
}

// Asks for the state until it shows the VM stopped (or the time is up).
bool WaitStopped(DebugClient& c, State* state, int timeoutMillis = kDueMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (std::chrono::steady_clock::now() < deadline)
    {
        DebugReply reply;
        if (!c.Request(DebugClient::Command(10, 1), 10, &reply)) return false;
        *state = ParseState(reply.body);
        if (state->stopped) return true;
        usleep(20000);
    }
    return false;
}

const ReplyReader::Value* Find(const std::vector<std::pair<uint32_t, ReplyReader::Value>>& list, uint32_t id)
{
    for (const auto& [k, v] : list)
        if (k == id) return &v;
    return nullptr;
}

// Lets the game run and holds it again between frames, round after round,
// until the global variable `total` is above the bound: a reply marks the
// frame that served its request, so a run, a reply and a pause step at least
// one frame, however slowly the game runs. The last value seen (-1 when none);
// *held gets the last state of the held game.
double RunUntilTotalAbove(DebugClient& c, uint32_t totalId, double bound, State* held)
{
    double total = -1.0;
    for (uint32_t i = 0; i < 50 && total <= bound; ++i)
    {
        DebugReply reply;
        if (!c.SendCommand(4) || !c.Request(DebugClient::Command(1, i, 0), 1, &reply)) break;
        EXPECT_EQ(ReplyReader(reply.body).U32(), 0u); // running
        if (!c.SendCommand(3) || !c.Request(DebugClient::Command(10, 0), 10, &reply)) break;
        *held = ParseState(reply.body);
        if (const ReplyReader::Value* value = Find(held->globals, totalId)) total = value->real;
    }
    return total;
}

class DebuggerGame : public ::testing::Test
{
  protected:
    void Launch(const DebugGame& g, const std::vector<std::pair<std::string, Bytes>>& extra = {})
    {
        std::vector<std::pair<std::string, Bytes>> files = extra;
        files.emplace_back("game.zkdebug", g.debugFile);
        ASSERT_TRUE(runner.Start(dir.Path(), g.game, files));
        port = runner.Port();
        ASSERT_GT(port, 0) << runner.Output();
    }
    void TearDown() override
    {
        client.Close();
        runner.Kill();
        const std::string& out = runner.Output();
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    }

    TempDir dir;
    RunnerChild runner;
    DebugClient client;
    int port = -1;
};
} // namespace

TEST_F(DebuggerGame, HoldsBeforeTheFirstRoomBreaksStepsAndResumes)
{
    Launch(BuildGame());
    ASSERT_TRUE(runner.WaitForOutput("...Waiting for debugger to connect..."));
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    ASSERT_TRUE(runner.WaitForOutput("Debugger connected"));

    // Update echoes its value; the game is held before its first room.
    DebugReply reply;
    ASSERT_TRUE(client.Request(DebugClient::Command(1, 4321, 0), 1, &reply)) << client.Error();
    {
        ReplyReader r(reply.body);
        EXPECT_EQ(r.U32(), 1u); // paused
        EXPECT_EQ(r.U32(), 4321u);
        EXPECT_EQ(reply.size, reply.body.size() + 12);
    }
    State held;
    ASSERT_TRUE(client.Request(DebugClient::Command(10, 1), 10, &reply));
    held = ParseState(reply.body);
    EXPECT_TRUE(held.complete);
    EXPECT_TRUE(held.paused);
    EXPECT_FALSE(held.stopped);
    EXPECT_TRUE(held.instances.empty()); // no room yet

    // The structure: sections in order, code padded, the step's handle.
    ASSERT_TRUE(client.Request(DebugClient::Command(2), 2, &reply));
    Structure s = ParseStructure(reply.body);
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.tags, (std::vector<uint32_t>{0x5645525F, 0x434F4445, 0x4F424A5F, 0x53435254, 0x46554E43,
                                             0x43434F44, 0x544D4C4E}));
    // The tags arrive low byte first: "VER_" reads "_REV" on the wire.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.body.data()), 4), "_REV");
    ASSERT_NE(s.stepHandle, 0u);
    ASSERT_NE(s.scriptHandle, 0u);
    EXPECT_EQ(s.codeHandles["ztl_Object_obj_counter_Step_0"], s.stepHandle);
    ASSERT_TRUE(s.userVariables.count("counter"));
    const uint32_t counterId = s.userVariables["counter"];

    // A breakpoint on the step's first instruction, then run.
    ASSERT_TRUE(client.SendPayload(8, Payload().U32(1).U64(s.stepHandle).U32(1)));
    ASSERT_TRUE(client.SendCommand(4));
    State st;
    ASSERT_TRUE(WaitStopped(client, &st)) << runner.Output();
    EXPECT_TRUE(st.complete);
    EXPECT_EQ(st.handle, s.stepHandle);
    EXPECT_EQ(st.pc, 0u);
    EXPECT_EQ(st.self, 100001u);
    EXPECT_EQ(st.instance.id, 100001u);
    EXPECT_FLOAT_EQ(st.instance.x, 10.0f);
    EXPECT_FLOAT_EQ(st.instance.y, 20.0f);
    ASSERT_NE(Find(st.instance.variables, counterId), nullptr);
    EXPECT_EQ(Find(st.instance.variables, counterId)->real, 0.0);
    EXPECT_EQ(st.frames, 0u);
    ASSERT_EQ(st.instances.size(), 1u);
    EXPECT_EQ(st.instances[0], std::make_pair(100001u, 0u));
    EXPECT_EQ(st.lists, 1u);
    EXPECT_EQ(st.grids, 1u);

    // Clear the breakpoint; step over line 1.
    ASSERT_TRUE(client.SendPayload(8, Payload().U32(1).U64(s.stepHandle).U32(0)));
    ASSERT_TRUE(client.SendCommand(6, 1));
    ASSERT_TRUE(WaitStopped(client, &st));
    EXPECT_EQ(st.handle, s.stepHandle);
    EXPECT_GT(st.pc, 0u);
    EXPECT_EQ(Find(st.instance.variables, counterId)->real, 1.0);

    // Step into the script call of line 2: inside add_one, one frame deep,
    // with its argument.
    ASSERT_TRUE(client.SendCommand(6, 0));
    ASSERT_TRUE(WaitStopped(client, &st));
    EXPECT_EQ(st.handle, s.scriptHandle);
    EXPECT_EQ(st.frames, 1u);
    ASSERT_EQ(st.argumentCount, 1u);
    EXPECT_EQ(st.arguments[0].real, 1.0);

    // Watches: a variable of the stopped self, code that cannot run, a string,
    // a built-in given fewer arguments than it takes (abs of none is abs of
    // undefined, 0) and more; a built-in's fatal error (angle_difference of
    // none) and an argument of the wrong type (string_format(1, "a", 0)) end
    // only the watch, and the game stays held where it stopped.
    {
        AsmContext ctx;
        AsmResult good = Assemble("push.v self.counter", ctx);
        AsmResult bad = Assemble(".word 0x7F000000", ctx); // no instruction: never run
        AsmResult text = Assemble("push.s #0\nconv.s.v", ctx);
        AsmResult few = Assemble("call.i 0 0", ctx);
        AsmResult more = Assemble("push.e 1\nconv.i.v\npush.e -4\nconv.i.v\ncall.i 0 2", ctx);
        AsmResult typed =
            Assemble("push.e 0\nconv.i.v\npush.s #0\nconv.s.v\npush.e 1\nconv.i.v\ncall.i 0 3", ctx);
        ASSERT_TRUE(good.ok && bad.ok && text.ok && few.ok && more.ok && typed.ok);
        Payload p;
        p.U32(7);
        p.U32(11).String("counter").U32(static_cast<uint32_t>(good.code.size())).Raw(good.code);
        p.U32(1).String("counter").U32(1).U32(0).U32(0).U32(0).U32(0);
        p.U32(12).String("?").U32(static_cast<uint32_t>(bad.code.size())).Raw(bad.code);
        p.U32(0).U32(0).U32(0).U32(0);
        p.U32(13).String("\"hi\"").U32(static_cast<uint32_t>(text.code.size())).Raw(text.code);
        p.U32(0).U32(0).U32(1).String("hi").U32(1).U32(4);
        p.U32(14).String("abs()").U32(static_cast<uint32_t>(few.code.size())).Raw(few.code);
        p.U32(0).U32(1).String("abs").U32(1).U32(0).U32(0).U32(0);
        p.U32(15).String("abs(-4, 1)").U32(static_cast<uint32_t>(more.code.size())).Raw(more.code);
        p.U32(0).U32(1).String("abs").U32(1).U32(16).U32(0).U32(0);
        p.U32(16).String("angle_difference()").U32(static_cast<uint32_t>(few.code.size())).Raw(few.code);
        p.U32(0).U32(1).String("angle_difference").U32(1).U32(0).U32(0).U32(0);
        p.U32(17)
            .String("string_format(1, \"a\", 0)")
            .U32(static_cast<uint32_t>(typed.code.size()))
            .Raw(typed.code);
        p.U32(0).U32(1).String("string_format").U32(1).U32(24).U32(1).String("a").U32(1).U32(12);
        ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(9, p.bytes()), 9, &reply));
        ReplyReader r(reply.body);
        ASSERT_EQ(r.U32(), 7u);
        EXPECT_EQ(r.U32(), 11u);
        EXPECT_EQ(r.ReadValue().real, 1.0);
        EXPECT_EQ(r.U32(), 12u);
        EXPECT_EQ(r.ReadValue().text, "Unable to evaluate");
        EXPECT_EQ(r.U32(), 13u);
        EXPECT_EQ(r.ReadValue().text, "hi");
        EXPECT_EQ(r.U32(), 14u);
        EXPECT_EQ(r.ReadValue().real, 0.0);
        EXPECT_EQ(r.U32(), 15u);
        EXPECT_EQ(r.ReadValue().real, 4.0);
        EXPECT_EQ(r.U32(), 16u);
        EXPECT_EQ(r.ReadValue().text, "Unable to evaluate");
        EXPECT_EQ(r.U32(), 17u);
        EXPECT_EQ(r.ReadValue().text, "Unable to evaluate");
        EXPECT_FALSE(r.failed);
        State still;
        ASSERT_TRUE(WaitStopped(client, &still)) << runner.Output();
        EXPECT_EQ(still.handle, st.handle);
        EXPECT_EQ(still.pc, st.pc);
        EXPECT_EQ(runner.Output().find("angle_difference"), std::string::npos) << runner.Output();
    }

    // Step out: back in the step event, no frame.
    ASSERT_TRUE(client.SendCommand(6, 2));
    ASSERT_TRUE(WaitStopped(client, &st));
    EXPECT_EQ(st.handle, s.stepHandle);
    EXPECT_EQ(st.frames, 0u);

    // Step over from the calling line never stops inside the script.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(client.SendCommand(6, 1));
        ASSERT_TRUE(WaitStopped(client, &st));
        EXPECT_EQ(st.handle, s.stepHandle);
        EXPECT_EQ(st.frames, 0u);
    }

    // Run: the game goes on; pause holds it again without a stopped VM.
    EXPECT_GT(RunUntilTotalAbove(client, s.userVariables["total"], 2.0, &held), 2.0) << runner.Output();
    EXPECT_TRUE(held.paused);
    EXPECT_FALSE(held.stopped);
    EXPECT_TRUE(held.complete);

    // Going away resumes the game.
    client.Close();
    ASSERT_TRUE(runner.WaitForOutput("Debugger disconnected"));
    EXPECT_TRUE(runner.Running());
}

// A step asked for while no code runs lands in the next code the game runs.
// A debugger that goes away, or runs the game, before it lands takes the step
// back: the game is not held later at the next line with nobody to let it go
// (here the alarm that ends the game).
TEST_F(DebuggerGame, AStepNotYetLandedEndsWithRunOrDisconnection)
{
    for (const bool disconnect : {true, false})
    {
        SCOPED_TRACE(disconnect ? "disconnection" : "run");
        TempDir gameDir;
        RunnerChild game;
        DebugClient debugger;
        const DebugGame g = BuildObjectGame({{0, 0, "Create_0", "alarm[0] = 10;\n"},
                                             {2, 0, "Alarm_0", "game_end();\n"}});
        ASSERT_TRUE(game.Start(gameDir.Path(), g.game, {{"game.zkdebug", g.debugFile}}));
        ASSERT_TRUE(debugger.Connect(game.Port())) << debugger.Error();
        // Run into the room (its create event sets the alarm), then hold the
        // game between frames: a reply marks the frame that served a request.
        DebugReply reply;
        ASSERT_TRUE(debugger.SendCommand(4));
        ASSERT_TRUE(debugger.Request(DebugClient::Command(1), 1, &reply));
        ASSERT_TRUE(debugger.SendCommand(3));
        ASSERT_TRUE(debugger.Request(DebugClient::Command(10, 0), 10, &reply));
        ASSERT_TRUE(ParseState(reply.body).paused);
        ASSERT_TRUE(debugger.SendCommand(6, 1));
        if (disconnect)
        {
            debugger.Close();
            ASSERT_TRUE(game.WaitForOutput("Debugger disconnected"));
        }
        else
            ASSERT_TRUE(debugger.SendCommand(4));
        EXPECT_EQ(game.Wait(kDueMillis), 0) << game.Output();
        const std::string& out = game.Output();
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    }
}

// Breakpoints on the room-end and game-end events hold the game there as in
// any frame, whether game_end() or a termination signal ended it: the
// debugger sees each stop and lets the game go on. The game still ends when
// the debugger goes away, or when another stop request comes while it holds
// (the later breakpoint then holds nothing), and a hold past the stop
// watch's five seconds is the debugger's wait, not a runner stuck.
TEST_F(DebuggerGame, BreakpointsHoldInTheEndEvents)
{
    enum class Then
    {
        Resume,     // run, at each of the two stops
        GoAway,     // the debugger disconnects at the first
        StopAgain,  // a termination signal at the first
        HoldLong,   // held 6 s at the first, then run at each
    };
    const struct
    {
        const char* name;
        bool signal; // the game is stopped by SIGTERM, else ends with game_end()
        Then then;
    } cases[] = {
        {"game_end(), run at each", false, Then::Resume},
        {"a termination signal, run at each", true, Then::Resume},
        {"a termination signal, the debugger goes away", true, Then::GoAway},
        {"game_end(), then a termination signal", false, Then::StopAgain},
        {"a termination signal, then another", true, Then::StopAgain},
        {"a termination signal, held past the stop watch's limit", true, Then::HoldLong},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir gameDir;
        RunnerChild game;
        DebugClient debugger;
        const DebugGame g = BuildObjectGame(
            {{0, 0, "Create_0", "n = 0;\n"},
             {3, 0, "Step_0",
              std::string("n += 1;\nif (n == 3) { show_debug_message(\"playing\"); ") +
                  (c.signal ? "" : "game_end();") + " }\n"},
             {7, 5, "Other_5", "show_debug_message(\"room end\");\n"},
             {7, 3, "Other_3", "show_debug_message(\"game end\");\nshow_debug_message(\"game end done\");\n"}});
        ASSERT_TRUE(game.Start(gameDir.Path(), g.game, {{"game.zkdebug", g.debugFile}}));
        ASSERT_TRUE(debugger.Connect(game.Port())) << debugger.Error();
        DebugReply reply;
        ASSERT_TRUE(debugger.Request(DebugClient::Command(2), 2, &reply));
        Structure s = ParseStructure(reply.body);
        const uint64_t roomEnd = s.codeHandles["ztl_Object_obj_counter_Other_5"];
        const uint64_t gameEnd = s.codeHandles["ztl_Object_obj_counter_Other_3"];
        ASSERT_NE(roomEnd, 0u);
        ASSERT_NE(gameEnd, 0u);
        ASSERT_TRUE(debugger.SendPayload(8, Payload().U32(2).U64(roomEnd).U32(1).U64(gameEnd).U32(1)));
        ASSERT_TRUE(debugger.SendCommand(4));
        ASSERT_TRUE(game.WaitForOutput("playing\n")) << game.Output();
        if (c.signal) { ASSERT_TRUE(game.Signal(SIGTERM)); }
        State st;
        ASSERT_TRUE(WaitStopped(debugger, &st)) << game.Output();
        EXPECT_EQ(st.handle, roomEnd);
        EXPECT_EQ(game.Output().find("room end\n"), std::string::npos) << game.Output();
        switch (c.then)
        {
            case Then::HoldLong:
                std::this_thread::sleep_for(std::chrono::seconds(6));
                EXPECT_TRUE(game.Running()) << game.Output();
                [[fallthrough]];
            case Then::Resume:
                ASSERT_TRUE(debugger.SendCommand(4));
                // The stop at the game end (the state of the stop before may come first).
                for (int i = 0; i < 100 && st.handle != gameEnd; ++i)
                    if (!WaitStopped(debugger, &st)) break;
                EXPECT_EQ(st.handle, gameEnd);
                EXPECT_NE(game.Output().find("room end\n"), std::string::npos) << game.Output();
                EXPECT_EQ(game.Output().find("game end\n"), std::string::npos) << game.Output();
                ASSERT_TRUE(debugger.SendCommand(4));
                break;
            case Then::GoAway:
                debugger.Close();
                break;
            case Then::StopAgain:
                ASSERT_TRUE(game.Signal(SIGTERM));
                break;
        }
        EXPECT_EQ(game.Wait(kDueMillis), 0) << game.Output();
        const std::string& out = game.Output();
        const std::string said = gameDir.Read("out.txt");
        EXPECT_NE(said.find("room end\ngame end\ngame end done\n"), std::string::npos) << said;
        EXPECT_EQ(out.find("The stopped game"), std::string::npos) << out;
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    }
}

// The render and texture sections of the state carry the game's draw colour,
// alpha and 3D mode and its surfaces, each only when its bit asks for it.
TEST_F(DebuggerGame, StateSendsTheDrawStateAndSurfacesItIsAskedFor)
{
    Launch(BuildGame("draw_set_colour(make_colour_rgb(1, 2, 3)); draw_set_alpha(0.5); d3d_start();\n"
                     "global.s1 = surface_create(8, 8);\nglobal.s2 = surface_create(16, 4);\n"
                     "surface_free(global.s1);\nglobal.s3 = surface_create(4, 4);\n"));
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    DebugReply reply;
    ASSERT_TRUE(client.Request(DebugClient::Command(2), 2, &reply));
    Structure s = ParseStructure(reply.body);
    // Let a few frames draw (the application surface is made by the first),
    // then hold the game between frames. The runner serves commands once a
    // frame, after its step, so a run and a pause that reach it in the same
    // frame leave the game held with no step between them, however long the
    // client waited. A reply marks the frame that served its request: run,
    // wait for a reply, then pause, and at least one frame steps each round.
    State st;
    ASSERT_GT(RunUntilTotalAbove(client, s.userVariables["total"], 3.0, &st), 3.0) << runner.Output();
    ASSERT_TRUE(st.paused);
    EXPECT_TRUE(st.complete);
    EXPECT_TRUE(st.render.empty());
    EXPECT_EQ(st.textureSlots, 0u);

    ASSERT_TRUE(client.Request(DebugClient::Command(10, 6), 10, &reply));
    st = ParseState(reply.body);
    EXPECT_TRUE(st.complete);
    EXPECT_TRUE(st.instances.empty()); // bit 0 clear
    ASSERT_EQ(st.render.size(), 35u);
    EXPECT_EQ(st.render[32], 0x030201u); // red in the low byte
    EXPECT_EQ(st.render[33], 127u);
    EXPECT_EQ(st.render[34], 1u);
    // Every surface has a texture of its own.
    EXPECT_GE(st.textureSlots, 3u);
    const ReplyReader::Value* s2 = Find(st.globals, s.userVariables["s2"]);
    const ReplyReader::Value* s3 = Find(st.globals, s.userVariables["s3"]);
    ASSERT_TRUE(s2 != nullptr && s3 != nullptr);
    EXPECT_NE(st.appSurface, 0xFEEEDEADu);
    // Ids are small, one to a bucket: bucket order is id order.
    std::vector<uint32_t> expected = {st.appSurface, static_cast<uint32_t>(s2->real),
                                      static_cast<uint32_t>(s3->real)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(st.surfaces, expected);
}

TEST_F(DebuggerGame, DsViewsArraysAndInstancesAnswerAsTheLayoutSays)
{
    Launch(BuildGame());
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    DebugReply reply;
    ASSERT_TRUE(client.Request(DebugClient::Command(2), 2, &reply));
    Structure s = ParseStructure(reply.body);
    ASSERT_TRUE(client.SendPayload(8, Payload().U32(1).U64(s.stepHandle).U32(1)));
    ASSERT_TRUE(client.SendCommand(4));
    State st;
    ASSERT_TRUE(WaitStopped(client, &st));

    // Instances: one that exists and one that does not.
    ASSERT_TRUE(client.Request(
        DebugClient::CommandWithPayload(7, Payload().U32(2).U32(100001).U32(5).bytes()), 7, &reply));
    {
        ReplyReader r(reply.body);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), 100001u); // the id asked for, then its block
        EXPECT_EQ(r.ReadInstance().id, 100001u);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.Left(), 0u);
    }

    // A list of 60 from -1 (too many: none) and from 40 (20); a grid of 30 x 20
    // from -1 (none) and column 3 (20 values); a missing list.
    Payload views;
    views.U32(5).U32(0).U32(0).S32(-1).U32(0).U32(0).S32(40).U32(5).U32(0).S32(-1).U32(5).U32(0).S32(3);
    views.U32(0).U32(9).S32(0);
    ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(12, views.bytes()), 12, &reply));
    {
        ReplyReader r(reply.body);
        EXPECT_EQ(r.U32(), 5u);
        r.Skip(12);
        EXPECT_EQ(r.U32(), 60u);
        EXPECT_EQ(r.U32(), 0u);
        r.Skip(12);
        EXPECT_EQ(r.U32(), 60u);
        ASSERT_EQ(r.U32(), 20u);
        EXPECT_EQ(r.ReadValue().real, 40.0);
        for (int i = 1; i < 20; ++i)
            r.ReadValue();
        r.Skip(12);
        EXPECT_EQ(r.U32(), 30u);
        EXPECT_EQ(r.U32(), 20u);
        EXPECT_EQ(r.U32(), 0u);
        r.Skip(12);
        r.Skip(8);
        ASSERT_EQ(r.U32(), 1u);
        for (int i = 0; i < 20; ++i)
            r.ReadValue();
        r.Skip(12);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.Left(), 0u);
    }

    // The instance's array by its reference: two rows? one row of two.
    const uint32_t arrId = s.userVariables["arr"];
    const ReplyReader::Value* arr = Find(st.instance.variables, arrId);
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->kind & 0xFFFFFF, 2u);
    Payload arrays;
    arrays.U32(2).U64(arr->reference).S32(-1).U64(0x1234567890ull).S32(0);
    ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(11, arrays.bytes()), 11, &reply));
    {
        ReplyReader r(reply.body);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U64(), arr->reference);
        EXPECT_EQ(r.U32(), 1u); // rows
        EXPECT_EQ(r.U32(), 0u);
        ASSERT_EQ(r.U32(), 1u);
        ASSERT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.ReadValue().real, 7.0);
        EXPECT_EQ(r.ReadValue().real, 8.0);
        // A reference that names no live array is never followed.
        EXPECT_EQ(r.U64(), 0x1234567890ull);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.Left(), 0u);
    }

    // Set value: list entry 2 becomes "abc"; outside the list: refused.
    Payload set;
    set.U32(0).U32(0).U32(2).U32(0).U32(1).String("abc");
    ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(16, set.bytes()), 16, &reply));
    EXPECT_EQ(ReplyReader(reply.body).U32(), 1u);
    Payload setOut;
    setOut.U32(0).U32(0).U32(600).U32(0).U32(0).F64(1.0);
    ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(16, setOut.bytes()), 16, &reply));
    EXPECT_EQ(ReplyReader(reply.body).U32(), 0u);
    ASSERT_TRUE(client.Request(
        DebugClient::CommandWithPayload(12, Payload().U32(1).U32(0).U32(0).S32(2).bytes()), 12, &reply));
    {
        ReplyReader r(reply.body);
        r.Skip(4 + 12 + 8);
        EXPECT_EQ(r.ReadValue().text, "abc");
    }
}

// The packet bytes here are written out by hand from the wire layout.
TEST_F(DebuggerGame, HandWrittenCommandBytesAndMalformedPackets)
{
    Launch(BuildGame());
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    // Update (1), echo 0x01020304, split across three sends.
    const Bytes update = {0xDE, 0xC0, 0x11, 0xBE, 0x2C, 0, 0, 0, 0x01, 0, 0, 0, 0x04, 0x03, 0x02,
                          0x01, 0,    0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0,    0,    0,
                          0,    0,    0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0,    0};
    ASSERT_EQ(update.size(), 44u);
    ASSERT_TRUE(client.Send(Bytes(update.begin(), update.begin() + 3)));
    usleep(50000);
    ASSERT_TRUE(client.Send(Bytes(update.begin() + 3, update.begin() + 20)));
    usleep(50000);
    ASSERT_TRUE(client.Send(Bytes(update.begin() + 20, update.end())));
    DebugReply reply;
    ASSERT_TRUE(client.ReadReply(&reply)) << client.Error();
    EXPECT_EQ(reply.type, 1u);
    ASSERT_GE(reply.body.size(), 8u);
    EXPECT_EQ(Bytes(reply.body.begin(), reply.body.begin() + 8), (Bytes{1, 0, 0, 0, 4, 3, 2, 1}));

    // Unknown command numbers (5 and 99) and a command whose size word is
    // below the header get no reply; garbage that is no command is dropped.
    // Replies keep the order of the commands, so the next reply to arrive is
    // the update's, however slowly the game serves them.
    ASSERT_TRUE(client.SendCommand(5));
    ASSERT_TRUE(client.SendCommand(99));
    Bytes lying = DebugClient::Command(7, 8); // claims 8 bytes
    ASSERT_TRUE(client.Send(lying));
    ASSERT_TRUE(client.SendCommand(1, 0x55));
    ASSERT_TRUE(client.ReadReply(&reply)) << client.Error();
    EXPECT_EQ(reply.type, 1u);
    {
        ReplyReader r(reply.body);
        r.U32();
        EXPECT_EQ(r.U32(), 0x55u);
    }
    // Counts that lie about the payload: 1,000,000 instances in 8 bytes,
    // 0x7FFFFFFF breakpoints, a string longer than its packet.
    ASSERT_TRUE(client.Request(DebugClient::CommandWithPayload(7, Payload().U32(1000000).U32(100001).bytes()),
                               7, &reply));
    EXPECT_EQ(ReplyReader(reply.body).U32(), 0u);
    ASSERT_TRUE(client.SendPayload(8, Payload().U32(0x7FFFFFFF).U64(0).U32(1)));
    ASSERT_TRUE(client.Request(
        DebugClient::CommandWithPayload(16, Payload().U32(0).U32(0).U32(0).U32(0).U32(1).U32(40000).bytes()),
        16, &reply));
    EXPECT_EQ(ReplyReader(reply.body).U32(), 0u);
    // Breakpoints at addresses that name no instruction: past the end, an unknown code, an odd offset. None
    // may be planted: the game still runs to the requests below.
    DebugReply structure;
    ASSERT_TRUE(client.Request(DebugClient::Command(2), 2, &structure));
    Structure s = ParseStructure(structure.body);
    Payload bad;
    bad.U32(4).U64(s.stepHandle + 0x100000).U32(1).U64(0x7777ull << 32).U32(1);
    bad.U64(s.stepHandle + 2).U32(1).U64(1).U32(1);
    ASSERT_TRUE(client.SendPayload(8, bad));
    // Buffers and ds structures that do not exist.
    ASSERT_TRUE(client.Request(
        DebugClient::CommandWithPayload(15, Payload().S32(2).S32(77).U32(0).S32(-3).U32(9).bytes()), 15,
        &reply));
    {
        ReplyReader r(reply.body);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), 77u);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.S32(), -3);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    }
    // Commands are served once a frame: the second update is served a frame
    // after the first, so the step event has run in between.
    ASSERT_TRUE(client.SendCommand(4));
    ASSERT_TRUE(client.Request(DebugClient::Command(1, 1, 0), 1, &reply));
    ASSERT_TRUE(client.Request(DebugClient::Command(1, 2, 0), 1, &reply));
    EXPECT_EQ(ReplyReader(reply.body).U32(), 0u); // running, never stopped
    EXPECT_TRUE(runner.Running());

    // A client that disconnects in the middle of a large reply.
    ASSERT_TRUE(client.SendCommand(2));
    client.Close();
    ASSERT_TRUE(runner.WaitForOutput("Debugger disconnected"));
    // A second debugger is served after the first went away.
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    ASSERT_TRUE(client.Request(DebugClient::Command(1, 99, 0), 1, &reply));
    EXPECT_EQ(ReplyReader(reply.body).S32() >= 0, true);
}

TEST_F(DebuggerGame, PingsAnnounceTheGameUntilLogin)
{
    // A UDP socket of the test stands for the editor.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string options =
        "[DEFAULT]\r\ndebugIP=127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r\n";
    Launch(BuildGame(), {{"options.ini", Bytes(options.begin(), options.end())}});
    // Two pings, each a framed "DLW:Ovzr".
    int pings = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDueMillis);
    while (pings < 2 && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{udp, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t b[64];
        ssize_t n = recv(udp, b, sizeof b, 0);
        ASSERT_EQ(n, 20);
        EXPECT_EQ(Bytes(b + 12, b + 20), (Bytes{'D', 'L', 'W', ':', 'O', 'v', 'z', 'r'}));
        ++pings;
    }
    EXPECT_EQ(pings, 2);
    ASSERT_TRUE(client.Connect(port)) << client.Error();
    ASSERT_TRUE(runner.WaitForOutput("DebuggerDestroyIPSocket"));
    // After the login no more pings come.
    usleep(100000);
    uint8_t b[64];
    while (recv(udp, b, sizeof b, MSG_DONTWAIT) > 0)
    {
    }
    pollfd p{udp, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 1200), 0);
    close(udp);
}
