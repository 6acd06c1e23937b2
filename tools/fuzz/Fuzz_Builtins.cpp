/*
 * Lists the built-in functions a fuzz program may call and turns a list of calls into input bytes.
 * CallableBuiltins fills the global function table, copies out the entries that pass the name
 * filter and frees the table again. SpellProgram writes each call's function as an index into such
 * a list, so the bytes keep their meaning only while the list keeps its order.
 */
#include "Fuzz_Builtins.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_GameFile.h"
#include "Runner/Runner_Startup.h"

#include <cstring>

namespace fuzz
{
namespace
{
// Name prefixes of the functions never called: they start other programs,
// open web pages, use the network, load libraries named by the game, sleep,
// wait for a key or the mouse, or play another game file.
const char* const kDenied[] = {
    "execute_",     "shell_", "url_open",      "Vuzo_OpenURL", "http_",       "network_",       "external_",
    "splash_show_", "sleep",  "keyboard_wait", "mouse_wait",   "game_change", "action_webpage",
};

bool Denied(const char* name)
{
    // Matches prefixes, case-sensitively, so "sleep" also denies any longer name that starts with
    // it.
    for (const char* p : kDenied)
        if (std::strncmp(name, p, std::strlen(p)) == 0) return true;
    return false;
}
} // namespace

std::vector<Builtin> CallableBuiltins()
{
    Function_FreeAll();
    Function_InstallHooks();
    g_GameFile.formatNumber = 800;
    InitZTLFunctions();
    std::vector<Builtin> table;
    for (int i = 0; i < g_FunctionCount; ++i)
        if (!Denied(g_Functions[i].name))
            table.push_back({g_Functions[i].name, g_Functions[i].argumentCount});
    Function_FreeAll();
    return table;
}

std::vector<uint8_t> SpellProgram(bool audioEngine, const std::vector<Call>& calls,
                                  const std::vector<Builtin>& table)
{
    std::vector<uint8_t> out{static_cast<uint8_t>(audioEngine ? 1 : 0)};
    for (const Call& c : calls)
    {
        // Low byte first: function 300 becomes 0x2C, 0x01. An index above 65535 would lose its
        // upper bits.
        out.push_back(static_cast<uint8_t>(c.function & 0xFF));
        out.push_back(static_cast<uint8_t>(c.function >> 8));
        // The event has the low two bits, so a value above 3 would spill into the slot.
        out.push_back(static_cast<uint8_t>(c.event | (c.slot << 2)));
        const int n = table[static_cast<size_t>(c.function)].argumentCount;
        const int given = static_cast<int>(c.arguments.size());
        // Zero means exactly the declared number of arguments. With two declared, four given
        // yields 3 | (1 << 3) = 11 and one given yields 7 | (1 << 3) = 15. A negative declared
        // count stores the given number itself.
        uint8_t count = 0;
        if (n < 0)
            count = static_cast<uint8_t>(given);
        else if (given > n)
            count = static_cast<uint8_t>(3 | ((given - n - 1) << 3));
        else if (given < n)
            count = static_cast<uint8_t>(7 | (given << 3));
        out.push_back(count);
        for (const std::vector<uint8_t>& a : c.arguments)
            out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}
} // namespace fuzz
