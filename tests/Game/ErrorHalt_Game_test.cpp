// An error the running code cannot go on from ends the game for good: after its
// report nothing of the game runs on any route that starts game code (the
// events of a room change, a restart, the other creates and creation codes, a
// transition's captures, asynchronous events and the requests behind them,
// the rest of a loop), and the runner exits with 255 through its shutdown.
#include "support/GameFileWriter.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// What a code that must not run writes: a line and a file, both "after-<tag>"
// (on a line of its own after the error's, which the report quotes).
std::string Mark(const std::string& tag)
{
    return "show_debug_message(\"after-" + tag + "\"); file_text_close(file_text_open_write(\"after-" + tag +
           ".txt\"));";
}

// An index into a real: an error the running code cannot go on from, raised by
// a value operation (the VM's read and the tree's alike).
const std::string kRaise = "var r; r = 5; r = r[0];";
const char kRaised[] = "trying to index variable that is not an array";

// A loop that never ends by itself and calls nothing; it raises on its first
// turn, and each later turn would copy a text that doubles up to 64 MB: run
// past the error, it takes far longer than any run's limit.
const std::string kLoop = "var t, s, k, q; t = \"0123456789abcdef\"; k = 0; q = 5;"
                          "while (true) { s = q[0]; if (k < 22) { t += t; k += 1; } s = t + t; }";

ObjectSource Object(const std::string& name, std::vector<EventSource> events, bool persistent = false)
{
    ObjectSource o;
    o.name = name;
    o.persistent = persistent;
    o.events = std::move(events);
    return o;
}

// Two rooms: room0 holds one instance of object 0; room1 holds the given
// instances and creation code.
GameSource TwoRooms(std::vector<ObjectSource> objects, std::vector<InstanceSource> next,
                    const std::string& nextCode)
{
    GameSource g;
    g.objects = std::move(objects);
    RoomSource first;
    first.name = "room0";
    first.instances = {{0, 0, 0, "", 0}};
    RoomSource second;
    second.name = "room1";
    second.code = nextCode;
    second.instances = std::move(next);
    g.rooms = {first, second};
    return g;
}

// A game of source texts whose room creation code is `code`: compiled when
// the game starts, run by the VM or, with -oldexec, by the tree.
std::vector<uint8_t> SourceGame(const std::string& code)
{
    GameFileWriter w;
    w.AddOneRoomHeader();
    RoomInfo room;
    room.codeText = code;
    AddRooms(w, {room}, true, false);
    return w.Build();
}

GameSource RoomEndBeforeRoomGoto(bool transition)
{
    return TwoRooms(
        {Object("obj_a",
                {{STEP, 0, std::string(transition ? "transition_kind = 1; " : "") + "room_goto(room1);"},
                 {OTHER, 5, kRaise + "\n" + Mark("room-end")}}),
         Object("obj_b", {{CREATE, 0, Mark("next-create")},
                          {OTHER, 4, Mark("next-room-start")},
                          {STEP, 0, Mark("next-step")}})},
        {{1, 0, 0, Mark("next-creation-code"), 0}}, Mark("next-room-code"));
}
} // namespace

// Each route once: the report, exit code 255, and no line or file of the
// codes that come after the error.
TEST(ErrorHaltGame, NothingOfTheGameRunsAfterAnErrorOnAnyRoute)
{
    const std::string url = "\"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/\"";
    const std::string port = std::to_string(FreeLoopbackPort());
    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>()> game;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"room end before room_goto", [] { return BuildGameOrFail(RoomEndBeforeRoomGoto(false)); }, {}},
        {"room end before room_goto with a transition",
         [] { return BuildGameOrFail(RoomEndBeforeRoomGoto(true)); },
         {}},
        {"game end before game_restart",
         []
         {
             // The first start leaves a file behind: a second would find it.
             return BuildGameOrFail(OneRoomGame(
                 {Object("obj_a", {{CREATE, 0,
                                    "if (file_exists(\"started.txt\")) { " + Mark("restarted-create") +
                                        " } file_text_close(file_text_open_write(\"started.txt\"));"},
                                   {STEP, 0, "game_restart();"},
                                   {OTHER, 3, kRaise + "\n" + Mark("game-end")}})}));
         },
         {}},
        {"the first of several creates",
         []
         {
             GameSource g;
             g.objects = {Object("obj_err", {{CREATE, 0, kRaise + "\n" + Mark("create")}}),
                          Object("obj_b", {{CREATE, 0, Mark("other-create")},
                                           {OTHER, 2, Mark("game-start")},
                                           {OTHER, 4, Mark("room-start")}}),
                          Object("obj_p", {{CREATE, 0, Mark("persistent-create")}}, true)};
             RoomSource room;
             room.code = Mark("room-code");
             room.instances = {{0, 0, 0, Mark("own-creation-code"), 0},
                               {1, 0, 0, Mark("creation-code"), 0},
                               {2, 0, 0, "", 0}};
             g.rooms = {room};
             return BuildGameOrFail(g);
         },
         {}},
        {"a transition's capture: the new room's create",
         []
         {
             return BuildGameOrFail(
                 TwoRooms({Object("obj_a", {{STEP, 0, "transition_kind = 1; room_goto(room1);"}}),
                           Object("obj_new", {{CREATE, 0, kRaise + "\n" + Mark("create")},
                                              {DRAW, 0, Mark("capture-draw")},
                                              {OTHER, 4, Mark("room-start")},
                                              {STEP, 0, Mark("step")}}),
                           Object("obj_b", {{CREATE, 0, Mark("second-create")}})},
                          {{1, 0, 0, Mark("creation-code"), 0}, {2, 0, 0, "", 0}}, Mark("room-code")));
         },
         {}},
        {"a transition's capture: the old room's draw",
         []
         {
             // The frame's own drawing skips the draw events while the room
             // change is pending; the capture of the old room runs them.
             return BuildGameOrFail(TwoRooms(
                 {Object("obj_a",
                         {{STEP, 0, "global.go = 1; transition_kind = 1; room_goto(room1);"},
                          {DRAW, 0,
                           "if (variable_global_exists(\"go\")) { " + kRaise + "\n" + Mark("draw") + " }"},
                          {OTHER, 5, Mark("room-end")}}),
                  Object("obj_b", {{CREATE, 0, Mark("next-create")}, {OTHER, 4, Mark("next-room-start")}})},
                 {{1, 0, 0, Mark("next-creation-code"), 0}}, Mark("next-room-code")));
         },
         {}},
        {"an asynchronous save with another listener and a pending request",
         []
         {
             // The newer request is delivered first; the older one's file
             // would be written when its turn comes.
             return BuildGameOrFail(OneRoomGame(
                 {Object("obj_a",
                         {{CREATE, 0,
                           "var b; b = buffer_create(4, 0, 1); buffer_save_async(b, \"after-first.bin\", 0, "
                           "4); buffer_save_async(b, \"second.bin\", 0, 4);"},
                          {OTHER, 72, kRaise + "\n" + Mark("async")}}),
                  Object("obj_b", {{OTHER, 72, Mark("other-listener")}})}));
         },
         {}},
        {"an HTTP result with another listener and a pending request",
         [url]
         {
             return BuildGameOrFail(
                 OneRoomGame({Object("obj_a", {{CREATE, 0, "http_get(" + url + "); http_get(" + url + ");"},
                                               {OTHER, 62, kRaise + "\n" + Mark("http")}}),
                              Object("obj_b", {{OTHER, 62, Mark("other-listener")}})}));
         },
         {}},
        {"a network event with another listener",
         [port]
         {
             return BuildGameOrFail(OneRoomGame(
                 {Object("obj_a", {{CREATE, 0,
                                    "server = network_create_server(0, " + port +
                                        ", 4); sock = network_create_socket(0); network_connect(sock, "
                                        "\"127.0.0.1\", " +
                                        port + ");"},
                                   {OTHER, 68, kRaise + "\n" + Mark("network")}}),
                  Object("obj_b", {{OTHER, 68, Mark("other-listener")}})}));
         },
         {}},
        {"a heavy loop in bytecode",
         [] {
             return BuildGameOrFail(
                 OneRoomGame({Object("obj_a", {{CREATE, 0, kLoop + "\n" + Mark("loop")}})}));
         },
         {}},
        {"a heavy loop in code compiled at run time",
         [] { return SourceGame(kLoop + "\n" + Mark("loop")); },
         {}},
        {"a heavy loop under -oldexec", [] { return SourceGame(kLoop + "\n" + Mark("loop")); }, {"-oldexec"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options;
        options.extraArgs = c.args;
        const RunResult r = RunGameIn(dir, c.game(), options);
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 255) << r.console;
        EXPECT_NE(r.output.find("FATAL ERROR in"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(kRaised), std::string::npos) << r.output;
        for (const char* never : {"after-", "Sanitizer", "runtime error"})
            EXPECT_EQ(r.console.find(never), std::string::npos) << never << "\n" << r.console;
        EXPECT_EQ(r.output.find("after-"), std::string::npos) << r.output;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
            EXPECT_NE(e.path().filename().string().rfind("after-", 0), 0u) << e.path();
    }
}

// A fatal error (show_error(..., true)) in a room's set-up ends the game with
// exit code 1 and its end events, and halts nothing: the instances after it
// get no create event, so their room end and game end read a variable never
// set, with reading one an error. After the first fatal report every later
// report is silent: those runs end there without a word, and the rest of the
// end events run (the first instance's game end), in the VM and in the tree.
TEST(ErrorHaltGame, AFatalErrorInASetUpKeepsTheEndEventsAndSaysNothingMore)
{
    GameSource game;
    game.objects = {Object("obj_a", {{OTHER, 3, "show_debug_message(\"a end\");"}}),
                    Object("obj_b", {{CREATE, 0, "show_error(\"broken\", true);"}}),
                    Object("obj_c", {{CREATE, 0, "hk_v = 1;"},
                                     {OTHER, 5, "show_debug_message(\"c room end \" + string(hk_v));"},
                                     {OTHER, 3, "show_debug_message(\"c end \" + string(hk_v));"}})};
    RoomSource room;
    room.instances = {{0, 0, 0, "", 0}, {1, 0, 0, "", 0}, {2, 0, 0, "", 0}, {2, 0, 0, "", 0}};
    game.rooms = {room};
    game.options.flags |= 0x400000; // reading an unset variable is an error
    for (const bool tree : {false, true})
    {
        SCOPED_TRACE(tree ? "-oldexec" : "VM");
        game.sourceTexts = tree;
        RunOptions options;
        if (tree) options.extraArgs = {"-oldexec"};
        const RunResult r = RunGame(BuildGameOrFail(game), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.output.find("a end\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("c "), std::string::npos) << r.output;
        // One report, the first: in the log once, shown once (headless: on standard error).
        EXPECT_EQ(r.output.find("ERROR!!! :: "), r.output.rfind("ERROR!!! :: ")) << r.output;
        EXPECT_NE(r.output.find("broken"), std::string::npos) << r.output;
        EXPECT_EQ(r.console.find("hk_v"), std::string::npos) << r.console;
    }
}
