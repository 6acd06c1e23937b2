#include "Platform/Platform_IniFile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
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
    EXPECT_EQ(dup.ReadInt("a", "x", 0), 3);
    EXPECT_EQ(dup.ReadInt("A", "x", 7), 7); // names are case-sensitive
}

TEST(IniFile, LexicalRules)
{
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
