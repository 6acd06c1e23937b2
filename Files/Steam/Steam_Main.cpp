// Steam start-up, the per-step callback pump, shutdown, and the overlay,
// user-name and downloadable-content queries. A game without a Steam app id
// never touches Steam; a missing or failing library leaves Steam off for the
// whole run, and the Steam functions then answer "not available".
#include "Steam/Steam_Api.h"
#include "Platform/Platform_Replace.h"
#include "Host/OS/Library.h"
#include "Host/OS/OS.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

// Opens the Steam library at run time, fills one table of function pointers from it, and reaches
// the Steam interfaces through that table. Steam_Init loads, resolves and starts in that order and
// stops at the first step that fails. From then on Steam_Process has to run regularly, since
// callbacks arrive only from inside it, and Steam_Shutdown takes everything down again. An emptied
// table is what makes the interface accessors return null, while g_Initialised gates the pump and
// the shutdown.
SteamApiTable g_SteamApi;

namespace
{
bool g_Initialised = false;
// Set once a start attempt has failed and not cleared again, so later Steam_Init calls return
// early instead of retrying.
bool g_Failed = false;
bool g_MissingEntry = false;
// Points at string literals only, so it needs no freeing and stays valid after the library is
// closed.
const char* g_FailReason = "";

class CSteamFriendsCallbacks
{
  public:
    CSteamFriendsCallbacks() : m_overlay(this, &CSteamFriendsCallbacks::OnOverlay) {}
    bool m_overlayActive = false;

  private:
    void OnOverlay(const host::GameOverlayActivated_t& record)
    {
        m_overlayActive = record.active != 0;
        DebugConsole->Output(m_overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    CCallback<CSteamFriendsCallbacks, host::GameOverlayActivated_t, host::kGameOverlayActivated> m_overlay;
};
// Exists only between a successful start and shutdown; null makes the overlay count as inactive.
CSteamFriendsCallbacks* g_Friends = nullptr;

// Indexed by the page number of Steam_ActivateOverlay, whose upper bound of 5 must follow the
// length of this list.
const char* const kOverlayPages[] = {"Friends",  "Community",         "Players",
                                     "Settings", "OfficialGameGroup", "Achievements"};

void WarningHook(int, const char* text)
{
    // The text is passed as an argument, not as the format, so a percent sign inside a Steam
    // message is printed as it stands.
    if (text != nullptr) DebugConsole->Output("%s", text);
}

// The directory of the running executable.
std::string ExecutableDirectory()
{
    std::string exe = host::ExecutablePath();
    size_t slash = exe.rfind('/');
    // "/opt/game/run" gives "/opt/game", and a bare "run" gives ".", so the result can always be
    // followed by "/" and a file name.
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Writes the id as plain decimal digits with no newline. SteamAPI_Init reads this file to learn
// which app is running, so it has to be written before Steam starts. A failed write is only logged
// and the start goes on.
void WriteAppIdFile(int appId)
{
    std::string path = ExecutableDirectory() + "/steam_appid.txt";
    DebugConsole->Output("steamfile:%s\n", path.c_str());
    const std::string text = std::to_string(appId);
    if (!File_Replace(path.c_str(), text.data(), text.size())) DebugConsole->Output("Failed to open %s\n", path.c_str());
}

bool Steam_LoadLibrary()
{
    std::string path = host::SteamLibraryPath();
    errno = 0;
    g_SteamApi.module = host::LibraryOpen(path.c_str());
    if (g_SteamApi.module != nullptr) return true;
    // Saved before the console call, which could itself change errno.
    int code = errno;
    DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", code);
    g_FailReason = "Error loading steam_api.dll";
    return false;
}

// Looks up one export and stores it with the type of the table field. A miss sets g_MissingEntry
// instead of returning, so one run logs each absent name and Steam_LoadFunctions decides at the
// end.
template <typename T> void Resolve(T& entry, const char* name)
{
    errno = 0;
    entry = reinterpret_cast<T>(host::LibrarySymbol(g_SteamApi.module, name));
    if (entry == nullptr)
    {
        DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, errno);
        g_MissingEntry = true;
    }
}

// Every export is looked up, all of them even after a miss.
bool Steam_LoadFunctions()
{
    SteamApiTable& t = g_SteamApi;
    Resolve(t.SteamAPI_Init, "SteamAPI_Init");
    Resolve(t.SteamAPI_RunCallbacks, "SteamAPI_RunCallbacks");
    Resolve(t.SteamAPI_Shutdown, "SteamAPI_Shutdown");
    Resolve(t.SteamAPI_RegisterCallback, "SteamAPI_RegisterCallback");
    Resolve(t.SteamAPI_UnregisterCallback, "SteamAPI_UnregisterCallback");
    Resolve(t.SteamAPI_RegisterCallResult, "SteamAPI_RegisterCallResult");
    Resolve(t.SteamAPI_UnregisterCallResult, "SteamAPI_UnregisterCallResult");
    Resolve(t.SteamApps, "SteamApps");
    Resolve(t.SteamClient, "SteamClient");
    Resolve(t.SteamFriends, "SteamFriends");
    Resolve(t.SteamRemoteStorage, "SteamRemoteStorage");
    Resolve(t.SteamScreenshots, "SteamScreenshots");
    Resolve(t.SteamUser, "SteamUser");
    Resolve(t.SteamUserStats, "SteamUserStats");
    Resolve(t.SteamUtils, "SteamUtils");
    if (g_MissingEntry) g_FailReason = "Failed to find steam api functions";
    return !g_MissingEntry;
}

bool Steam_Start()
{
    // This is the first call into the library; the interface getters used below give usable
    // pointers only after it succeeds.
    if (!g_SteamApi.SteamAPI_Init())
    {
        DebugConsole->Output("SteamAPI_Init() failed\n");
        g_FailReason = "Steam must be running to play this game (SteamAPI_Init() failed)";
        return false;
    }
    void* client = g_SteamApi.SteamClient();
    host::SteamSlot<void>(client, 21, &WarningHook);
    g_Initialised = true; // the holders below register through the table
    SteamStats_Start();
    SteamCloud_Start();
    g_Friends = new CSteamFriendsCallbacks;
    return true;
}

void UnloadLibrary()
{
    // Also reached when the library never opened, hence the null test. Resetting the table
    // afterwards matters because its pointers lead into the closed module; the accessors test them
    // for null before calling.
    if (g_SteamApi.module != nullptr) host::LibraryClose(g_SteamApi.module);
    g_SteamApi = SteamApiTable{};
}
} // namespace

// Like the accessors below, asks the library afresh on each call and gives null before the start,
// after a failed start and after shutdown.
void* Steam_Apps()
{
    return g_SteamApi.SteamApps != nullptr ? g_SteamApi.SteamApps() : nullptr;
}
void* Steam_Friends()
{
    return g_SteamApi.SteamFriends != nullptr ? g_SteamApi.SteamFriends() : nullptr;
}
void* Steam_RemoteStorage()
{
    return g_SteamApi.SteamRemoteStorage != nullptr ? g_SteamApi.SteamRemoteStorage() : nullptr;
}
void* Steam_Screenshots()
{
    return g_SteamApi.SteamScreenshots != nullptr ? g_SteamApi.SteamScreenshots() : nullptr;
}
void* Steam_User()
{
    return g_SteamApi.SteamUser != nullptr ? g_SteamApi.SteamUser() : nullptr;
}
void* Steam_UserStats()
{
    return g_SteamApi.SteamUserStats != nullptr ? g_SteamApi.SteamUserStats() : nullptr;
}
void* Steam_Utils()
{
    return g_SteamApi.SteamUtils != nullptr ? g_SteamApi.SteamUtils() : nullptr;
}
uint32_t Steam_AppId()
{
    return host::SteamSlot<uint32_t>(Steam_Utils(), 9);
}

void Steam_Init()
{
    if (g_Initialised || g_Failed)
    {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int appId = g_GameFile.steamAppId;
    if (appId == 0) return;
    // A negative id writes no file but still goes on to start Steam; only zero skips Steam
    // altogether.
    if (appId > 0) WriteAppIdFile(appId);
    DebugConsole->Output("Steam_Init\n");
    // A failed load leaves the exports unresolved, so its reason stands.
    bool ok = Steam_LoadLibrary() && Steam_LoadFunctions() && Steam_Start();
    if (!ok)
    {
        // Start-up is all or nothing: whichever step failed, the table is emptied, so the
        // accessors answer null just as if Steam had never been loaded.
        g_Initialised = false;
        g_Failed = true;
        DebugConsole->Output("SteamInit failed: %s\n", g_FailReason);
        UnloadLibrary();
    }
}

void Steam_Process()
{
    if (!g_Initialised) return;
    g_SteamApi.SteamAPI_RunCallbacks();
    // Changes are stored at most once per call, so five statistics set within one step cost a
    // single store.
    SteamStats_StoreIfPending();
}

void Steam_Shutdown()
{
    if (!g_Initialised) return;
    DebugConsole->Output("Steam_Shutdown\n");
    // The callback holders and pending call results go first, while the library is still running
    // and the table still filled. Closing the module comes last, because SteamAPI_Shutdown lives
    // in it. g_Failed stays false, so Steam_Init can start Steam again later.
    SteamStats_Release();
    SteamCloud_Release();
    delete g_Friends;
    g_Friends = nullptr;
    g_SteamApi.SteamAPI_Shutdown();
    g_Initialised = false;
    UnloadLibrary();
}

bool Steam_IsInitialised()
{
    return g_Initialised;
}

int Steam_ActivateOverlay(int page)
{
    void* friends = Steam_Friends();
    // The cast turns a negative page into a huge unsigned value, -1 into 4294967295, so one
    // comparison rejects both ends of the range.
    if (friends == nullptr || static_cast<unsigned>(page) > 5) return 0;
    host::SteamSlot<void>(friends, 21, kOverlayPages[page]);
    return 1;
}

// Tells two cases apart: "Unknown" when there is no friends interface, an empty string when Steam
// gives no name. The result is never null.
const char* Steam_GetPersonaName()
{
    void* friends = Steam_Friends();
    if (friends == nullptr) return "Unknown";
    const char* name = host::SteamSlot<const char*>(friends, 0);
    return name != nullptr ? name : "";
}

int Steam_IsOverlayEnabled()
{
    void* utils = Steam_Utils();
    return utils != nullptr && host::SteamSlot<bool>(utils, 17) ? 1 : 0;
}

int Steam_IsOverlayActivated()
{
    return g_Friends != nullptr && g_Friends->m_overlayActive ? 1 : 0;
}

int Steam_UserOwnsDLC(int app)
{
    return host::SteamSlot<bool>(Steam_Apps(), 6, static_cast<uint32_t>(app)) ? 1 : 0;
}

int Steam_UserInstalledDLC(int app)
{
    return host::SteamSlot<bool>(Steam_Apps(), 7, static_cast<uint32_t>(app)) ? 1 : 0;
}
