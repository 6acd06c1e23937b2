// File handles over the save area and the game's folder, in a scratch tree:
// <root>/game (the game's folder and the current directory) and <root>/save.
#include "Buffer/Buffer_FileHandle.h"
#include "Platform/Platform_File.h"
#include "Buffer/Buffer_IBuffer.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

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

class FileHandle : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zkhandleXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        g_game = root + "/game/";
        g_save = root + "/save/";
        mkdir(g_game.c_str(), 0777);
        mkdir(g_save.c_str(), 0777);
        ASSERT_EQ(chdir(g_game.c_str()), 0);
        File_GameRoot = GameRoot;
        File_SaveRoot = SaveRoot;
    }
    void TearDown() override
    {
        File_GameRoot = File_SaveRoot = nullptr;
        if (chdir("/") == 0) std::system(("rm -rf '" + root + "'").c_str());
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string ReadRest(LoadSaveFile* f)
    {
        std::string s;
        while (!LoadSave_FEof(f))
            s += (char)LoadSave_FGetC(f);
        return s;
    }
    std::string root;
};
} // namespace

TEST_F(FileHandle, OpenModes)
{
    Write(g_game + "both.txt", "game");
    Write(g_save + "both.txt", "save");
    Write(g_save + "saved.txt", "kept");

    LoadSaveFile* f = LoadSave_FOpen("both.txt", "r"); // the game's folder first
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadRest(f), "game");
    EXPECT_EQ(f->path, nullptr);
    EXPECT_TRUE(LoadSave_FClose(f));

    f = LoadSave_FOpen("saved.txt", "r"); // else the save area
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadRest(f), "kept");
    LoadSave_FClose(f);

    EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "rt"), nullptr);

    // "a" continues after the existing bytes (read from the game's folder) and saves into the save area.
    f = LoadSave_FOpen("both.txt", "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FTell(f), 4);
    LoadSave_FWrite("+", 1, 1, f);
    EXPECT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(Read(g_save + "both.txt"), "game+");
    EXPECT_EQ(Read(g_game + "both.txt"), "game");

    // "r+" starts at 0 over the existing bytes; "w" starts empty.
    f = LoadSave_FOpen("saved.txt", "r+");
    LoadSave_FWrite("K", 1, 1, f);
    LoadSave_FClose(f);
    EXPECT_EQ(Read(g_save + "saved.txt"), "Kept");
    f = LoadSave_FOpen("saved.txt", "wb");
    EXPECT_TRUE(LoadSave_FEof(f));
    LoadSave_FClose(f);
    EXPECT_EQ(Read(g_save + "saved.txt"), "");

    // Nothing reaches the file before the close; a new file in a sub-folder is made then.
    f = LoadSave_FOpen("sub\\new.bin", "w");
    const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(LoadSave_FWrite(bytes, 2, 3, f), 6u);
    struct stat st;
    EXPECT_NE(stat((g_save + "sub/new.bin").c_str(), &st), 0);
    EXPECT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(Read(g_save + "sub/new.bin"), std::string("\1\2\3\4\5\6", 6));

    // A refused name opens, but its bytes are not saved anywhere.
    f = LoadSave_FOpen("../escape.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FPrintf(f, "x");
    EXPECT_FALSE(LoadSave_FClose(f));
    EXPECT_NE(stat((root + "/escape.txt").c_str(), &st), 0);
    EXPECT_EQ(LoadSave_FOpen("/etc/hostname", "r"), nullptr);
}

TEST_F(FileHandle, ByteOrderMarkAndEndOfData)
{
    Write(g_game + "bom.txt", "\xEF\xBB\xBFok\r\nx\n");
    LoadSaveFile* t = LoadSave_FOpen("bom.txt", "rt");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->text);
    EXPECT_EQ(LoadSave_FGetC(t), 'o');
    LoadSaveFile* b = LoadSave_FOpen("bom.txt", "r");
    EXPECT_EQ(LoadSave_FGetC(b), 0xEF);
    LoadSave_FClose(b);

    EXPECT_EQ(LoadSave_FGetC(t), 'k');
    EXPECT_TRUE(LoadSave_FEoln(t)); // on the carriage return, not consumed
    EXPECT_EQ(LoadSave_FGetC(t), '\r');
    EXPECT_TRUE(LoadSave_FEoln(t)); // on the line feed
    EXPECT_EQ(LoadSave_FGetC(t), '\n');
    EXPECT_FALSE(LoadSave_FEoln(t));
    EXPECT_EQ(LoadSave_FGetC(t), 'x');
    EXPECT_EQ(LoadSave_FGetC(t), '\n');
    EXPECT_TRUE(LoadSave_FEof(t));
    EXPECT_TRUE(LoadSave_FEoln(t));
    int end = LoadSave_FGetC(t);
    EXPECT_EQ(end & 0xFF, 0xFF);
    EXPECT_EQ((char)end, (char)-1);
    EXPECT_EQ(LoadSave_FTell(t), 10); // one past the end
    EXPECT_TRUE(LoadSave_FEof(t));
    unsigned char dst[4];
    EXPECT_EQ(LoadSave_FRead(dst, 1, 4, t), 0u);

    // Seeks: from the start, relative, from the end; any other origin moves nothing.
    EXPECT_EQ(LoadSave_FSeek(t, 3, 0), 3);
    EXPECT_EQ(LoadSave_FSeek(t, 2, 1), 5);
    EXPECT_EQ(LoadSave_FSeek(t, 7, 3), 5);
    EXPECT_EQ(LoadSave_FRead(dst, 2, 2, t), 4u);
    EXPECT_EQ(std::string((char*)dst, 4), "\r\nx\n");
    LoadSave_FClose(t);
}

TEST_F(FileHandle, ReadingReals)
{
    Write(g_game + "nums.txt", "  3.5e2x\n\t-12 abc 0x10 7");
    LoadSaveFile* f = LoadSave_FOpen("nums.txt", "r");
    double v = -1;
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 5);
    EXPECT_EQ(v, 350.0);
    EXPECT_EQ(LoadSave_FGetC(f), 'x');
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 3);
    EXPECT_EQ(v, -12.0);
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 0); // no number: 0, after the white space
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(LoadSave_FGetC(f), 'a');
    LoadSave_FSeek(f, 3, 1);
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 4);
    EXPECT_EQ(v, 16.0);
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 1); // the last number ends with the data
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(LoadSave_FReadReal(f, &v), 0);
    EXPECT_TRUE(LoadSave_FEof(f));
    LoadSave_FClose(f);
}

TEST_F(FileHandle, PrintfWritesCarriageReturnLineFeed)
{
    struct Case
    {
        const char* text;
        std::string saved;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        LoadSaveFile* f = LoadSave_FOpen("out.txt", "w");
        EXPECT_EQ(LoadSave_FPrintf(f, "%s", c.text), (int)c.saved.size()) << c.text;
        EXPECT_TRUE(LoadSave_FClose(f));
        EXPECT_EQ(Read(g_save + "out.txt"), c.saved) << c.text;
    }
    // Texts longer than the formatting buffer are written whole.
    std::string longText(5000, 'z');
    LoadSaveFile* f = LoadSave_FOpen("long.txt", "wt");
    EXPECT_EQ(LoadSave_FPrintf(f, "%s\n%d", longText.c_str(), 42), 5004);
    LoadSave_FClose(f);
    EXPECT_EQ(Read(g_save + "long.txt"), longText + "\r\n42");
}
