// File commands. Unzipping an archive into the save area: every entry
// counted, empty entries make no file, the name slots, and an archive that
// does not open. Screenshots need a file name.
#include "Code/Code_Error.h"
#include "Platform/Platform_File.h"
#include "Run/Run_Command.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The root callbacks below take no arguments, so the folder of the running test reaches them
// through this global.
std::string g_root;
const char* SaveRoot()
{
    // The caller gets a bare pointer, so the text has to outlive the call. It is rebuilt each time
    // because g_root changes with every test.
    static std::string save;
    save = g_root + "/save/";
    return save.c_str();
}
const char* WorkRoot()
{
    static std::string work;
    work = g_root + "/";
    return work.c_str();
}

class Unzip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zkunzipXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_root = tmpl;
        mkdir((g_root + "/save").c_str(), 0777);
        // Relative paths in a test now resolve inside the temporary folder.
        ASSERT_EQ(chdir(g_root.c_str()), 0);
        File_GameRoot = WorkRoot;
        File_SaveRoot = SaveRoot;
        File_WorkingRoot = WorkRoot;
    }
    void TearDown() override
    {
        File_GameRoot = File_SaveRoot = File_WorkingRoot = nullptr;
        // The process leaves the folder before it is deleted, and the deletion is skipped if that
        // fails.
        if (chdir("/") == 0) std::system(("rm -rf '" + g_root + "'").c_str());
    }
    // Writes three entries: a plain one, an empty one and one in a subfolder. Their order here is
    // the order in which the name slots are filled.
    std::string MakeArchive()
    {
        std::string path = g_root + "/pack.zip";
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        // libzip reads source buffers when the archive is closed, not when an entry is added, so
        // the data must live until zip_close. The last argument 0 tells it not to free them.
        static const char hello[] = "hello";
        static const char deep[] = "nested text";
        zip_file_add(z, "a.txt", zip_source_buffer(z, hello, 5, 0), 0);
        zip_file_add(z, "empty.txt", zip_source_buffer(z, "", 0, 0), 0);
        zip_file_add(z, "sub/b.txt", zip_source_buffer(z, deep, sizeof deep - 1, 0), 0);
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
    static std::string Read(const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        // The marker lets a test tell a file that does not exist from one that is empty.
        if (f == nullptr) return "<missing>";
        std::string text;
        char buf[64];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    }
};
} // namespace

TEST_F(Unzip, ExtractsEntriesIntoTheSaveArea)
{
    std::string archive = MakeArchive();
    char slots[2][16];
    // There are three entries but only two slots of 16 bytes. The count still covers all three,
    // and the third name is simply not given.
    EXPECT_EQ(Command_Unzip(archive.c_str(), "out", 2, 16, &slots[0][0]), 3);
    EXPECT_EQ(Read(g_root + "/save/out/a.txt"), "hello");
    EXPECT_EQ(Read(g_root + "/save/out/sub/b.txt"), "nested text");
    EXPECT_EQ(Read(g_root + "/save/out/empty.txt"), "<missing>"); // counted, but no file
    EXPECT_STREQ(slots[0], "out/a.txt");
    EXPECT_STREQ(slots[1], "out/empty.txt");
    // With no slots the names are not wanted and a null buffer is accepted.
    EXPECT_EQ(Command_Unzip(archive.c_str(), "again", 0, 0, nullptr), 3);
    EXPECT_EQ(Read(g_root + "/save/again/a.txt"), "hello");
}

// An entry whose header declares a gigabyte but whose data are five bytes:
// nothing is sized by the declaration, and the file holds what the entry gave.
TEST_F(Unzip, AnEntryThatDeclaresMoreThanItHoldsWritesWhatItGives)
{
    const std::string path = g_root + "/lie.zip";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    zip_int64_t entry = zip_file_add(z, "a.txt", zip_source_buffer(z, "hello", 5, 0), 0);
    ASSERT_GE(entry, 0);
    // Stored without compression, the entry's data are the five bytes themselves, so only the
    // declared size will disagree with them.
    zip_set_file_compression(z, (zip_uint64_t)entry, ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(z), 0);
    std::string bytes = Read(path);
    // The uncompressed size of the local header (offset 22) and of the central record (24).
    for (const auto& [signature, at] : {std::pair<std::string, size_t>{"PK\x03\x04", 22}, {"PK\x01\x02", 24}})
    {
        // The archive has a single entry, so the first match of each signature is the header
        // wanted.
        size_t header = bytes.find(signature);
        ASSERT_NE(header, std::string::npos);
        // The field is little-endian, so these bytes read as 0x3FFFFFFF, or 1,073,741,823.
        // Replacing four bytes by four keeps every other offset in the archive valid.
        bytes.replace(header + at, 4, std::string("\xFF\xFF\xFF\x3F", 4));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(Command_Unzip(path.c_str(), "out", 0, 0, nullptr), 1);
    EXPECT_EQ(Read(g_root + "/save/out/a.txt"), "hello");
}

TEST_F(Unzip, AnArchiveThatDoesNotOpenGivesZero)
{
    // A path to nothing and a null path give the same answer.
    EXPECT_EQ(Command_Unzip((g_root + "/none.zip").c_str(), "out", 0, 0, nullptr), 0);
    EXPECT_EQ(Command_Unzip(nullptr, "out", 0, 0, nullptr), 0);
}

TEST(Screenshot, AnEmptyNameIsReported)
{
    // The error is still recorded in Error_Last with the display off, which is what the test
    // reads.
    Error_DisplayEnabled = false;
    Error_Reset();
    for (const char* name : {(const char*)nullptr, ""})
    {
        Command_SaveScreenshot(name);
        ASSERT_NE(Error_Last, nullptr);
        EXPECT_NE(std::string(Error_Last).find("Trying to save screen to empty image file name."), std::string::npos);
        // A missing name is an error the game can go on after.
        EXPECT_FALSE(Error_FatalShown);
    }
    Error_Reset();
    Error_DisplayEnabled = true;
}
