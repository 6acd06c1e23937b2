/*
 * Builds a small game file, runs the dump tool on it as a separate process and compares the
 * printed chunks, header values, code, references and strings with what was put in. The expected
 * offsets and sizes are looked up in the built bytes themselves, so they follow changes in the
 * writer. The same bytes, cut short, are then used for the refusal.
 */
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

using namespace zktest;

namespace
{
std::string RunDump(const std::string& args, int* status) { return RunTool("zkdump", args, status); }
} // namespace

TEST(zkdump, ListsChunksWithSizesAndTables)
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.gameName = "Dumped";
    h.roomOrder = {2, 0};
    w.AddHeader(h);
    w.AddOptions();
    uint32_t code = w.AddCode("ztl_Script_go", {0, 0, 0, 0});
    w.VariableRef("speed", code, 0);
    w.StringIndex("Hello");
    TempDir dir;
    std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(dir.Write("g.win", bytes));
    int status;
    std::string out = RunDump("-strings -code " + dir.Path() + "/g.win", &status);
    EXPECT_EQ(status, 0) << out;
    uint32_t at, size;
    for (const char* tag : {"GEN8", "OPTN", "CODE", "VARI", "STRG"})
    {
        ASSERT_TRUE(FindChunk(bytes, tag, &at, &size));
        std::string line =
            std::string(tag) + " offset " + std::to_string(at) + " size " + std::to_string(size);
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    // The FORM size leaves out its own tag and size field, 8 bytes together.
    EXPECT_NE(out.find("FORM size " + std::to_string(bytes.size() - 8)), std::string::npos);
    EXPECT_NE(out.find("game \"Dumped\""), std::string::npos) << out;
    EXPECT_NE(out.find("room order (2): 2 0"), std::string::npos) << out;
    // Four instruction words of 4 bytes each give 16.
    EXPECT_NE(out.find("0: ztl_Script_go (16 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("speed: 1 references"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Hello\""), std::string::npos) << out;

    // A damaged file is reported, not trusted.
    bytes.resize(bytes.size() - 5);
    ASSERT_TRUE(dir.Write("bad.win", bytes));
    out = RunDump(dir.Path() + "/bad.win", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("does not match"), std::string::npos) << out;
}
