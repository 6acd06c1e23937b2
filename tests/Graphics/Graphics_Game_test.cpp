// The real runner opening its graphics device, seen through the recording
// backend's call log.
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    STEP = 3,
};

ObjectSource EndsAfterThreeSteps()
{
    return ObjectSource{"obj_end",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{CREATE, 0, "n = 0;"}, {STEP, 0, "n += 1; if (n == 3) game_end();"}}};
}

std::vector<std::string> LinesOf(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}
} // namespace

TEST(GraphicsGame, TheRunnerOpensTheDeviceAndPresentsItsFrames)
{
    TempDir dir;
    RunOptions o;
    o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    o.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_LOG", dir.Path() + "/device.log"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    ExpectCleanExit(r);
    std::string log = dir.Read("device.log");
    std::vector<std::string> created = LinesOf(log, "CreateDevice");
    ASSERT_EQ(created.size(), 1u) << log;
    EXPECT_NE(created[0].find("format=21 depth=75 swap=3 windowed="), std::string::npos) << created[0];
    EXPECT_GE(LinesOf(log, "Present").size(), 2u);
    EXPECT_EQ(LinesOf(log, "BeginScene").size(), LinesOf(log, "EndScene").size());
    EXPECT_NE(dir.Read("debug.txt").find("Graphics initialisation end..."), std::string::npos);
}

TEST(GraphicsGame, AFailedDeviceCreationFallsBackAndSaysSo)
{
    TempDir dir;
    RunOptions o;
    o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    o.environment = {{"ZK_DEVICE", "recording"},
                     {"ZK_DEVICE_LOG", dir.Path() + "/device.log"},
                     {"ZK_DEVICE_FAIL", "CreateDevice"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    ExpectCleanExit(r);
    std::vector<std::string> created = LinesOf(dir.Read("device.log"), "CreateDevice");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[1].find(" 0x22 "), std::string::npos) << created[1];
    EXPECT_NE(created[1].find("depth=80 swap=1"), std::string::npos) << created[1];
    EXPECT_NE(dir.Read("debug.txt")
                  .find("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex "
                        "Processing\n"),
              std::string::npos);
}

TEST(GraphicsGame, NoDeviceAtAllEndsTheRunWithAnError)
{
    TempDir dir;
    RunOptions o;
    o.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_FAIL", "CreateDevice:1,CreateDevice:2"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.console.find("Failed to create Direct3D Screen"), std::string::npos) << r.console;
}
