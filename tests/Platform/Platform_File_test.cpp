// The save-area and game-folder mappings of file names.
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using zktest::TempDir;

namespace
{
std::string g_game, g_save;
const char* GameRoot()
{
    return g_game.c_str();
}
const char* SaveRoot()
{
    return g_save.c_str();
}

// The process sits in the game's folder; the save area lies under it, as
// it does when the home directory is the current one.
class FileMapping : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char* cwd = getcwd(nullptr, 0);
        m_cwd = cwd;
        free(cwd);
        g_game = m_dir.Path() + "/";
        g_save = m_dir.Path() + "/.local/share/Game/";
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        File_GameRoot = GameRoot;
        File_SaveRoot = SaveRoot;
        File_WorkingRoot = nullptr;
    }
    void TearDown() override
    {
        File_GameRoot = File_SaveRoot = nullptr;
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
    }
    std::string Save(const char* name)
    {
        char out[kMappedPathSize];
        File_SavePath(out, sizeof out, name);
        return out;
    }
    std::string Bundle(const char* name)
    {
        char out[kMappedPathSize];
        File_BundlePath(out, sizeof out, name);
        return out;
    }
    TempDir m_dir;
    std::string m_cwd;
};
} // namespace

TEST_F(FileMapping, RelativeNamesMapIntoBothFolders)
{
    EXPECT_EQ(Save("save.dat"), g_save + "save.dat");
    EXPECT_EQ(Bundle("save.dat"), g_game + "save.dat");
    EXPECT_EQ(Save("sub\\file.txt"), g_save + "sub/file.txt");
    EXPECT_EQ(Save(nullptr), "");
}

TEST_F(FileMapping, APathInsideTheSaveAreaMapsToItself)
{
    std::string inside = g_save + "slot1.sav";
    EXPECT_EQ(Save(inside.c_str()), inside);
}

TEST_F(FileMapping, OtherFoldersAreRefused)
{
    EXPECT_EQ(Save("/etc/passwd"), "");
    EXPECT_EQ(Bundle("/etc/passwd"), "");
    EXPECT_FALSE(File_WriteToSave("/etc/zk_refused", "x", 1));
}

TEST_F(FileMapping, WritesGoToTheSaveAreaAndReadBack)
{
    ASSERT_TRUE(File_WriteToSave("sub/file.txt", "abc", 3));
    EXPECT_TRUE(File_ExistsSave("sub/file.txt"));
    EXPECT_FALSE(File_ExistsBundle("sub/file.txt"));
    size_t size = 0;
    std::string path = Save("sub/file.txt");
    unsigned char* bytes = File_LoadWhole(path.c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "abc");
    ZK_FREE(bytes);
    ASSERT_TRUE(File_WriteToSave("empty", "", 0));
    bytes = File_LoadWhole(Save("empty").c_str(), &size);
    ASSERT_NE(bytes, nullptr); // an empty file gives a 1-byte zeroed block
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bytes[0], 0);
    ZK_FREE(bytes);
}
