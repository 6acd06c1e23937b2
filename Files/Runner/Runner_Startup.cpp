/*
 * Reads the game file named by g_GameFileName into one block kept in this unit, logging each phase
 * to the debug console. StartUpRunner calls RunnerLoadGame first, which ends the process when no
 * file is named or the read fails. Start-up then clears the running flag, sets exit code 1 and
 * releases the block.
 */
#include "Runner/Runner_Startup.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Host/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
unsigned char* g_gameBlock = nullptr;
size_t g_gameLength = 0;

// Reads a whole file into a new memory-manager block; null when it cannot be read.
unsigned char* ReadWholeFile(const char* path, size_t* length)
{
    *length = 0;
    std::string p = host::NormalisePath(path);
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return nullptr;
    if (std::fseek(f, 0, SEEK_END) != 0)
    {
        std::fclose(f);
        return nullptr;
    }
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // An empty file gives 0 and a failed ftell gives -1; both stop here, before the casts to
    // unsigned types could turn -1 into a huge size.
    if (n <= 0 || (unsigned long)n > MemoryManager::kMaxBlock)
    {
        std::fclose(f);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(ZK_ALLOC_NOCLEAR((size_t)n));
    size_t got = std::fread(block, 1, (size_t)n, f);
    std::fclose(f);
    // A short read counts as a failure, so a caller never gets a partly filled block; the length
    // stays 0 from the start of the function.
    if (got != (size_t)n)
    {
        ZK_FREE(block);
        return nullptr;
    }
    *length = (size_t)n;
    return block;
}
} // namespace

void RunnerLoadGame()
{
    DebugConsole->Output("RunnerLoadGame: %s\n", g_GameFileName ? g_GameFileName : "(null)");
    if (g_GameFileName == nullptr || g_GameFileName[0] == 0)
    {
        // No file dialog can be shown: this counts as the player cancelling it.
        Run_ExitProcess(1);
    }
    DebugConsole->Output("RunnerLoadGame() - %s\n", g_GameFileName);

    std::string path = g_GameFileName;
    // A backslash counts only when the path has no forward slash at all. For "games/demo/data.win"
    // the cut is 10, which gives "games/demo/options.ini"; a bare file name skips the check.
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    if (cut != std::string::npos)
    {
        std::string ini = path.substr(0, cut) + "/options.ini";
        DebugConsole->Output("Checking if INIFile %s Exists\n", ini.c_str());
        if (!File_Exists(ini.c_str())) DebugConsole->Output("!!!!No INI File %s\n", ini.c_str());
    }

    DebugConsole->Output("Reading File %s\n", path.c_str());
    // A block from an earlier call must go before its pointer is overwritten.
    ZK_FREE(g_gameBlock);
    g_gameBlock = ReadWholeFile(path.c_str(), &g_gameLength);
    if (g_gameBlock == nullptr)
        DebugConsole->Output("FAILED to load File %s\n", path.c_str());
    else
        DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), (int)g_gameLength);
    // The tag in either byte order only adds a log line; a file without it is kept too.
    if (g_gameBlock != nullptr && g_gameLength >= 4 &&
        (std::memcmp(g_gameBlock, "FORM", 4) == 0 || std::memcmp(g_gameBlock, "MROF", 4) == 0))
        DebugConsole->Output("IFF wad found\n");
    if (g_gameBlock == nullptr)
    {
        ShowMessageBox("Unable to find game!!");
        Run_ExitProcess(1);
    }
}

void StartUpRunner()
{
    RunnerLoadGame();
    // The game data file cannot be walked yet: start-up stops here.
    DebugConsole->Output("Failed to load the game\n");
    g_Running = false;
    g_ExitCode = 1;
    ZK_FREE(g_gameBlock);
    // RunnerLoadGame frees this pointer first, so it must not keep the old address.
    g_gameBlock = nullptr;
}
