// The profiler on a fake clock: the call tree and its times, frames that are
// not recorded, the debugger block and the report file.
#include "Debug/Debug_Profiler.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Function.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
int64_t g_clock = 0;
int64_t FakeNow()
{
    return g_clock;
}

void NoRoutine(SValue*, CInstance*, CInstance*, int, SValue*) {}

class ProfilerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_clock = 1000;
        CProfiler::SetClock(FakeNow);
    }
    void TearDown() override
    {
        CProfiler::Shutdown();
        CProfiler::SetClock(nullptr);
    }
    // One scope of `micros` microseconds.
    static void Scope(int kind, int id, int64_t micros)
    {
        CProfiler::Begin(kind, id);
        g_clock += micros;
        CProfiler::End();
    }
    // A frame of 20 ms: a step of 15 ms calling the function `fn` from two codes.
    static void Frame(int fn)
    {
        CProfiler::BeginFrame();
        CProfiler::BeginStep();
        CProfiler::Begin(1, 3);
        Scope(0, fn, 4000);
        g_clock += 1000;
        CProfiler::End();
        CProfiler::Begin(1, 4);
        Scope(0, fn, 6000);
        g_clock += 4000;
        CProfiler::End();
        CProfiler::EndStep();
        g_clock += 5000;
        CProfiler::EndFrame();
    }
    std::string TempName()
    {
        char name[] = "/tmp/zk_profile_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        return name;
    }
};

TEST_F(ProfilerTest, TreeKeepsCallersApartAndTimes)
{
    CProfiler::Start(nullptr, 0);
    CProfiler::SetRecording(true);
    Frame(7);
    // Root, the step, two codes, and the function under each code.
    ASSERT_EQ(CProfiler::NodeCount(), 6);
    const CProfiler::Node* step = CProfiler::GetNode(1);
    EXPECT_EQ(step->key, (6u << 28) | 21u);
    EXPECT_EQ(step->calls, 1u);
    EXPECT_EQ(step->total, 15000u);
    int fnNodes = 0;
    uint64_t fnTotal = 0;
    for (int i = 0; i < CProfiler::NodeCount(); ++i)
        if (CProfiler::GetNode(i)->key == 7u)
        {
            ++fnNodes;
            fnTotal += CProfiler::GetNode(i)->total;
        }
    EXPECT_EQ(fnNodes, 2);
    EXPECT_EQ(fnTotal, 10000u);

    // Ids keep their low 28 bits.
    CProfiler::BeginFrame();
    Scope(1, (1 << 28) + 5, 10);
    CProfiler::EndFrame();
    EXPECT_EQ(CProfiler::GetNode(CProfiler::NodeCount() - 1)->key, (1u << 28) | 5u);
}

TEST_F(ProfilerTest, FramesNotRecordedAddNothing)
{
    CProfiler::Start(nullptr, 0);
    // Not recording yet.
    Frame(1);
    EXPECT_EQ(CProfiler::FrameCount(), 0);
    EXPECT_EQ(CProfiler::NodeCount(), 1);
    CProfiler::SetRecording(true);
    Frame(1);
    CProfiler::SetPaused(true);
    g_clock += 100000;
    Frame(1);
    CProfiler::SetPaused(false);
    g_clock += 100000;
    Frame(1);
    EXPECT_EQ(CProfiler::FrameCount(), 2);

    // Block: 2 frames of 20 ms, 15 ms steps; the frame after the pause adds
    // nothing to the period total.
    Buffer_Standard b(4096, 1, 1);
    CProfiler::WriteDebugBlock(&b);
    EXPECT_EQ(b.m_Pos, 4 + 12 + 4 + 6 * 20 + 4 + 2 * 21 * 4);
    b.Seek(0, 0);
    SValue v{};
    b.Read(eBuffer_S32, &v);
    EXPECT_EQ(v.val, 2);
    b.Read(eBuffer_F32, &v);
    EXPECT_FLOAT_EQ(v.val, 40.0f);
    b.Read(eBuffer_F32, &v);
    EXPECT_FLOAT_EQ(v.val, 30.0f);
    b.Read(eBuffer_F32, &v);
    EXPECT_FLOAT_EQ(v.val, 0.0f);
    b.Read(eBuffer_S32, &v);
    EXPECT_EQ(v.val, 6);
    // Six nodes of five words, then the samples: two frames of 3 + 6 * 3 words.
    b.Seek(0, 4 + 12 + 4 + 6 * 20);
    b.Read(eBuffer_U32, &v);
    EXPECT_EQ(v.val, 1);
    b.Read(eBuffer_U32, &v);
    EXPECT_EQ(v.val, 20000); // first sample: the frame time

    // Nothing recorded since the last block.
    Buffer_Standard again(64, 1, 1);
    CProfiler::WriteDebugBlock(&again);
    EXPECT_EQ(again.m_Pos, 4);
    again.Seek(0, 0);
    again.Read(eBuffer_S32, &v);
    EXPECT_EQ(v.val, 0);
}

TEST_F(ProfilerTest, ReportMergesRowsByKey)
{
    int fn = Function_Add("profiled_function", NoRoutine, 0) - 1;
    std::string file = TempName();
    CProfiler::Start(file.c_str(), 0);
    Frame(fn);
    Frame(fn);
    CProfiler::Finish();
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string expected =
        " (Win32)\n\n"
        "Frame Count:                   2\n"
        "Frame total ms:                40\n"
        "Average frame time(ms):        20.00\n"
        "Average step time(ms):         15.00\n"
        "\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
        "[DoAStep]                                          15.000       15.000       1.000\n"
        "profiled_function                                  10.000       5.000        2.000\n"
        "<?>                                                10.000       10.000       1.000\n"
        "<?>                                                5.000        5.000        1.000\n";
    EXPECT_EQ(ss.str(), expected);
    std::remove(file.c_str());
}
} // namespace
