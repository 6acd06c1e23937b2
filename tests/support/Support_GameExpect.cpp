// The test-side helpers of whole games (they report through GoogleTest, so the
// demo builder, which compiles Support_Game.cpp alone, does not take them).
#include "support/Support_Game.h"

#include <gtest/gtest.h>

namespace zktest
{
// The expectation does not end the test, so after a compile error the caller goes on with an empty
// vector.
std::vector<uint8_t> BuildGameOrFail(const GameSource& game)
{
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(BuildGame(game, &file, &error)) << error;
    return file;
}

GameSource OneRoomGame(std::vector<ObjectSource> objects, int speed, const std::string& roomCode)
{
    GameSource g;
    g.objects = std::move(objects);
    RoomSource r;
    r.name = "room0";
    r.speed = speed;
    r.code = roomCode;
    // Instance i is of object i, and the id 0 leaves the numbering to BuildGame, so the first
    // object's instance gets 100001.
    for (size_t i = 0; i < g.objects.size(); ++i)
        r.instances.push_back({static_cast<int>(i), 0, 0, "", 0});
    g.rooms.push_back(r);
    return g;
}

GameSource SmallWindowGame(std::vector<ObjectSource> objects)
{
    GameSource g = OneRoomGame(std::move(objects), 30);
    g.rooms[0].width = 64;
    g.rooms[0].height = 48;
    g.windowWidth = 64;
    g.windowHeight = 48;
    return g;
}

// The console goes with each failure, since it holds the cause. The text "runtime error" is looked
// for separately because undefined-behaviour reports use it, and by default they let the program
// go on to exit code 0.
void ExpectCleanExit(const RunResult& r)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}
} // namespace zktest
