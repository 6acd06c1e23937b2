// The runner's Steam layer: the library's entry points once loaded, the
// callback holders, and the operations the Steam script functions call.
// Every operation but Steam_Init, Steam_Process and Steam_Shutdown expects
// Steam_IsInitialised() to be true; the script functions check it.
#pragma once
#include "Host/Steam/Steam.h"

#include <cstdint>

struct SteamApiTable
{
    bool (*SteamAPI_Init)() = nullptr;
    void (*SteamAPI_RunCallbacks)() = nullptr;
    void (*SteamAPI_Shutdown)() = nullptr;
    void (*SteamAPI_RegisterCallback)(host::CCallbackBase* callback, int id) = nullptr;
    void (*SteamAPI_UnregisterCallback)(host::CCallbackBase* callback) = nullptr;
    void (*SteamAPI_RegisterCallResult)(host::CCallbackBase* callback, uint64_t call) = nullptr;
    void (*SteamAPI_UnregisterCallResult)(host::CCallbackBase* callback, uint64_t call) = nullptr;
    void* (*SteamApps)() = nullptr;
    void* (*SteamClient)() = nullptr;
    void* (*SteamFriends)() = nullptr;
    void* (*SteamRemoteStorage)() = nullptr;
    void* (*SteamScreenshots)() = nullptr;
    void* (*SteamUser)() = nullptr;
    void* (*SteamUserStats)() = nullptr;
    void* (*SteamUtils)() = nullptr;
    void* module = nullptr;
};
extern SteamApiTable g_SteamApi;

// The interfaces (null when the library gives none).
void* Steam_Apps();
void* Steam_Friends();
void* Steam_RemoteStorage();
void* Steam_Screenshots();
void* Steam_User();
void* Steam_UserStats();
void* Steam_Utils();
// This app's id as the library reports it (utils slot 9); 0 without utils.
uint32_t Steam_AppId();

// A callback of one id: registered at construction, unregistered when
// destroyed; each delivery calls the owner's handler with the record.
template <class Owner, class Record, int Id> class CCallback : public host::CCallbackBase
{
  public:
    using Handler = void (Owner::*)(const Record& record);
    CCallback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler)
    {
        m_callbackId = Id;
        if (g_SteamApi.SteamAPI_RegisterCallback != nullptr)
        {
            g_SteamApi.SteamAPI_RegisterCallback(this, Id);
            m_flags |= kRegistered;
        }
    }
    ~CCallback()
    {
        if ((m_flags & kRegistered) && g_SteamApi.SteamAPI_UnregisterCallback != nullptr)
            g_SteamApi.SteamAPI_UnregisterCallback(this);
    }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;
    void Run(void* record) override
    {
        if (record != nullptr) (m_owner->*m_handler)(*static_cast<const Record*>(record));
    }
    void Run(void* record, bool, uint64_t) override { Run(record); }
    int GetCallbackSizeBytes() override { return sizeof(Record); }

  private:
    Owner* m_owner;
    Handler m_handler;
};

// The result of one asynchronous call: Set attaches a call handle (dropping
// the previous one); a delivery for another handle is ignored; the handle is
// cleared before the owner's handler runs, so the handler may set a new one
// or delete the owner.
template <class Owner, class Record, int Id> class CCallResult : public host::CCallbackBase
{
  public:
    using Handler = void (Owner::*)(const Record& record, bool ioFailure);
    CCallResult() { m_callbackId = Id; }
    ~CCallResult() { Cancel(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;
    void Set(uint64_t call, Owner* owner, Handler handler)
    {
        Cancel();
        m_call = call;
        m_owner = owner;
        m_handler = handler;
        if (call != 0 && g_SteamApi.SteamAPI_RegisterCallResult != nullptr)
        {
            g_SteamApi.SteamAPI_RegisterCallResult(this, call);
            m_flags |= kRegistered;
        }
    }
    void Cancel()
    {
        if ((m_flags & kRegistered) && m_call != 0 && g_SteamApi.SteamAPI_UnregisterCallResult != nullptr)
            g_SteamApi.SteamAPI_UnregisterCallResult(this, m_call);
        m_flags &= static_cast<uint8_t>(~kRegistered);
        m_call = 0;
    }
    bool Active() const { return m_call != 0; }
    void Run(void* record, bool ioFailure, uint64_t call) override
    {
        if (call != m_call || m_call == 0) return;
        m_call = 0;
        m_flags &= static_cast<uint8_t>(~kRegistered);
        Record copy{};
        if (record != nullptr) copy = *static_cast<const Record*>(record);
        // The owner may delete this holder: nothing of it is touched afterwards.
        (m_owner->*m_handler)(copy, ioFailure || record == nullptr);
    }
    void Run(void* record) override { Run(record, false, m_call); }
    int GetCallbackSizeBytes() override { return sizeof(Record); }

  private:
    uint64_t m_call = 0;
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
};

// Start-up, the per-step pump and shutdown (Steam_Main).
void Steam_Init();
void Steam_Process();
void Steam_Shutdown();
bool Steam_IsInitialised();
int Steam_ActivateOverlay(int page);
const char* Steam_GetPersonaName();
int Steam_IsOverlayEnabled();
int Steam_IsOverlayActivated();
int Steam_UserOwnsDLC(int app);
int Steam_UserInstalledDLC(int app);

// Cloud files, workshop publishing and screenshots (Steam_Cloud).
void SteamCloud_Start();
void SteamCloud_Release();
int SteamCloud_IsEnabledForApp();
int SteamCloud_IsEnabledForAccount();
int SteamCloud_FilePersisted(const char* name);
int SteamCloud_FileExists(const char* name);
int SteamCloud_FileSize(const char* name);
int SteamCloud_FileDelete(const char* name);
double SteamCloud_QuotaTotal();
double SteamCloud_QuotaFree();
int SteamCloud_FileWrite(const char* name, const void* data, int size);
int SteamCloud_FileWriteFile(const char* cloudName, const char* localFile);
// A new memory-manager text, or null.
char* SteamCloud_FileRead(const char* name);
int SteamCloud_FileShare(const char* name);
int SteamWorkshop_Publish(const char* file, const char* preview, const char* title, const char* description);
int SteamScreenshots_IsRequested();
double SteamScreenshots_Send(const char* file, int width, int height);

// User, statistics and leaderboards (Steam_Stats).
void SteamStats_Start();
void SteamStats_Release();
// The deferred statistics store of the per-step pump.
void SteamStats_StoreIfPending();
int SteamUser_IsLoggedOn();
uint64_t SteamUser_GetSteamId();
int SteamStats_SetAchievement(const char* name);
int SteamStats_ClearAchievement(const char* name);
int SteamStats_GetAchievement(const char* name);
int SteamStats_SetStatInt(const char* name, int value);
int SteamStats_SetStatFloat(const char* name, float value);
int SteamStats_SetStatAvgRate(const char* name, float count, double length);
int SteamStats_GetStatInt(const char* name);
double SteamStats_GetStatFloat(const char* name);
double SteamStats_GetStatAvgRate(const char* name);
int SteamStats_ResetAll();
int SteamStats_ResetAllWithAchievements();
int SteamStats_Ready();
int SteamLeaderboard_Create(const char* name, int sort, int display);
int SteamLeaderboard_Upload(const char* name, int score);
int SteamLeaderboard_Download(const char* name, int kind, int start, int end);
