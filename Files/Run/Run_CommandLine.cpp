/*
 * Holds the command line as a list of tokens, turns it into the runner's switches, and works out
 * the folders a game lives in and saves to. CommandLine_Set cuts the tokens to length and stores
 * them; ParseCommandLine reads a token list into g_Switches, the argument copies and the game file
 * name. GetGameDirectory is built from that file name, GetSaveDirectory from the name and flag
 * given to Run_SetGameIdentity. Both paths are kept once built, so a changed game file name shows
 * only after CommandLine_ResetCachedPaths.
 */
#include "Run/Run_CommandLine.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Physics/Physics_Services.h"
#include "Debug/Debug_Services.h"
#include "Run/Run_Main.h"
#include "Host/OS/OS.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

std::vector<std::string> g_CommandLine;
char* g_Arguments[kMaxArguments];
int g_ArgumentCount = 0;
char* g_GameFileName = nullptr;

namespace
{
char* g_gameDirectory = nullptr;
char* g_saveDirectory = nullptr;
char* g_executablePath = nullptr;
char* g_gameName = nullptr;
bool g_roaming = false;
std::vector<std::string> g_otherArguments;

// The old text is freed before the new copy is made, so value must not point into the slot's own
// text.
void ReplaceString(char*& slot, const char* value)
{
    ZK_FREE(slot);
    slot = ZK_STRDUP(value);
}

// A file the player names is the system's: a '\' in it is a character of
// its name, not a separator.
const char* SystemPath(const char* name)
{
    host::KeepSystemPath(name);
    return name;
}

// A log file that cannot be written is named at once; the run goes on without
// it. Without its FILE the switch names no log.
void SetLogFile(TConsole& console, const char* option, const char* name, bool given)
{
    // Stays -1 when no name was given; otherwise AppendProblem may fill it in, and the console
    // receives it along with the name.
    int held = -1;
    const std::string problem = given ? host::AppendProblem(name, &held) : std::string();
    console.SetLogFile(given && problem.empty() ? name : nullptr, held);
    if (!problem.empty()) Run_ReportUnwritable(option, name, problem.c_str());
}
} // namespace

void CommandLine_Set(std::vector<std::string> tokens)
{
    // The line the tokens would make, a blank between two, holds at most
    // 8,191 characters: the token that crosses the limit is cut there.
    size_t used = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        // What is left of 8,191 characters, as used counts each earlier token plus one blank.
        // Tokens of 5,000 and 4,000 characters give used 5,001 and room 3,190, so the second is
        // cut to 3,190: 5,000 + 1 + 3,190 = 8,191.
        const size_t room = kCommandLineSize - 1 - used;
        if (tokens[i].size() >= room)
        {
            tokens[i].resize(room);
            tokens.resize(i + 1);
            break;
        }
        used += tokens[i].size() + 1;
        // A token one character short of room leaves space for its blank and no more. Stopping
        // here keeps the next token from being cut down to an empty one.
        if (used >= kCommandLineSize - 1)
        {
            tokens.resize(i + 1);
            break;
        }
    }
    g_CommandLine = std::move(tokens);
}

void CommandLine_SetFromArgs(int argc, char** argv)
{
    // The range ends before argv[argc], the null pointer that closes the array, since a string
    // cannot be made from null.
    CommandLine_Set(std::vector<std::string>(argv, argv + argc));
}

void CommandLine_FreeArguments()
{
    for (int i = 0; i < g_ArgumentCount; ++i)
    {
        ZK_FREE(g_Arguments[i]);
        g_Arguments[i] = nullptr;
    }
    // With the count at 0 a second call frees nothing, and the next parse fills the list from its
    // start.
    g_ArgumentCount = 0;
}

const std::vector<std::string>& CommandLine_OtherArguments()
{
    // This is the list itself, not a copy: the next ParseCommandLine clears it.
    return g_otherArguments;
}

void ParseCommandLine(const std::vector<std::string>& tokens)
{
    // Only the switches listed here return to their start values. Others, such as trace, noErrors,
    // steam and software, keep what an earlier parse set, and so do the file names.
    g_Switches.debugMode = false;
    g_Switches.noExternalCalls = false;
    g_Switches.recording = false;
    g_Switches.playback = false;
    g_Switches.useBytecode = true;
    g_Switches.noAudio = false;
    g_Switches.inAWindow = false;
    DebugOverlayFlags = 0;
    CommandLine_FreeArguments();
    g_otherArguments.clear();
    size_t at = 0;
    std::string token;
    // The next token (empty past the last), cut to 4,095 characters; the
    // argument list keeps a copy of each of the first hundred.
    auto next = [&]()
    {
        // Each call overwrites this one buffer, so the pointer returned is good only until the
        // next call.
        token = at < tokens.size() ? tokens[at].substr(0, kTokenSize - 1) : std::string();
        if (at < tokens.size() && g_ArgumentCount < kMaxArguments)
            g_Arguments[g_ArgumentCount++] = ZK_STRDUP(token.c_str());
        // Moves on even past the last token, so after one missing argument at is beyond
        // tokens.size() and a second missing one is not reported.
        ++at;
        return token.c_str();
    };
    // A switch's argument: the next token, empty past the last one; the first
    // argument missing is said (the switch then acts on the empty name).
    auto argument = [&](const char* option, const char* what)
    {
        if (at == tokens.size()) Run_ReportFailure("%s lacks its %s argument", option, what);
        return next();
    };
    while (at < tokens.size())
    {
        // After this call at is 1 for the first token, the program's path; the last branch tests
        // for that to keep it out of the other arguments.
        const char* t = next();
        if (std::strcmp(t, "-debug") == 0)
        {
            // Counts only while no game file is known: after -game, or with a name left by an
            // earlier parse, the switch is passed over.
            if (g_GameFileName == nullptr)
            {
                g_Switches.debugMode = true;
                DebugOverlayFlags = 2;
                Physics_InitAssertHandler();
            }
        }
        else if (std::strcmp(t, "-trace") == 0)
            g_Switches.trace = VM_TraceCalls = true;
        else if (std::strcmp(t, "-ext") == 0)
            g_Switches.noExternalCalls = true;
        else if (std::strcmp(t, "-noerrors") == 0)
        {
            g_Switches.noErrors = true;
            Error_DisplayEnabled = false;
        }
        else if (std::strcmp(t, "-oldexec") == 0)
            g_Switches.useBytecode = false;
        else if (std::strcmp(t, "-noaudio") == 0)
            g_Switches.noAudio = true;
        else if (std::strcmp(t, "-inawindow") == 0)
            g_Switches.inAWindow = true;
        else if (std::strcmp(t, "-game") == 0)
            ReplaceString(g_GameFileName, SystemPath(argument(t, "FILE")));
        else if (std::strcmp(t, "-exit") == 0)
            ReplaceString(g_Switches.exitFile, SystemPath(argument(t, "FILE")));
        else if (std::strcmp(t, "-dir") == 0)
            ReplaceString(g_Switches.dirArgument, argument(t, "DIR"));
        else if (std::strcmp(t, "-record") == 0)
        {
            g_Switches.recording = true;
            // Recording and playback share recordFile, so when both switches are given the later
            // name stands.
            ReplaceString(g_Switches.recordFile, SystemPath(argument(t, "FILE")));
        }
        else if (std::strcmp(t, "-steam") == 0)
            g_Switches.steam = true;
        else if (std::strcmp(t, "-software") == 0)
            g_Switches.software = true;
        else if (std::strcmp(t, "-intel") == 0)
            g_Switches.intelWorkaround1 = g_Switches.intelWorkaround2 = true;
        else if (std::strcmp(t, "-audiodebug") == 0)
            DebugOverlayFlags += 0x10;
        else if (std::strcmp(t, "-networkdebug") == 0)
            g_Switches.networkDebug = true;
        else if (std::strcmp(t, "-vanillaGFX") == 0)
            g_Switches.vanillaGFX = true;
        else if (std::strcmp(t, "-playback") == 0)
        {
            g_Switches.playback = true;
            ReplaceString(g_Switches.recordFile, SystemPath(argument(t, "FILE")));
        }
        else if (std::strcmp(t, "-output") == 0 || std::strcmp(t, "-debugoutput") == 0)
        {
            // Both values are taken before argument() runs, because it moves at on and overwrites
            // the text t points to.
            const bool given = at < tokens.size();
            const std::string option = t;
            SetLogFile(option == "-output" ? ReleaseConsoleObject() : DebugConsoleObject(), option.c_str(),
                       SystemPath(argument(option.c_str(), "FILE")), given);
        }
        else if (std::strcmp(t, "-profiledump") == 0)
        {
            ReplaceString(g_Switches.profileFile, SystemPath(argument(t, "FILE")));
            // Reading the file name has replaced the text behind t, hence the literal. With both
            // arguments missing only FILE is reported, and the empty text makes the interval 0.
            g_Switches.profileInterval = std::atoi(argument("-profiledump", "N"));
        }
        else if (at > 1)
            g_otherArguments.push_back(t);
    }
}

bool CommandLine_InGameFolder()
{
    if (g_GameFileName == nullptr || !host::FileExists(g_GameFileName)) return false;
    std::string folder = host::AbsolutePath(g_GameFileName);
    // Cuts behind the last '/', keeping it: "/games/a/data.bin" becomes "/games/a/".
    folder.resize(folder.find_last_of('/') + 1);
    return host::SameFile(folder.c_str(), ".");
}

const char* GetGameDirectory()
{
    if (g_gameDirectory == nullptr)
    {
        std::string name = g_GameFileName ? g_GameFileName : "";
        size_t cut = name.find_last_of('/');
        // A '\' is taken as the separator only when the name holds no '/' at all.
        if (cut == std::string::npos) cut = name.find_last_of('\\');
        std::string dir = (cut == std::string::npos) ? std::string() : name.substr(0, cut);
        dir += '/';
        g_gameDirectory = ZK_STRDUP(dir.c_str());
    }
    return g_gameDirectory;
}

const char* GetSaveDirectory()
{
    // The save area is unknown until the game file's header names the game.
    if (g_saveDirectory == nullptr && g_gameName != nullptr && g_gameName[0] != 0)
    {
        std::string base = g_roaming ? host::RoamingDataDirectory() : host::LocalDataDirectory();
        // Nothing is cached in this case: the caller gets null and the next call asks for the base
        // again.
        if (base.empty()) return g_saveDirectory;
        host::KeepSystemPath(base.c_str());
        // The name comes from the game file: it stays one folder below the base.
        std::string name = g_gameName;
        for (char& c : name)
            if (c == '/' || c == '\\') c = '_';
        // Separators are already gone ("a/b" is now "a_b"), so these two names are the only ones
        // left that would not name a folder of their own.
        if (name == "." || name == "..") name = '_';
        std::string dir = base + "/" + name + "/";
        g_saveDirectory = ZK_STRDUP(dir.c_str());
    }
    return g_saveDirectory;
}

const char* GetExecutablePath()
{
    // Kept for the whole run; CommandLine_ResetCachedPaths leaves it alone.
    if (g_executablePath == nullptr) g_executablePath = ZK_STRDUP(host::ExecutablePath().c_str());
    return g_executablePath;
}

void CommandLine_ResetCachedPaths()
{
    // Pointers the two getters returned earlier are dead after this, so callers must ask again.
    ZK_FREE(g_gameDirectory);
    g_gameDirectory = nullptr;
    ZK_FREE(g_saveDirectory);
    g_saveDirectory = nullptr;
}

void Run_SetGameIdentity(const char* gameName, bool roamingSaveArea)
{
    ReplaceString(g_gameName, gameName);
    g_roaming = roamingSaveArea;
    // The directory depends on both the name and the flag, so the old one is dropped and
    // GetSaveDirectory builds it anew when next asked.
    ZK_FREE(g_saveDirectory);
    g_saveDirectory = nullptr;
}
