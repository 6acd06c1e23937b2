// Whole games that use buffers: asynchronous saves and loads delivered through
// the asynchronous event, and the script-level errors of the buffer functions.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
ObjectSource Object(const std::string& name, std::vector<EventSource> events)
{
    ObjectSource o;
    o.name = name;
    o.events = std::move(events);
    return o;
}

// The bytes of the file at folder/name somewhere below root; empty when none.
std::string FindFile(const std::string& root, const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        const fs::path& p = it->path();
        if (p.filename() == name && p.parent_path().filename() == folder)
        {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return "<missing>";
}
} // namespace

TEST(BufferGame, AsyncSaveAndLoadArriveAsEvents)
{
    const std::string create = "b = buffer_create(10, 0, 1);"
                               "for (i = 0; i < 10; i += 1) buffer_write(b, 1, i + 1);"
                               "show_debug_message(buffer_save_async(b, \"f.bin\", 0, 10));"
                               "buffer_poke(b, 0, 1, 99);" // after the call: not in f.bin
                               "m = buffer_create(4, 0, 1);"
                               "show_debug_message(buffer_load_async(m, \"missing.bin\", 0, -1));"
                               "buffer_async_group_begin(\"grp\");"
                               "show_debug_message(buffer_save_async(b, \"g.bin\", 0, 2));"
                               "buffer_save_async(b, \"g.bin\", 2, 3);"
                               "show_debug_message(buffer_async_group_end());"
                               "n = 0;";
    const std::string async = "show_debug_message(ds_map_find_value(async_load, \"id\"));"
                              "show_debug_message(ds_map_find_value(async_load, \"status\"));"
                              "n += 1; if (n == 3) game_end();";
    TempDir dir;
    RunResult r =
        RunGameIn(dir, BuildGameOrFail(OneRoomGame({Object("obj", {{0, 0, create}, {7, 72, async}})})));
    ExpectCleanExit(r);
    // Ids count up from 0; the newest request is delivered first, every one with status 1.
    EXPECT_EQ(r.output, "0\n1\n-1\n2\n2\n1\n1\n1\n0\n1\n");
    EXPECT_EQ(FindFile(dir.Path() + "/home", "default", "f.bin"), std::string("\1\2\3\4\5\6\7\10\11\12", 10));
    // Two saves to one name in a group: the first call's bytes are written last.
    EXPECT_EQ(FindFile(dir.Path() + "/home", "grp", "g.bin"), "\x63\x02");
    EXPECT_EQ(FindFile(dir.Path() + "/home", "default", "missing.bin"), "<missing>");
}

TEST(BufferGame, LoadAsyncEnlargesTheBufferAndGroupEndNeedsABegin)
{
    const std::string create = "b = buffer_create(100, 0, 1); buffer_fill(b, 0, 1, 5, 100);"
                               "buffer_save(b, \"default/big.bin\");"
                               "m = buffer_create(4, 0, 1);"
                               "buffer_load_async(m, \"big.bin\", 0, -1);";
    const std::string async =
        "show_debug_message(buffer_get_size(m)); show_debug_message(buffer_peek(m, 99, 1));"
        "buffer_async_group_end();";
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object("obj", {{0, 0, create}, {7, 72, async}})})));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.output.substr(0, 6), "100\n5\n");
    EXPECT_NE(r.console.find("no matching buffer_group_begin"), std::string::npos) << r.console;
}

// A load whose buffer is deleted while it waits reports a failure and leaves
// the buffer that took the slot since as it is.
TEST(BufferGame, LoadAsyncIntoADeletedBufferTouchesNoBuffer)
{
    const std::string create = "b = buffer_create(100, 0, 1); buffer_fill(b, 0, 1, 5, 100);"
                               "buffer_save(b, \"default/big.bin\"); buffer_delete(b);"
                               "m = buffer_create(5000, 2, 1);"
                               "buffer_load_async(m, \"big.bin\", 0, -1);"
                               "buffer_delete(m); n = buffer_create(5000, 2, 1);"
                               "show_debug_message(n == m);";
    const std::string async = "show_debug_message(ds_map_find_value(async_load, \"status\"));"
                              "show_debug_message(buffer_get_size(n)); show_debug_message(buffer_peek(n, 0, 1));"
                              "game_end();";
    TempDir dir;
    RunResult r =
        RunGameIn(dir, BuildGameOrFail(OneRoomGame({Object("obj", {{0, 0, create}, {7, 72, async}})})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "1\n0\n5000\n0\n");
}

TEST(BufferGame, ScriptMisuseIsReportedAndReturnsTheDefault)
{
    // Each result is printed before a marker so it can be told from the error reports.
    const std::string create = "show_debug_message(buffer_create(0, 0, 1)); show_debug_message(\"=\");"
                               "show_debug_message(buffer_create(16, 0, 2048)); show_debug_message(\"=\");"
                               "b = buffer_create(8, 1, 1);"
                               "show_debug_message(buffer_write(b, 1, \"text\")); show_debug_message(\"=\");"
                               "show_debug_message(buffer_copy(b, 0, 4, b, 0)); show_debug_message(\"=\");"
                               "buffer_delete(999);"
                               "show_debug_message(buffer_load(\"nothing.bin\")); show_debug_message(\"=\");"
                               "show_debug_message(buffer_read(77, 1)); show_debug_message(\"=\");"
                               "c = buffer_base64_decode(\"AQL/\");"
                               "show_debug_message(buffer_get_size(c)); show_debug_message(\"=\");"
                               "show_debug_message(buffer_base64_encode(c, 0, 3)); show_debug_message(\"=\");"
                               "show_debug_message(buffer_md5(c, 0, 3)); show_debug_message(\"=\");"
                               "buffer_delete(c);"
                               "show_debug_message(buffer_get_size(c)); show_debug_message(\"=\");"
                               "show_debug_message(buffer_create(1, 0, 1)); show_debug_message(\"=\");"
                               "game_end();";
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object("obj", {{0, 0, create}})})));
    ExpectCleanExit(r);
    std::string results;
    std::string previous;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line); previous = line)
        if (line == "=") results += previous + "\n";
    EXPECT_EQ(results, "-1\n-1\n-1\n0\n-1\n0\n7\nAQL/\n4f989b1ac8e4fab115696571104cfb67\n-1\n1\n");
    for (const char* text :
         {"buffer_create: Illegal size", "buffer_create: Illegal alignment size",
          "Wrong ztl type for buffer type", "Source and Destination buffers can't be the same",
          "Cannot load buffer file", "Illegal Buffer Index"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

// A game that hands over to another one (player_run) takes its asynchronous
// requests with it: its dialogs, saves and loads, and an open save group, are
// neither worked nor delivered in the next game, which gets only its own. The
// saves it asked for are written as it ends, into its own save area.
TEST(BufferGame, AsyncRequestsOfAnEndedGameDoNotReachTheNextOne)
{
    const std::string first = "show_message_async(\"first one\"); get_string_async(\"first two\", \"x\");"
                              "b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 7, 4);"
                              "buffer_save_async(b, \"first.bin\", 0, 4);"
                              "buffer_load_async(b, \"nothing.bin\", 0, -1);"
                              "buffer_async_group_begin(\"open\"); buffer_save_async(b, \"open.bin\", 0, 4);"
                              "player_run(\"second.win\", \"\");";
    const std::string second = "b = buffer_create(2, 0, 1);"
                               "show_debug_message(buffer_save_async(b, \"second.bin\", 0, 2));"
                               "show_debug_message(show_message_async(\"second one\")); alarm[0] = 5;";
    const std::string report =
        "show_debug_message(\"event \" + string(ds_map_find_value(async_load, \"id\")));";
    GameSource next = OneRoomGame(
        {Object("obj_second", {{0, 0, second}, {7, 63, report}, {7, 72, report}, {2, 0, "game_end();"}})});
    next.name = "SecondGame";
    const std::vector<uint8_t> nextFile = BuildGameOrFail(next);
    RunOptions options;
    options.extraFiles["second.win"] = std::string(nextFile.begin(), nextFile.end());
    TempDir dir;
    // Made in the end step, after the step's asynchronous pass: the game ends
    // before another pass could work them.
    RunResult r =
        RunGameIn(dir, BuildGameOrFail(OneRoomGame({Object("obj_first", {{3, 2, first}})})), options);
    ExpectCleanExit(r);
    // The first game made requests 0 to 3; the second game's follow.
    EXPECT_EQ(r.output, "The save group \"open\" was not ended: its 1 save was not made: open/open.bin.\n"
                        "4\n5\nevent 5\nevent 4\n")
        << r.console;
    // No display: a dialog that is shown logs its text.
    EXPECT_EQ(r.console.find("first one"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("first two"), std::string::npos) << r.console;
    EXPECT_EQ(dir.Read("home/data/TestGame/default/first.bin"), "\7\7\7\7");
    EXPECT_EQ(dir.Read("home/data/SecondGame/default/first.bin"), "");
    EXPECT_EQ(FindFile(dir.Path() + "/home", "open", "open.bin"), "<missing>");
    EXPECT_EQ(FindFile(dir.Path() + "/home", "default", "second.bin"), std::string(2, '\0'));
}

// The game end is a game's last chance to save: the asynchronous saves it asks
// for (alone or in a group) are written before the runner ends, whether the
// game ended itself or a termination signal stopped it, though no asynchronous
// pass comes to deliver them.
TEST(BufferGame, SavesAskedForInTheGameEndAreWritten)
{
    const std::string fill = "var b; b = buffer_create(8, 0, 1); buffer_fill(b, 0, 1, 42, 8);";
    const struct
    {
        const char* name;
        const char* step;
        bool signal;
        const char* save;
        const char* file; // in the save area
        bool tree;
    } cases[] = {
        {"after game_end()", "game_end();", false, "buffer_save_async(b, \"end.bin\", 0, 8);",
         "default/end.bin", false},
        {"a group, after game_end()", "game_end();", false,
         "buffer_async_group_begin(\"grp\"); buffer_save_async(b, \"end.bin\", 0, 4);"
         "buffer_save_async(b, \"two.bin\", 0, 8); buffer_async_group_end();",
         "grp/two.bin", false},
        {"after a termination signal", "show_debug_message(\"playing\");", true,
         "buffer_save_async(b, \"end.bin\", 0, 8);", "default/end.bin", false},
        {"after a termination signal, -oldexec", "show_debug_message(\"playing\");", true,
         "buffer_save_async(b, \"end.bin\", 0, 8);", "default/end.bin", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameSource game = OneRoomGame({Object("obj", {{3, 0, c.step}, {7, 3, fill + c.save}})});
        game.sourceTexts = c.tree;
        RunOptions options;
        if (c.tree) options.extraArgs = {"-oldexec"};
        if (c.signal)
            options.whileRunning = [](int pid, const std::string& console)
            {
                if (console.find("playing\n") == std::string::npos) return true;
                kill(pid, SIGTERM);
                return false;
            };
        TempDir dir;
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(dir.Read(std::string("home/data/TestGame/") + c.file), std::string(8, '*'));
    }
}

// When the stop watch ends a game whose end events hang (here after a
// termination signal, a game end that queues saves, alone and in a group, and
// then sleeps for ever), the saves it queued are not made: the runner says so
// once, with their count and first names, where it says why it ended the
// process (the console, the -output and -debugoutput logs, standard error).
TEST(BufferGame, TheStopWatchSaysWhichQueuedSavesItLeftUnmade)
{
    const std::string gameEnd =
        "var b; b = buffer_create(8, 0, 1); buffer_fill(b, 0, 1, 42, 8);"
        "var i; for (i = 0; i < 3; i += 1) buffer_save_async(b, \"s\" + string(i) + \".sav\", 0, 8);"
        "buffer_async_group_begin(\"grp\"); buffer_save_async(b, \"g0.sav\", 0, 8);"
        "buffer_save_async(b, \"g1.sav\", 0, 8); buffer_async_group_end();"
        "show_debug_message(\"hanging\"); while (true) sleep(1000);";
    GameSource game =
        OneRoomGame({Object("obj", {{3, 0, "show_debug_message(\"playing\");"}, {7, 3, gameEnd}})});
    TempDir dir;
    RunOptions options;
    options.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    options.whileRunning = [](int pid, const std::string& console)
    {
        if (console.find("playing\n") == std::string::npos) return true;
        kill(pid, SIGTERM);
        return false;
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 124) << r.console;
    const std::string said =
        "5 saves the game queued were not made: default/s0.sav, default/s1.sav, default/s2.sav and 2 more.\n";
    const std::string watch = "The stopped game made no progress for 5 seconds; the runner ends the process "
                              "(exit code 124).\n";
    EXPECT_NE(r.output.find(watch + said), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(said), r.output.rfind(said)) << r.output;
    EXPECT_NE(r.console.find("zentravik: " + said), std::string::npos) << r.console;
    EXPECT_NE(dir.Read("debug.txt").find(said), std::string::npos) << dir.Read("debug.txt");
    EXPECT_EQ(FindFile(dir.Path() + "/home", "default", "s0.sav"), "<missing>");
}

// A save group that the game end begins and never ends holds saves that no
// one makes: the runner says so once, with the group's name, the count and
// the saves' names, and writes none of them; after game_end() as after a
// termination signal, in the VM and in the tree.
TEST(BufferGame, AGroupNeverEndedIsSaidToBeDropped)
{
    const std::string gameEnd = "var b; b = buffer_create(8, 0, 1); buffer_fill(b, 0, 1, 42, 8);"
                                "buffer_async_group_begin(\"grp\"); buffer_save_async(b, \"a.sav\", 0, 8);"
                                "buffer_save_async(b, \"b.sav\", 0, 8); show_debug_message(\"ended\");";
    const std::string said =
        "The save group \"grp\" was not ended: its 2 saves were not made: grp/a.sav, grp/b.sav.\n";
    for (const bool signal : {false, true})
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE(std::string(signal ? "a termination signal" : "game_end()") +
                         (tree ? ", -oldexec" : ""));
            GameSource game = OneRoomGame(
                {Object("obj", {{3, 0, signal ? "show_debug_message(\"playing\");" : "game_end();"},
                                {7, 3, gameEnd}})});
            game.sourceTexts = tree;
            RunOptions options;
            if (tree) options.extraArgs = {"-oldexec"};
            if (signal)
                options.whileRunning = [](int pid, const std::string& console)
                {
                    if (console.find("playing\n") == std::string::npos) return true;
                    kill(pid, SIGTERM);
                    return false;
                };
            TempDir dir;
            const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_NE(r.output.find("ended\n" + said), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find(said), r.output.rfind(said)) << r.output;
            EXPECT_NE(r.console.find("zentravik: " + said), std::string::npos) << r.console;
            EXPECT_EQ(FindFile(dir.Path() + "/home", "grp", "a.sav"), "<missing>");
        }
}
