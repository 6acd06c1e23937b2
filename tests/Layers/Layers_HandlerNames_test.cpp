// The naming rule of the built-in functions' handlers, read from every
// Function_Add line of Files/: each handler is F_ and a name; a handler that
// serves one script function is F_ and that name in camel case, letter case
// aside (F_D3DStart, F_MakeColourRGB), "color" written either way, and the
// group word left out for the action library, the physics functions and the
// device services (F_Move for action_move, F_ParticleCreate for
// physics_particle_create, F_GetDevice for Vuzo_GetDevice). A handler that
// serves several script functions is named for what they share (F_WindowGet,
// F_Nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// Whether a handler's name after F_ (lower case) spells the script name.
bool Spells(const std::string& own, const std::string& scriptName)
{
    std::string s;
    for (char c : Lower(scriptName))
        if (c != '_') s += c;
    return own == s || own == std::regex_replace(s, std::regex("color"), "colour");
}

bool NamedForItsFunction(const std::string& handler, const std::string& scriptName)
{
    const std::string own = Lower(handler.substr(2));
    if (Spells(own, scriptName)) return true;
    for (const char* group : {"action_", "physics_", "vuzo_"})
    {
        const std::string g = group;
        if (Lower(scriptName).rfind(g, 0) == 0 && Spells(own, scriptName.substr(g.size()))) return true;
    }
    return false;
}
} // namespace

TEST(HandlerNames, EveryHandlerFollowsTheNamingRule)
{
    const fs::path root = ZK_SOURCE_DIR;
    const std::regex add("Function_Add\\(\\s*\"([^\"]+)\"\\s*,\\s*([A-Za-z_][A-Za-z_0-9]*)");
    std::map<std::string, std::set<std::string>> names; // handler -> script names
    std::map<std::string, std::string> where;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "Files"))
    {
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator m(s.begin(), s.end(), add), end; m != end; ++m)
        {
            names[(*m)[2]].insert((*m)[1]);
            where[(*m)[1]] = fs::relative(e.path(), root).string();
        }
    }
    ASSERT_GT(names.size(), 1000u);
    for (const auto& [handler, scripts] : names)
    {
        EXPECT_EQ(handler.rfind("F_", 0), 0u) << handler << " (" << *scripts.begin() << ")";
        if (scripts.size() == 1 && handler.rfind("F_", 0) == 0)
        {
            EXPECT_TRUE(NamedForItsFunction(handler, *scripts.begin()))
                << handler << " for " << *scripts.begin() << " in " << where[*scripts.begin()];
        }
    }
}
