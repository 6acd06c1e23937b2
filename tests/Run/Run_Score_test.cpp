// The high-score table: ordering of adds, the "HISC" file written and read
// (including files whose lengths lie), the letter form and the dialog's keys.
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Score.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// SaveRoot takes no argument and cannot reach the fixture, so the directory sits in a file-level
// variable. The pointer it returns holds only until g_save is assigned again.
std::string g_save;
const char* SaveRoot()
{
    return g_save.c_str();
}

class HighScore : public ::testing::Test
{
  protected:
    // The table and its flags are globals shared by the tests, so each one starts with a fresh
    // directory, a new table and both flags reset by hand. The save root is in place before any
    // test body loads or saves.
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/zkscoreXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        g_save = root + "/save/";
        mkdir(g_save.c_str(), 0777);
        File_SaveRoot = SaveRoot;
        HighScore_Init();
        HighScore_Changed = false;
        HighScore_LastAdded = 0;
    }
    void TearDown() override
    {
        // Removing the whole root also takes away what a test made beside /save, such as the
        // /fresh/area directory of the shutdown test.
        HighScore_Free();
        File_SaveRoot = nullptr;
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string Path(const char* name = "hiscore.dat") const { return g_save + name; }
    std::vector<uint8_t> ReadFile(const std::string& path) const
    {
        // A file that does not open gives an empty vector, so a missing save shows up as a size or
        // content mismatch.
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) const
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a test calls a load.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Places count from 1 to 10, so index 0 of the result is place 1.
    static std::vector<int> Scores()
    {
        std::vector<int> s;
        for (int i = 1; i <= 10; ++i)
            s.push_back(HighScore_GetValue(i));
        return s;
    }
    static std::string Name(int entry)
    {
        // A null name is a state of its own, different from the default "<nobody>", and building a
        // std::string from null would be undefined.
        const char* n = HighScore_GetName(entry);
        return n != nullptr ? n : "(none)";
    }
    std::string root;
};

// Appends the value low byte first, whatever the host's byte order: 258 becomes 2, 1, 0, 0.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A "HISC" file of entry records (name, score); the stored length is the
// real one unless given.
std::vector<uint8_t> TableFile(const std::vector<std::pair<std::string, int>>& entries, int64_t stored = -1)
{
    // The length field is left at zero here and filled in last, because it counts the header and
    // all the records.
    std::vector<uint8_t> b = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    for (const auto& e : entries)
    {
        Put32(b, uint32_t(e.first.size()));
        b.insert(b.end(), e.first.begin(), e.first.end());
        // Padding is counted from the end of the header. The name "x" takes 4 length bytes, 1
        // letter, 3 padding bytes and 4 score bytes, 12 in all; a name whose size is a multiple of
        // 4 gets none.
        while ((b.size() - 8) % 4 != 0)
            b.push_back(0xF0);
        Put32(b, uint32_t(e.second));
    }
    // The parameter is 64 bits wide so that 0xFFFFFFFF stays positive and is written as four FF
    // bytes, while -1 still means the real size.
    const uint32_t length = stored >= 0 ? uint32_t(stored) : uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[4 + i] = uint8_t(length >> (8 * i));
    return b;
}
} // namespace

TEST_F(HighScore, AddKeepsTheBestFirstAndArrivalOrderForTies)
{
    // Neither 0 nor a negative score beats the default zeros.
    HighScore_Add("zero", 0);
    HighScore_Add("minus", -5);
    EXPECT_FALSE(HighScore_Changed);
    EXPECT_EQ(HighScore_LastAdded, 0);
    EXPECT_EQ(Name(1), "<nobody>");

    HighScore_Add("a", 50);
    HighScore_Add("b", 50); // equal: behind the older one
    HighScore_Add("c", 70);
    // 60 goes between 70 and the two 50s, at place 2, which is what HighScore_LastAdded reports
    // below. The missing name is kept as null, not replaced by the default.
    HighScore_Add(nullptr, 60);
    EXPECT_TRUE(HighScore_Changed);
    EXPECT_EQ(HighScore_LastAdded, 2);
    EXPECT_EQ(Scores(), (std::vector<int>{70, 60, 50, 50, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Name(1), "c");
    EXPECT_EQ(Name(2), "(none)");
    EXPECT_EQ(Name(3), "a");
    EXPECT_EQ(Name(4), "b");

    // A full table: equal to the tenth changes nothing; above all puts it
    // first and the old tenth leaves.
    for (int i = 0; i < 6; ++i)
        HighScore_Add("f", 10 + i);
    // Four entries were in place and the loop adds six, 10 to 15. Each goes in above the smaller
    // ones, so the first of them, 10, has been pushed down to place 10.
    EXPECT_EQ(HighScore_GetValue(10), 10);
    HighScore_Changed = false;
    HighScore_Add("same", 10);
    EXPECT_FALSE(HighScore_Changed);
    HighScore_Add("top", 1000);
    EXPECT_EQ(HighScore_LastAdded, 1);
    EXPECT_EQ(Scores(), (std::vector<int>{1000, 70, 60, 50, 50, 15, 14, 13, 12, 11}));

    // Out-of-range places read as the default entry and write nothing.
    for (int bad : {0, 11, -1, 1 << 30})
    {
        // 0 and 11 lie just outside the valid places 1 to 10; 1 << 30 would reach far outside the
        // table if it were used as an index.
        EXPECT_EQ(HighScore_GetValue(bad), 0);
        EXPECT_EQ(Name(bad), "<nobody>");
        HighScore_Set(bad, "x", 5);
    }
    // Clear restores the defaults without counting as a change.
    HighScore_Changed = false;
    HighScore_Clear();
    EXPECT_FALSE(HighScore_Changed);
    EXPECT_EQ(Scores(), std::vector<int>(10, 0));
    EXPECT_EQ(Name(10), "<nobody>");
}

TEST_F(HighScore, SavedFileFormat)
{
    HighScore_Save(Path().c_str());
    std::vector<uint8_t> defaults = ReadFile(Path());
    // 8 header bytes and ten records of 16: 4 for the name length, 8 for "<nobody>", which needs
    // no padding, and 4 for the score.
    ASSERT_EQ(defaults.size(), 168u);
    EXPECT_EQ(std::string(defaults.begin(), defaults.begin() + 4), "HISC");
    EXPECT_EQ(defaults[4], 168);

    // Names of 1 to 4 bytes get 3 to 0 padding bytes 0xF0; a nameless entry
    // stores score 0.
    HighScore_Set(1, "a", 9);
    HighScore_Set(2, "ab", 8);
    HighScore_Set(3, "abc", 7);
    HighScore_Set(4, "abcd", 6);
    // The scores above are 9, 8, 7 and 6, so 5 lands at place 5. The add also marks the table as
    // changed, which the save below must clear.
    HighScore_Add(nullptr, 5); // goes in at 5 without a name
    HighScore_Save(Path().c_str());
    EXPECT_FALSE(HighScore_Changed);
    std::vector<uint8_t> b = ReadFile(Path());
    // Four records of 12 bytes, then 8 zero bytes for the nameless entry: name length 0 and score
    // 0, although its score in the table is 5.
    const std::vector<uint8_t> first = {1,   0,   0,   0,    'a',  0xF0, 0xF0, 0xF0, 9, 0, 0, 0, 2,   0,
                                        0,   0,   'a', 'b',  0xF0, 0xF0, 8,    0,    0, 0, 3, 0, 0,   0,
                                        'a', 'b', 'c', 0xF0, 7,    0,    0,    0,    4, 0, 0, 0, 'a', 'b',
                                        'c', 'd', 6,   0,    0,    0,    0,    0,    0, 0, 0, 0, 0,   0};
    ASSERT_GE(b.size(), 8 + first.size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 8 + first.size()), first);
    EXPECT_EQ(b[4] | (b[5] << 8), int(b.size()));

    // Read back: the nameless entry has no name and score 0.
    HighScore_Clear();
    // Set by hand so that the false below can only come from the load.
    HighScore_Changed = true;
    HighScore_Load(Path().c_str());
    EXPECT_FALSE(HighScore_Changed);
    EXPECT_EQ(Name(4), "abcd");
    EXPECT_EQ(Name(5), "(none)");
    EXPECT_EQ(Scores(), (std::vector<int>{9, 8, 7, 6, 0, 0, 0, 0, 0, 0}));

    // A file that does not open is skipped and the table no longer counts as changed.
    HighScore_Changed = true;
    HighScore_Save((root + "/no/such/dir/hiscore.dat").c_str());
    EXPECT_FALSE(HighScore_Changed);
}

TEST_F(HighScore, LoadingDamagedFilesKeepsWhatItCannotRead)
{
    const std::string name256(256, 'n'), name257(257, 'n');
    // The record of "x" ends at byte 8 + 12 = 20. A stored length of 20 therefore hides the second
    // record, while 100 exceeds the file and the whole table is refused. A name of 256 bytes is
    // still read; one of 257 ends the loading, so "z" after it is not read either.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<int> scores;
        std::string name1, name2;
    } cases[] = {
        {"whole", TableFile({{"x", 5}, {"y", 4}}), {5, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "x", "y"},
        {"stored length beyond the file", TableFile({{"x", 5}}, 100), std::vector<int>(10, 0), "<nobody>",
         "<nobody>"},
        {"stored length short of the file",
         TableFile({{"x", 5}, {"y", 4}}, 8 + 12),
         {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "x",
         "<nobody>"},
        {"negative stored length", TableFile({{"x", 5}}, 0xFFFFFFFF), std::vector<int>(10, 0), "<nobody>",
         "<nobody>"},
        {"name of 256 bytes",
         TableFile({{name256, 3}, {"z", 2}}),
         {3, 2, 0, 0, 0, 0, 0, 0, 0, 0},
         name256,
         "z"},
        {"name of 257 bytes",
         TableFile({{"x", 5}, {name257, 3}, {"z", 2}}),
         {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "x",
         "<nobody>"},
        {"foreign magic",
         {'H', 'I', 'S', 'X', 12, 0, 0, 0, 0, 0, 0, 0},
         std::vector<int>(10, 0),
         "<nobody>",
         "<nobody>"},
        {"shorter than a header", {'H', 'I', 'S'}, std::vector<int>(10, 0), "<nobody>", "<nobody>"},
    };
    for (const Case& c : cases)
    {
        // A new table for each case, so that entries loaded by the case before cannot pass for
        // this one's.
        HighScore_Init();
        WriteFile(Path(), c.file);
        HighScore_Changed = true;
        HighScore_Load(Path().c_str());
        EXPECT_FALSE(HighScore_Changed) << c.what;
        EXPECT_EQ(Scores(), c.scores) << c.what;
        EXPECT_EQ(Name(1), c.name1) << c.what;
        EXPECT_EQ(Name(2), c.name2) << c.what;
    }

    // A negative name length, and a name running past the end, end the table there.
    std::vector<uint8_t> negative = TableFile({{"x", 5}});
    // These bytes are added after TableFile stored its length of 20, so the length is patched by
    // hand to 28 here and to 26 below. Both fit in the low byte. In the second file the name
    // claims 200 bytes where 2 remain.
    negative.insert(negative.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
    negative[4] = uint8_t(negative.size());
    std::vector<uint8_t> past = TableFile({{"x", 5}});
    past.insert(past.end(), {200, 0, 0, 0, 'a', 'b'});
    past[4] = uint8_t(past.size());
    for (const auto& file : {negative, past})
    {
        HighScore_Init();
        // Place 2 is filled beforehand to show that an unreadable record leaves the old entry
        // there instead of resetting it to the default.
        HighScore_Set(2, "kept", 77);
        WriteFile(Path(), file);
        HighScore_Load(Path().c_str());
        EXPECT_EQ(Name(1), "x");
        EXPECT_EQ(Name(2), "kept");
        EXPECT_EQ(HighScore_GetValue(2), 77);
    }
    // A missing file changes nothing.
    HighScore_Init();
    HighScore_Load(Path("missing.dat").c_str());
    EXPECT_EQ(Name(1), "<nobody>");
}

TEST_F(HighScore, WrittenBackAtShutdownOnlyAfterAnAdd)
{
    const std::vector<uint8_t> marker = TableFile({{"disk", 42}});
    WriteFile(Path(), marker);
    HighScore_LoadFile();
    EXPECT_EQ(Name(1), "disk");
    // The table now differs from the file, so a write by HighScore_SaveIfChanged would show in the
    // comparison. Clearing does not count as a change, and the file must stay byte for byte the
    // same.
    HighScore_Clear();
    HighScore_SaveIfChanged();
    EXPECT_EQ(ReadFile(Path()), marker);

    HighScore_Add("new", 100);
    HighScore_SaveIfChanged();
    EXPECT_FALSE(HighScore_Changed);
    // Drops the table in memory, so the name and score checked next must come from the file.
    HighScore_Init();
    HighScore_LoadFile();
    EXPECT_EQ(Name(1), "new");
    EXPECT_EQ(HighScore_GetValue(1), 100);

    // The save area is made when it does not exist yet.
    g_save = root + "/fresh/area/";
    HighScore_Add("again", 200);
    HighScore_SaveIfChanged();
    EXPECT_EQ(ReadFile(Path()).size() > 8, true);
}

TEST_F(HighScore, LetterFormRoundTrips)
{
    // Texts worked out by hand from the letter rule.
    g_GameFile.gameId = 1234;
    char* known = HighScore_EncodeEntry("Al", 258);
    EXPECT_STREQ(known, "NFNFNFNGNHNINJNKNLNMNNNONPOAOBOCCEFA");
    // The encoded text is a heap block that belongs to the caller.
    ZK_FREE(known);
    g_GameFile.gameId = -3; // the first value is -1: remainders keep their sign
    known = HighScore_EncodeEntry(nullptr, 513);
    EXPECT_STREQ(known, "A@ABAAABACADAEAFAGAHAIAJAKALAMAN");
    ZK_FREE(known);
    // The game id takes part in the letters, so a text decodes correctly only under the id it was
    // made with.
    g_GameFile.gameId = 1234;
    char* decoded = nullptr;
    EXPECT_EQ(HighScore_DecodeEntry("NFNFNFNGNHNINJNKNLNMNNNONPOAOBOCCEFA", &decoded), 258);
    EXPECT_STREQ(decoded, "Al");
    ZK_FREE(decoded);

    for (int32_t gameId : {0, 1234, -77, 2147483647})
    {
        g_GameFile.gameId = gameId;
        // The lowest score is written as a subtraction because 2147483648 does not fit an int. A
        // null and an empty name both come back as the empty name.
        struct Case
        {
            const char* name;
            int32_t score;
        } cases[] = {
            {"Alice", 123456}, {nullptr, 7}, {"", 0}, {"\xC3\xA9t\xC3\xA9", -42}, {"x", -2147483647 - 1}};
        for (const Case& c : cases)
        {
            char* text = HighScore_EncodeEntry(c.name, c.score);
            ASSERT_NE(text, nullptr);
            const size_t length = c.name != nullptr ? std::strlen(c.name) : 0;
            // Two letters for each of 16 fixed values and each byte of the name: "Alice" gives 2 *
            // (16 + 5) = 42. Bytes count, not characters, so the accented name counts as 5.
            EXPECT_EQ(std::strlen(text), 2 * (16 + length));
            if (gameId >= 0 && gameId < (1 << 30)) // no wrap: every value 0 to 255
            {
                for (const char* p = text; *p; ++p)
                    EXPECT_TRUE(*p >= 'A' && *p <= 'P') << text;
            }
            // The slot starts with a heap block here, not null as above, so decoding over an
            // existing name is run too.
            char* name = ZK_STRDUP("old block");
            EXPECT_EQ(HighScore_DecodeEntry(text, &name), c.score) << gameId;
            EXPECT_STREQ(name, c.name != nullptr ? c.name : "");
            ZK_FREE(name);
            ZK_FREE(text);
        }
    }
    // Short texts give the empty name; over-long ones are cut, never overrun.
    g_GameFile.gameId = 9;
    char* name = nullptr;
    HighScore_DecodeEntry("ABCD", &name);
    EXPECT_STREQ(name, "");
    const std::string longName(5000, 'q');
    char* text = HighScore_EncodeEntry(longName.c_str(), 1);
    // 5000 letters are cut to 1007, which with the 16 fixed values makes 1023 values or 2046
    // letters. Decoding cuts further, to 240 letters; the score survives both.
    EXPECT_EQ(std::strlen(text), 2u * (16 + 1007));
    EXPECT_EQ(HighScore_DecodeEntry(text, &name), 1);
    EXPECT_EQ(std::string(name), std::string(240, 'q'));
    ZK_FREE(text);
    ZK_FREE(name);
    // The game id is a global that other tests read too, so it is put back to 0.
    g_GameFile.gameId = 0;
}

TEST_F(HighScore, DialogKeysEditTheTypedName)
{
    HighScore_Add("me", 10);
    EXPECT_STREQ(HighScore_DialogName(1), ""); // the entry last added shows the typed name
    EXPECT_STREQ(HighScore_DialogName(2), "<nobody>");
    EXPECT_FALSE(HighScore_DialogKey('A'));
    EXPECT_FALSE(HighScore_DialogKey('B'));
    EXPECT_FALSE(HighScore_DialogKey(5)); // other control codes do nothing
    EXPECT_FALSE(HighScore_DialogKey(8));
    EXPECT_FALSE(HighScore_DialogKey('C'));
    // Key 8, the backspace, took away the B, and 5 left no trace.
    EXPECT_STREQ(HighScore_TypedName, "AC");
    for (int i = 0; i < 2000; ++i)
        HighScore_DialogKey('z');
    // The 2 letters already typed and 2000 more stop at 1023; further keys are dropped without an
    // error.
    EXPECT_EQ(std::strlen(HighScore_TypedName), 1023u);
    EXPECT_TRUE(HighScore_DialogKey(27));
    EXPECT_TRUE(HighScore_DialogKey(13));
    // Typing changes only HighScore_TypedName; the keys 27 and 13 return true but do not copy it
    // into the entry.
    EXPECT_STREQ(HighScore_GetName(1), "me"); // the table keeps its name
}
