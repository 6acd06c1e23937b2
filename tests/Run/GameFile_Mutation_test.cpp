// Loads thousands of corrupted copies of a valid game file: every one must be
// refused or loaded cleanly, never read or write outside the block.
#include "Run/Run_GameFile.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Memory.h"
#include "support/GameFileWriter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <random>

using namespace zktest;

namespace
{
std::vector<uint8_t> RichFile()
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.roomOrder = {0, 1};
    w.AddHeader(h);
    GameOptionsInfo o;
    o.constants = {{"VersionMajor", "1"}, {"a", "b"}};
    o.text26 = "opt";
    w.AddOptions(o);
    w.AddRawChunk("OBJT", {1, 0, 0, 0, 16, 0, 0, 0});
    w.AddTexturePages({0, 1, 2});
    w.AddTextures({{0, {1, 2, 3, 4}}, {1, {5, 6}}});
    w.AddCODE();
    w.AddVARI();
    w.AddSTRG();
    // Last: the main pass stops here while the function registry knows no names.
    w.AddFUNC();
    uint32_t a =
        w.AddCode("a", {0x40000000u, 1, 2, 0x40010000u, 0, 0x00000000u, 0xA0000000u, 0x40020000u, 0});
    uint32_t b = w.AddCode("b", {0x40010000u, 0, 0x40010000u, 0});
    w.VariableRef("x", a, 0);
    w.VariableRef("x", a, 20);
    w.VariableRef("y", b, 0);
    w.FunctionRef("f", b, 8);
    w.StringIndex("hello");
    return w.Build();
}

// Silences standard output while the loader logs thousands of lines.
struct QuietStdout
{
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    int saved;
};

int KnownFunction(const char* name)
{
    return std::strcmp(name, "f") == 0 ? 3 : -1;
}
} // namespace

TEST(GameFileMutation, CorruptedCopiesNeverBreakTheLoader)
{
    const std::vector<uint8_t> good = RichFile();
    std::mt19937 rng(20240601);
    int loaded = 0, refused = 0;
    {
        QuietStdout quiet;
        for (int n = 0; n < 10000; ++n)
        {
            std::vector<uint8_t> b = good;
            int kind = n % 5;
            int edits = 1 + (int)(rng() % 4);
            for (int e = 0; e < edits; ++e)
            {
                size_t at = rng() % b.size();
                switch (kind)
                {
                    case 0:
                        b[at] ^= (uint8_t)(1u << (rng() % 8));
                        break; // bit flip
                    case 1:
                        b[at] = (uint8_t)rng();
                        break; // random byte
                    case 2:    // a word set to an edge value
                    {
                        static const uint32_t kEdges[] = {0,           1,           3,          0x7FFFFFFF,
                                                          0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu};
                        at &= ~(size_t)3;
                        if (at + 4 <= b.size()) WriteU32(b, at, kEdges[rng() % 7]);
                        break;
                    }
                    case 3:
                        if (b.size() > 9) b.resize(8 + rng() % (b.size() - 8));
                        break; // truncation
                    case 4:    // a word moved by a small amount
                        at &= ~(size_t)3;
                        if (at + 4 <= b.size()) WriteU32(b, at, ReadU32(b, at) + (int32_t)(rng() % 64) - 32);
                        break;
                }
            }
            // Half the truncated copies keep a matching size word, so the chunk walk itself is tested.
            if (kind == 3 && (n & 8)) WriteU32(b, 4, (uint32_t)b.size() - 8);
            uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(b.size()));
            std::memcpy(block, b.data(), b.size());
            GameFile_SetBlock(block, (uint32_t)b.size());
            bool ok = GameFile_PrePass(block, (uint32_t)b.size());
            uint32_t funcAt, funcSize;
            if (ok && FindChunk(b, "FUNC", &funcAt, &funcSize))
                ok = FUNC_Load(g_GameFile.file, funcAt, funcSize, KnownFunction);
            if (ok) GameFile_LoadChunks(block, (uint32_t)b.size());
            (ok ? loaded : refused)++;
            GameFile_Free();
            // Each load registers the built-in functions again; the runner frees them at
            // shutdown, so the test does too, or the registry would grow with every copy.
            Function_FreeAll();
        }
    }
    EXPECT_EQ(loaded + refused, 10000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(loaded, 10); // some corruptions hit bytes the pre-pass and patching do not read
}
