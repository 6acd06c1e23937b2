// Whole-game: the runner loads and prepares the objects of a game file.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Assembles complete one-room game files in memory, runs each as a whole game and judges the
// result by exit code and console text. GameWithObjects puts the given object records beside one
// compiled Create code and a room whose own code ends the game, so a sound file exits by itself.
// The tests hand those bytes to RunGame: sound records must be prepared in order, while a
// malformed one must stop the load before preparation starts.
std::vector<uint8_t> GameWithObjects(const std::vector<std::optional<ObjectInfo>>& objects)
{
    EnsureRunnerNames();
    GameFileWriter w;
    w.AddOneRoomHeader();
    AddObjects(w, objects);
    GameCodeCompiler compiler(w);
    EXPECT_GE(compiler.Compile("Object.obj_player.Create", "lives = 3;"), 0) << compiler.Error();
    RoomInfo room; // ends the game as it starts
    room.code = compiler.Compile("ztl_Room_room0_Create", "game_end();");
    EXPECT_GE(room.code, 0) << compiler.Error();
    AddRooms(w, {room});
    w.AddCodeChunks();
    return w.Build();
}
} // namespace

TEST(ObjectGame, ThreeObjectsArePrepared)
{
    ObjectInfo wall;
    wall.name = "obj_wall";
    wall.solid = 1;
    ObjectInfo player;
    player.name = "obj_player";
    player.events = {{0, 0, 0}, {3, 0, 0}};
    ObjectInfo enemy;
    enemy.name = "obj_enemy";
    // Parents are given by position in the object list, so 1 is obj_player.
    enemy.parent = 1;
    enemy.events = {{4, 0, 0}};
    RunResult r = RunGame(GameWithObjects({wall, player, enemy}));
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // One unbroken string is searched for, so the order of the messages and the absence of other
    // output between them are checked too.
    EXPECT_NE(r.console.find("Object_Prepare() \nPreparing 3 objects:\n\tObjects 0: obj_wall\n"
                             "\tObjects 1: obj_player\n\tObjects 2: obj_enemy\nRoom_Prepare() \n"),
              std::string::npos)
        << r.console;
}

TEST(ObjectGame, MalformedObjectChunkFailsTheLoad)
{
    ObjectInfo bad;
    bad.name = "obj_bad";
    // The second value is the event's sub-number; -5 is what the loader has to refuse.
    bad.events = {{2, -5, 0}};
    RunResult r = RunGame(GameWithObjects({bad}));
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Object_LoadChunk: object 0: event sub-number out of range\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Failed to load the game\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Preparing"), std::string::npos) << r.console;
}
