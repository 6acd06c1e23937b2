/*
 * Checks the INI reader and writer, from parsing text through lookups and edits to the text and
 * files produced. Sections and keys are put at the front of linked lists, which explains both the
 * reversed output and why a later duplicate is found first. Edits only mark the object dirty;
 * GetText builds the text, clears the mark and, for an object opened by file name, writes the save
 * area. The file test points the two root hooks at temporary folders, and must put them back when
 * done.
 */
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Lists the keys of the one section that FindSection picks, front to back, so an earlier section
// of the same name does not show. An unknown section gives an empty list.
std::vector<std::string> Keys(const IniFile& ini, const char* section)
{
    std::vector<std::string> out;
    if (IniSection* s = ini.FindSection(section))
        for (IniKey* k = s->keys; k; k = k->next)
            out.push_back(std::string(k->key) + "=" + k->value);
    return out;
}
} // namespace

TEST(IniFile, ListsAreInReverseOrderAndLaterDuplicatesWin)
{
    IniFile ini;
    // The first line stands before any section header and must be dropped.
    ini.LoadFromString("ignored=1\n[a]\nx=1\ny=2\nx=3\n[b]\nz=4\n[a]\nw=5\n");
    std::vector<std::string> names;
    for (IniSection* s = ini.Sections(); s; s = s->next)
        names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(Keys(ini, "a"), (std::vector<std::string>{"w=5"})); // the later section hides the earlier
    EXPECT_EQ(ini.FindKey("b", "ignored"), nullptr);
    IniFile dup;
    dup.LoadFromString("[a]\nx=1\ny=2\nx=3\n");
    EXPECT_EQ(Keys(dup, "a"), (std::vector<std::string>{"x=3", "y=2", "x=1"}));
    // The search starts at the front of the list, where the last x was put, so it meets 3 before
    // 1.
    EXPECT_EQ(dup.ReadInt("a", "x", 0), 3);
    EXPECT_EQ(dup.ReadInt("A", "x", 7), 7); // names are case-sensitive
}

TEST(IniFile, LexicalRules)
{
    // Each text is parsed on its own and looked up in section s. Quotes protect ; and # inside a
    // value, and a lone quote gives an empty value, but a blank or commented-out value creates no
    // key at all. A line without an equals sign becomes part of the next key, line break included.
    struct Case
    {
        const char* text;
        const char* key;
        const char* value; // null: no such key
    } cases[] = {
        {"[s]\nkey   =value", "key", "value"},
        {"[s]\nk=v  \t; comment", "k", "v"},
        {"[s]\nk=\"a;b\" rest", "k", "a;b"},
        {"[s]\nk='x#y'", "k", "x#y"},
        {"[s]\nk=   \nother=1", "k", nullptr},
        {"[s]\nk=;comment\n", "k", nullptr},
        {"[s]\nk=\"\n", "k", ""},
        {"\xEF\xBB\xBF[s]\nk=bom", "k", "bom"},
        {"[s]\r\nk=v\r\n", "k", "v"},
        {"[s]\nfirst line\nsecond=2", "first line\nsecond", "2"},
        {"[s]\nk=1\n[unclosed\nj=2", "j", nullptr},
        {"[ s x ]\nk=v", "k", nullptr},
    };
    for (const Case& c : cases)
    {
        IniFile ini;
        ini.LoadFromString(c.text);
        // The null default tells a missing key apart from one whose value is empty.
        const char* v = ini.ReadString("s", c.key, nullptr);
        if (c.value == nullptr)
            EXPECT_EQ(v, nullptr) << c.text;
        else
        {
            ASSERT_NE(v, nullptr) << c.text;
            EXPECT_STREQ(v, c.value) << c.text;
        }
    }
    IniFile spaced;
    spaced.LoadFromString("[ s x ]\nk=v");
    EXPECT_STREQ(spaced.ReadString(" s x ", "k", ""), "v"); // section names are kept exactly
    EXPECT_FLOAT_EQ(spaced.ReadReal(" s x ", "none", 1.5f), 1.5f);
}

TEST(IniFile, ChangesAndTheProducedText)
{
    IniFile ini;
    ini.LoadFromString("[a]\nx=1\ny=2\n[b]\nz=3\n");
    EXPECT_FALSE(ini.Dirty());
    // Both lists are in reverse text order, so the text comes out reversed.
    char* text = ini.GetText();
    EXPECT_STREQ(text, "[b]\r\nz=3\r\n[a]\r\ny=2\r\nx=1\r\n");
    EXPECT_EQ(ini.TextLength(), (int)std::strlen(text));
    ZK_FREE(text);

    EXPECT_TRUE(ini.WriteString("a", "x", "one"));   // replaces in place
    EXPECT_TRUE(ini.WriteString("a", "w", nullptr)); // a new key at the front, empty value
    EXPECT_TRUE(ini.WriteString("c", "k", "v"));     // a new section at the front
    EXPECT_TRUE(ini.Dirty());
    // Without a section or key name there is nowhere to store the value, so the write is refused.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("a", nullptr, "v"));
    EXPECT_TRUE(ini.DeleteKey("b", "z"));
    EXPECT_FALSE(ini.DeleteKey("b", "z"));
    EXPECT_FALSE(ini.DeleteKey("none", "z"));
    text = ini.GetText();
    // Section c was added last and so comes first, b keeps its header though its only key is gone,
    // and in a the new w stands before y and x.
    EXPECT_STREQ(text, "[c]\r\nk=v\r\n[b]\r\n[a]\r\nw=\r\ny=2\r\nx=one\r\n");
    EXPECT_EQ(ini.TextLength(), (int)std::strlen(text));
    // Producing the text also clears the mark left by the edits.
    EXPECT_FALSE(ini.Dirty());
    ZK_FREE(text);

    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_FALSE(ini.DeleteSection("A"));
    text = ini.GetText();
    EXPECT_STREQ(text, "[c]\r\nk=v\r\n[b]\r\n");
    ZK_FREE(text);

    // Duplicates are kept and written back; an empty file gives an empty text.
    IniFile dup;
    dup.LoadFromString("[s]\nk=1\nk=2\n");
    text = dup.GetText();
    EXPECT_STREQ(text, "[s]\r\nk=2\r\nk=1\r\n");
    ZK_FREE(text);
    IniFile empty;
    text = empty.GetText();
    EXPECT_STREQ(text, "");
    ZK_FREE(text);
}

namespace
{
// The root hooks are plain functions that return a char pointer, so the paths need storage that
// outlives each call. Changing either string invalidates pointers handed out earlier.
std::string g_iniSave, g_iniGame;
const char* IniSaveRoot()
{
    return g_iniSave.c_str();
}
const char* IniGameRoot()
{
    return g_iniGame.c_str();
}

// Binary mode keeps the \r\n line ends visible to the comparisons. A file that cannot be opened
// gives an empty string, just like an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(IniFile, FilesReadFromTheSaveAreaFirstAndWriteOnlyThere)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zkiniXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    g_iniGame = root + "/game/";
    g_iniSave = root + "/save/";
    mkdir(g_iniGame.c_str(), 0777);
    mkdir(g_iniSave.c_str(), 0777);
    ASSERT_EQ(chdir(g_iniGame.c_str()), 0);
    File_GameRoot = IniGameRoot;
    File_SaveRoot = IniSaveRoot;

    std::ofstream(g_iniGame + "shipped.ini") << "[s]\nk=game\n";
    std::ofstream(g_iniGame + "both.ini") << "[s]\nk=game\n";
    std::ofstream(g_iniSave + "both.ini") << "[s]\nk=save\n";
    {
        ScopedDebugCapture capture;
        IniFile shipped("shipped.ini", true);
        EXPECT_STREQ(shipped.ReadString("s", "k", ""), "game");
        // With true as the second argument the file's contents are echoed to the console. The
        // second line break comes after the one that ends the file itself.
        EXPECT_EQ(capture.console.text, "shipped.ini file contents: [s]\nk=game\n\n");
        IniFile both("both.ini", false);
        EXPECT_STREQ(both.ReadString("s", "k", ""), "save");
        EXPECT_EQ(capture.console.text.find("both.ini"), std::string::npos);

        // A change is written to the save area only when the text is produced.
        EXPECT_TRUE(shipped.WriteString("s", "n", "2"));
        EXPECT_EQ(ReadAll(g_iniSave + "shipped.ini"), "");
        // The returned text is not needed, but the call is what triggers the write, and the block
        // still has to be freed.
        ZK_FREE(shipped.GetText());
        EXPECT_EQ(ReadAll(g_iniSave + "shipped.ini"), "[s]\r\nn=2\r\nk=game\r\n");
        EXPECT_EQ(ReadAll(g_iniGame + "shipped.ini"), "[s]\nk=game\n");
    }
    {
        // The flush command writes even an unchanged file; other commands change nothing.
        IniFile missing("sub\\new.ini", false);
        EXPECT_EQ(missing.Sections(), nullptr);
        EXPECT_TRUE(missing.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
        EXPECT_EQ(ReadAll(g_iniSave + "sub/new.ini"), "");
        EXPECT_TRUE(missing.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
        struct stat st;
        // ReadAll cannot tell a missing file from an empty one, so stat proves that the flush
        // really created it.
        ASSERT_EQ(stat((g_iniSave + "sub/new.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        // Commands are acted on and not stored, so they never show up as a section or in the
        // written file.
        EXPECT_EQ(missing.FindSection("SYSTEM_COMMAND"), nullptr);
    }
    {
        // A name outside the folders is read from nowhere and written nowhere.
        ScopedDebugCapture capture;
        std::string outside = root + "/outside.ini";
        std::ofstream(outside) << "[s]\nk=out\n";
        // The file exists and holds a key, so an empty section list shows that its path was
        // refused, not that there was nothing to read.
        IniFile ini(outside.c_str(), false);
        EXPECT_EQ(ini.Sections(), nullptr);
        ini.WriteString("s", "k", "changed");
        ZK_FREE(ini.GetText());
        EXPECT_EQ(ReadAll(outside), "[s]\nk=out\n");
        EXPECT_NE(capture.console.text.find("Error! not allowing save with filename"), std::string::npos);
    }
    // The hooks are cleared before the folders disappear, so that later tests do not use them. The
    // process also has to leave the game folder before the tree is removed.
    File_GameRoot = File_SaveRoot = nullptr;
    if (chdir("/") == 0) std::system(("rm -rf '" + root + "'").c_str());
}
