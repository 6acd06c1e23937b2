// Steam cloud files, sharing, workshop publishing and screenshots. Every
// failure prints one console line and answers 0 (-1 for a screenshot, no
// text for a read); nothing is raised to scripts.
#include "Steam/Steam_Api.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// The interface is asked for at each use and not kept, so no pointer held here can go stale.
void* Storage()
{
    return Steam_RemoteStorage();
}

// ---- workshop publishing ----

class RemoteStorageCallbacks;
// It exists from SteamCloud_Start to SteamCloud_Release and is null outside that span, which is
// why its users test it first.
RemoteStorageCallbacks* g_Workshop = nullptr;

// Holds the state of a single publish. SteamWorkshop_Publish fills it and starts the shares,
// OnShared counts them in and sends the publish, and OnPublished ends it.
class RemoteStorageCallbacks
{
  public:
    using PublishResult = CCallResult<RemoteStorageCallbacks, host::RemoteStoragePublishFileResult_t,
                                      host::kRemoteStoragePublishFileResult>;
    PublishResult m_publish;
    bool m_inProgress = false;
    // One failed share sets this for the whole publish; it is cleared only when a new publish
    // starts.
    bool m_failed = false;
    int m_pendingShares = 0;
    // These are copies because the publish is sent after the shares are delivered, when the
    // caller's texts may be gone.
    std::string m_file, m_preview, m_title, m_description;

    // The progress flag is cleared on success and failure alike, otherwise later publishes would
    // be refused.
    void OnPublished(const host::RemoteStoragePublishFileResult_t& record, bool ioFailure)
    {
        if (record.result != 1 || ioFailure)
            DebugConsole->Output("Error publishing to workshop - error code %d\n", record.result);
        else
            DebugConsole->Output("workshop publish success\n");
        m_inProgress = false;
    }

    // One share of the publish has been delivered; at the last one the
    // publish itself is sent.
    void OnShared(const host::RemoteStorageFileShareResult_t& record, bool ioFailure)
    {
        // The failure flag is tested before the result, since a delivery without a record arrives
        // here as a zeroed copy with the flag set.
        if (ioFailure)
        {
            DebugConsole->Output("File share failed: IO Failure\n");
            m_failed = true;
        }
        else if (record.result != 1)
        {
            DebugConsole->Output("File share failed with error: %d\n", record.result);
            m_failed = true;
        }
        else
            DebugConsole->Output("File share success\n");
        // With a preview the count goes from 2 to 1 and returns, then from 1 to 0 and goes on. A
        // failed share still waits for the other one, so a late delivery cannot be counted against
        // the next publish.
        if (--m_pendingShares > 0) return;
        if (m_failed)
        {
            m_inProgress = false;
            return;
        }
        uint64_t call = host::SteamSlot<uint64_t>(Storage(), 27, m_file.c_str(), m_preview.c_str(),
                                                  Steam_AppId(), m_title.c_str(), m_description.c_str(), 0,
                                                  static_cast<void*>(nullptr), 0);
        m_publish.Set(call, this, &RemoteStorageCallbacks::OnPublished);
        // A zero handle gets no delivery, so OnPublished would not run to clear the flag.
        if (call == 0) m_inProgress = false;
    }
};

// Share handlers waiting for their delivery; shutdown frees those left.
std::set<void*> g_ShareHandlers;

// A share's call result; it deletes itself after its delivery.
class CPublishShareHandler
{
  public:
    // The creator keeps no pointer. The set entry is what lets SteamCloud_Release find a handler
    // whose delivery has not come.
    explicit CPublishShareHandler(uint64_t call)
    {
        g_ShareHandlers.insert(this);
        m_result.Set(call, this, &CPublishShareHandler::OnShared);
    }
    ~CPublishShareHandler() { g_ShareHandlers.erase(this); }

  private:
    void OnShared(const host::RemoteStorageFileShareResult_t& record, bool ioFailure)
    {
        if (g_Workshop != nullptr) g_Workshop->OnShared(record, ioFailure);
        // This must stay the last statement. It also destroys the call result that is running this
        // handler, which is allowed because CCallResult::Run touches no member after the handler
        // returns.
        delete this;
    }
    CCallResult<CPublishShareHandler, host::RemoteStorageFileShareResult_t,
                host::kRemoteStorageFileShareResult>
        m_result;
};

// The share of steam_file_share; it deletes itself after its delivery.
class CFileShareResultHandler
{
  public:
    // The handler enters two sets. The untyped one holds both handler classes, and the typed one
    // tells SteamCloud_Release which entries are of this class.
    explicit CFileShareResultHandler(uint64_t call)
    {
        g_ShareHandlers.insert(this);
        g_FileShares.insert(this);
        m_result.Set(call, this, &CFileShareResultHandler::OnShared);
    }
    ~CFileShareResultHandler()
    {
        // Leaving both sets here is what lets the release loops reach an empty set.
        g_ShareHandlers.erase(this);
        g_FileShares.erase(this);
    }
    static std::set<CFileShareResultHandler*> g_FileShares;

  private:
    void OnShared(const host::RemoteStorageFileShareResult_t& record, bool ioFailure)
    {
        if (ioFailure)
            DebugConsole->Output("File share failed : IO Failure\n");
        else if (record.result != 1)
            DebugConsole->Output("File share failed with error: %d\n", record.result);
        else
            DebugConsole->Output("File share success\n");
        delete this;
    }
    CCallResult<CFileShareResultHandler, host::RemoteStorageFileShareResult_t,
                host::kRemoteStorageFileShareResult>
        m_result;
};

std::set<CFileShareResultHandler*> CFileShareResultHandler::g_FileShares;

// ---- screenshots ----

class ScreenshotCallbacks
{
  public:
    // Building m_callback registers it with the library at once. The flag is declared before it
    // and so is already initialised by then.
    ScreenshotCallbacks() : m_callback(this, &ScreenshotCallbacks::OnRequested) {}
    bool m_requested = false;

  private:
    // Several requests before the next query merge into one, as this is a flag and not a count.
    void OnRequested(const host::ScreenshotRequested_t&) { m_requested = true; }
    CCallback<ScreenshotCallbacks, host::ScreenshotRequested_t, host::kScreenshotRequested> m_callback;
};
ScreenshotCallbacks* g_Screenshots = nullptr;

// The path of a local file: the save area first, then the game's own files.
bool LocalPath(const char* name, std::string* path)
{
    char buffer[1024];
    if (File_ExistsSave(name))
        File_SavePath(buffer, sizeof buffer, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(buffer, sizeof buffer, name);
    else
        return false;
    *path = buffer;
    // An empty path counts as not found, even though one of the existence tests passed.
    return !path->empty();
}

bool LoggedOn()
{
    return SteamUser_IsLoggedOn() != 0;
}
} // namespace

void SteamCloud_Start()
{
    g_Workshop = new RemoteStorageCallbacks;
    g_Screenshots = new ScreenshotCallbacks;
    host::SteamSlot<void>(Steam_Screenshots(), 3, true);
}

// The file shares go first, so that only CPublishShareHandler objects remain in the untyped set
// and the cast in the second loop is valid. Each deletion also cancels its pending call through
// the library, so the entry points in g_SteamApi must still be callable here.
void SteamCloud_Release()
{
    while (!CFileShareResultHandler::g_FileShares.empty())
        delete *CFileShareResultHandler::g_FileShares.begin();
    while (!g_ShareHandlers.empty())
        delete static_cast<CPublishShareHandler*>(*g_ShareHandlers.begin());
    delete g_Workshop;
    g_Workshop = nullptr;
    delete g_Screenshots;
    g_Screenshots = nullptr;
}

int SteamCloud_IsEnabledForApp()
{
    return host::SteamSlot<bool>(Storage(), 19) ? 1 : 0;
}

int SteamCloud_IsEnabledForAccount()
{
    return host::SteamSlot<bool>(Storage(), 18) ? 1 : 0;
}

int SteamCloud_FilePersisted(const char* name)
{
    return host::SteamSlot<bool>(Storage(), 11, name) ? 1 : 0;
}

int SteamCloud_FileExists(const char* name)
{
    return host::SteamSlot<bool>(Storage(), 10, name) == true ? 1 : 0;
}

int SteamCloud_FileSize(const char* name)
{
    return host::SteamSlot<int32_t>(Storage(), 12, name);
}

int SteamCloud_FileDelete(const char* name)
{
    return host::SteamSlot<bool>(Storage(), 3, name) ? 1 : 0;
}

// The call fills both figures and only one is used. If it leaves them alone, the answer is 0. A
// double holds byte counts exactly up to 2 to the power of 53.
double SteamCloud_QuotaTotal()
{
    uint64_t total = 0, available = 0;
    host::SteamSlot<bool>(Storage(), 17, &total, &available);
    return static_cast<double>(total);
}

double SteamCloud_QuotaFree()
{
    uint64_t total = 0, available = 0;
    host::SteamSlot<bool>(Storage(), 17, &total, &available);
    return static_cast<double>(available);
}

int SteamCloud_FileWrite(const char* name, const void* data, int size)
{
    void* storage = Storage();
    host::SteamSlot<bool>(storage, 2, name);
    // Only this call decides the answer; the results of the calls before and after it are ignored.
    if (!host::SteamSlot<bool>(storage, 0, name, data, static_cast<int32_t>(size))) return 0;
    host::SteamSlot<bool>(storage, 5, name, static_cast<int32_t>(-1));
    return 1;
}

int SteamCloud_FileWriteFile(const char* cloudName, const char* localFile)
{
    std::string path;
    if (!LocalPath(localFile, &path))
    {
        DebugConsole->Output("Failed to find local file %s\n", localFile);
        return 0;
    }
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (length < 0 || length > 0x7FFFFFFE) length = 0;
    // The extra byte keeps the block from being empty when the file has no content. It is not part
    // of what is written.
    std::vector<char> block(static_cast<size_t>(length) + 1, 0);
    size_t got = std::fread(block.data(), 1, static_cast<size_t>(length), f);
    std::fclose(f);
    // The count actually read is passed on, so a short read does not send the zero padding.
    return SteamCloud_FileWrite(cloudName, block.data(), static_cast<int>(got));
}

// The caller owns the returned block. Null stands for a missing file, an empty one or an
// incomplete read, so callers cannot tell these apart.
char* SteamCloud_FileRead(const char* name)
{
    void* storage = Storage();
    if (!host::SteamSlot<bool>(storage, 10, name))
    {
        DebugConsole->Output("File read failed: file does not exist\n");
        return nullptr;
    }
    int32_t size = host::SteamSlot<int32_t>(storage, 12, name);
    if (size <= 0 || size > 0x7FFFFFFE) return nullptr;
    // One byte more than the file leaves room for the ending zero: a file of 5 bytes takes 6.
    char* block = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(size) + 1));
    int32_t read = host::SteamSlot<int32_t>(storage, 1, name, static_cast<void*>(block), size);
    if (read != size)
    {
        ZK_FREE(block);
        return nullptr;
    }
    block[size] = 0;
    return block;
}

// An answer of 1 means the share was requested, not that it finished. The outcome is only printed
// later, by the handler.
int SteamCloud_FileShare(const char* name)
{
    if (!LoggedOn())
    {
        DebugConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!SteamCloud_FileExists(name))
    {
        DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", name);
    uint64_t call = host::SteamSlot<uint64_t>(Storage(), 4, name);
    // The pointer is dropped on purpose: the handler deletes itself on delivery, or
    // SteamCloud_Release does it.
    new CFileShareResultHandler(call);
    return 1;
}

// Every check comes before the first change of state, so a refused request leaves the shared state
// as it was. As with a file share, 1 means only that the work has started.
int SteamWorkshop_Publish(const char* file, const char* preview, const char* title, const char* description)
{
    if (g_Workshop == nullptr) return 0;
    if (g_Workshop->m_inProgress)
    {
        DebugConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    // An empty preview text means no preview and one share fewer. The text must not be null,
    // because its first character is read.
    const bool withPreview = preview[0] != 0;
    if (!SteamCloud_FileExists(file))
    {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    if (withPreview && !SteamCloud_FileExists(preview))
    {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn())
    {
        DebugConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    DebugConsole->Output("workshop publish - uploading to cloud...\n");
    g_Workshop->m_inProgress = true;
    g_Workshop->m_failed = false;
    // The full count is set before the first handler exists. Counting up per handler could let an
    // early delivery reach zero and send the publish too soon.
    g_Workshop->m_pendingShares = withPreview ? 2 : 1;
    g_Workshop->m_file = file;
    g_Workshop->m_preview = preview;
    g_Workshop->m_title = title;
    g_Workshop->m_description = description;
    new CPublishShareHandler(host::SteamSlot<uint64_t>(Storage(), 4, file));
    if (withPreview) new CPublishShareHandler(host::SteamSlot<uint64_t>(Storage(), 4, preview));
    return 1;
}

// Reading clears the request: the first call after one answers 1, and the next answers 0 until
// another arrives.
int SteamScreenshots_IsRequested()
{
    if (g_Screenshots == nullptr || !g_Screenshots->m_requested) return 0;
    g_Screenshots->m_requested = false;
    return 1;
}

double SteamScreenshots_Send(const char* file, int width, int height)
{
    std::string path;
    if (!LocalPath(file, &path))
    {
        DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", file);
        return -1;
    }
    uint32_t handle = host::SteamSlot<uint32_t>(Steam_Screenshots(), 1, path.c_str(),
                                                static_cast<const char*>(nullptr), width, height);
    // Every 32-bit handle fits a double exactly, so the value reaches the script unchanged.
    return static_cast<double>(handle);
}
