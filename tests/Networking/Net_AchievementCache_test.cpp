// The achievement post cache: its file read and written back, and the sender.
#include "Networking/Net_AchievementCache.h"
#include "Networking/Net_Platform.h"
#include "Platform/Platform_File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::string g_root;
const char* SaveRoot()
{
    return g_root.c_str();
}

class AchievementCacheTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zkachXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_root = std::string(tmpl) + "/";
        File_SaveRoot = SaveRoot;
        AchievementCache_Clear();
    }
    void TearDown() override
    {
        AchievementCache_SetEnabled(false);
        AchievementCache_Clear();
        File_SaveRoot = nullptr;
        std::system(("rm -rf '" + g_root + "'").c_str());
    }
    static std::vector<uint8_t> FileBytes()
    {
        std::ifstream in(g_root + "playerachievementcache.dat", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteFile(const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(g_root + "playerachievementcache.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// (kind 1, "ach1", 5) and (kind 2, "board", the bits of 100.0f), written by hand.
const std::vector<uint8_t> kTwoEntries = {1,   0, 0, 0, 'a', 'c', 'h', '1', 0,   5, 0,    0,    0, // 13 bytes
                                          2,   0, 0, 0, 'b', 'o', 'a', 'r', 'd', 0, 0x00, 0x00, 0xC8,
                                          0x42}; // 14 bytes
} // namespace

TEST_F(AchievementCacheTest, FileRoundTripsAndLoadsOnlyIntoAnEmptyCache)
{
    ASSERT_EQ(kTwoEntries.size(), 27u);
    WriteFile(kTwoEntries);
    EXPECT_FALSE(AchievementCache_Load());
    ASSERT_EQ(AchievementCache_Count(), 2);
    int kind;
    const char* name;
    uint32_t value;
    ASSERT_TRUE(AchievementCache_EntryAt(0, &kind, &name, &value));
    EXPECT_EQ(kind, 1);
    EXPECT_STREQ(name, "ach1");
    EXPECT_EQ(value, 5u);
    ASSERT_TRUE(AchievementCache_EntryAt(1, &kind, &name, &value));
    EXPECT_EQ(kind, 2);
    EXPECT_STREQ(name, "board");
    EXPECT_EQ(value, 0x42C80000u);
    AchievementCache_Save();
    EXPECT_EQ(FileBytes(), kTwoEntries);

    AchievementCache_Load(); // not empty: nothing more
    EXPECT_EQ(AchievementCache_Count(), 2);
}

TEST_F(AchievementCacheTest, DamagedOrMissingFilesLeaveWhatIsWhole)
{
    EXPECT_FALSE(AchievementCache_Load()); // no file
    EXPECT_EQ(AchievementCache_Count(), 0);
    // A name without its zero, a value cut short, a kind cut short: the
    // whole records before them are kept and nothing is read past the end.
    for (size_t cut : {size_t{15}, size_t{20}, size_t{25}, size_t{26}})
    {
        AchievementCache_Clear();
        WriteFile(std::vector<uint8_t>(kTwoEntries.begin(), kTwoEntries.begin() + cut));
        AchievementCache_Load();
        EXPECT_EQ(AchievementCache_Count(), 1) << cut;
    }
}

TEST_F(AchievementCacheTest, SenderDropsUnknownKindsAndRequeuesFailures)
{
    AchievementCache_Add(7, "odd", 0);
    AchievementCache_Add(1, "first", 1);
    AchievementCache_Add(2, "second", 2);
    AchievementCache_Tick(); // disabled: nothing
    EXPECT_EQ(AchievementCache_Count(), 3);

    AchievementCache_SetEnabled(true);
    AchievementCache_Tick(); // kind 7 is removed without a send, then a wait
    EXPECT_EQ(AchievementCache_Count(), 2);
    EXPECT_EQ(AchievementCache_State(), 4);
    EXPECT_EQ(AchievementCache_Backoff(), 600);
    for (int i = 0; i < 600; ++i)
        AchievementCache_Tick();
    EXPECT_EQ(AchievementCache_State(), 4);
    AchievementCache_Tick();
    EXPECT_EQ(AchievementCache_State(), 0);

    AchievementCache_Tick(); // "first" goes out
    EXPECT_EQ(AchievementCache_State(), 1);
    AchievementCache_SetState(3); // ... and fails: to the back of the queue
    AchievementCache_Tick();
    int kind;
    const char* name;
    uint32_t value;
    ASSERT_TRUE(AchievementCache_EntryAt(0, &kind, &name, &value));
    EXPECT_STREQ(name, "second");
    ASSERT_TRUE(AchievementCache_EntryAt(1, &kind, &name, &value));
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(AchievementCache_Backoff(), 600);

    for (int i = 0; i < 602; ++i)
        AchievementCache_Tick(); // wait, then "second" goes out
    EXPECT_EQ(AchievementCache_State(), 1);
    AchievementCache_SetState(2);
    AchievementCache_Tick();
    EXPECT_EQ(AchievementCache_Count(), 1);
    AchievementCache_EntryAt(0, &kind, &name, &value);
    EXPECT_STREQ(name, "first");
    // Every change is mirrored to the file.
    EXPECT_EQ(FileBytes().size(), std::string("first").size() + 9);
}

TEST_F(AchievementCacheTest, HoldsAtMost2049Entries)
{
    std::vector<uint8_t> file;
    for (int i = 0; i < 2100; ++i)
        file.insert(file.end(),
                    {1, 0, 0, 0, 'a', 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0});
    WriteFile(file);
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 2049);
    AchievementCache_Add(1, "b", 0);
    EXPECT_EQ(AchievementCache_Count(), 2049);
    EXPECT_EQ(FileBytes(), std::vector<uint8_t>(file.begin(), file.begin() + 2049 * 10));
}
