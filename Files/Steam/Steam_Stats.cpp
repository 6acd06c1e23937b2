// Steam user queries, achievements and statistics with their deferred store,
// and leaderboards: found by name asynchronously, with the uploads and
// downloads asked for before a board is found queued until it is, and each
// download ending in asynchronous event 69 through the request list.
#include "Steam/Steam_Api.h"
#include "DS/DS_Map.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_Console.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// ---- statistics ----

bool g_Received = false;
// Set by successful changes and cleared once Steam accepts a store call. The setters refuse to
// work until g_Received is true, so nothing is marked before the current values have arrived.
bool g_StorePending = false;

// Compares all 64 bits with the widened app id, so a game id with any higher bit set does not
// match. The callbacks use it to ignore records of other games.
bool OwnGame(uint64_t gameId)
{
    return gameId == static_cast<uint64_t>(Steam_AppId());
}

class UserStatCallbacks
{
  public:
    UserStatCallbacks()
        : m_stored(this, &UserStatCallbacks::OnStored),
          m_achievement(this, &UserStatCallbacks::OnAchievementStored),
          m_received(this, &UserStatCallbacks::OnReceived)
    {
    }

  private:
    void OnReceived(const host::UserStatsReceived_t& r)
    {
        if (!OwnGame(r.gameId)) return;
        // 1 is Steam's OK result. Until it has been seen once, the statistic and achievement
        // functions all return 0; a failure leaves g_Received as it was.
        if (r.result == 1)
        {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            g_Received = true;
        }
        else
            DebugConsole->Output("RequestStats - failed: %d\n", r.result);
    }
    // Only reports the outcome. The pending flag was already dealt with when the store call was
    // made, in SteamStats_StoreIfPending.
    void OnStored(const host::UserStatsStored_t& r)
    {
        if (!OwnGame(r.gameId)) return;
        if (r.result == 1)
            DebugConsole->Output("StoreStats - success\n");
        else if (r.result == 8)
            DebugConsole->Output("StoreStats - some failed to validate\n");
        else
            DebugConsole->Output("Error storing stats\n");
    }
    void OnAchievementStored(const host::UserAchievementStored_t& r)
    {
        if (OwnGame(r.gameId)) DebugConsole->Output("achievement store SUCCESS\n");
    }
    CCallback<UserStatCallbacks, host::UserStatsStored_t, host::kUserStatsStored> m_stored;
    CCallback<UserStatCallbacks, host::UserAchievementStored_t, host::kUserAchievementStored> m_achievement;
    CCallback<UserStatCallbacks, host::UserStatsReceived_t, host::kUserStatsReceived> m_received;
};
UserStatCallbacks* g_StatCallbacks = nullptr;

void* Stats()
{
    return Steam_UserStats();
}

// A set call that succeeded needs a store.
int Changed(bool done)
{
    // Passes the outcome on as 1 or 0, so setters can return it directly; a refused change leaves
    // the pending flag alone.
    if (!done) return 0;
    g_StorePending = true;
    return 1;
}

// ---- leaderboards ----

constexpr size_t kNameBytes = 128;
constexpr int kMaxEntries = 100;
// Size requested for each download's buffer and checked again before the buffer is read or
// written.
constexpr int kResultBytes = 3344;

// The download result block, as the asynchronous request's data.
struct DownloadBlock
{
    uint64_t leaderboard;
    char name[kNameBytes];
    int32_t count;
    host::LeaderboardEntry_t entries[kMaxEntries];
};
// The fields before the entries take 8 + 128 + 4 = 140 bytes, 4 more are padding, and 100 entries
// of 32 bytes make 3200, which gives 3344. Changing the entry type or either limit means changing
// kResultBytes too.
static_assert(sizeof(DownloadBlock) == kResultBytes, "the download block is 3344 bytes");

// Names are compared on their first 128 bytes.
std::string BoardName(const char* name)
{
    // strnlen stops at 128 bytes even without a terminator, so two longer names that differ only
    // after that point count as the same board.
    return std::string(name, strnlen(name, kNameBytes));
}

// An entry is added before its find is issued and starts with found false. The handle means
// something only once found is true. requested records that a create was issued, which a plain
// find does not set.
struct SteamLeaderboardEntry
{
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    bool requested = false;
};
// The known boards; the table grows as needed.
std::vector<SteamLeaderboardEntry> g_Boards;

// A download on the request list: the result of its delivery (1 success,
// -1 failure) decides the event's status.
struct SteamDownloadRequest : HTTP_REQ_CONTEXT
{
    int result = 0;
};

// Holds an upload or a download that waits for its board. post selects which: an upload uses
// score, a download uses kind, start, end and requestId.
struct SteamLeaderboardRequest
{
    std::string name;
    bool post = false;
    int score = 0;
    int kind = 0, start = 0, end = 0;
    int requestId = -1; // the download's request id
};
// Queued requests, newest first.
std::vector<SteamLeaderboardRequest> g_Queue;

// The pointer leads into g_Boards, so it is good only until an entry is added or removed.
SteamLeaderboardEntry* FindBoard(const std::string& name)
{
    for (SteamLeaderboardEntry& e : g_Boards)
        if (e.name == name) return &e;
    return nullptr;
}

const char* LeaderboardName(uint64_t handle)
{
    const char* name = host::SteamSlot<const char*>(Stats(), 24, handle);
    return name != nullptr ? name : "";
}

void SendQueued();

// Finds or creates one board. The object owns itself: it is made with new, listed in g_Finds while
// its call is outstanding, and deletes itself when the search ends. The set lets
// SteamStats_Release delete those still waiting.
class CLeaderboardFindHandler
{
  public:
    CLeaderboardFindHandler(const std::string& name, bool create, int sort, int display)
        : m_name(name), m_create(create), m_sort(sort), m_display(display)
    {
        g_Finds.insert(this);
        Issue();
    }
    ~CLeaderboardFindHandler() { g_Finds.erase(this); }
    static std::set<CLeaderboardFindHandler*> g_Finds;

  private:
    void Issue()
    {
        // Only the create call carries the sort and display settings; a plain find goes by name
        // alone.
        uint64_t call = m_create ? host::SteamSlot<uint64_t>(Stats(), 22, m_name.c_str(), m_sort, m_display)
                                 : host::SteamSlot<uint64_t>(Stats(), 23, m_name.c_str());
        m_result.Set(call, this, &CLeaderboardFindHandler::OnFound);
    }
    void OnFound(const host::LeaderboardFindResult_t& r, bool ioFailure)
    {
        SteamLeaderboardEntry* entry = FindBoard(m_name);
        if (entry == nullptr)
        {
            DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name.c_str());
            delete this;
            return;
        }
        if (ioFailure)
        {
            DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name.c_str());
            // The same object issues the call again, so the board entry and the requests queued
            // for it stay as they are.
            Issue();
            return;
        }
        if (r.found && r.leaderboard != 0)
        {
            DebugConsole->Output("found leaderboard: %s\n", m_name.c_str());
            entry->found = true;
            entry->handle = r.leaderboard;
            // The entry is marked found before SendQueued runs, as that is what releases its
            // requests. Deleting the object first is fine because SendQueued works on the globals
            // alone and no member is touched afterwards.
            delete this;
            SendQueued();
            return;
        }
        DebugConsole->Output("Failed to find leaderboard \"%s\"\n", m_name.c_str());
        std::string name = m_name;
        for (size_t i = 0; i < g_Queue.size();)
        {
            if (g_Queue[i].name != name)
            {
                ++i;
                continue;
            }
            // A waiting upload is simply dropped, but a download has already given its id to the
            // caller. Its request gets result -1 and the same status as a finished download, so
            // that BuildResult can report the failure.
            if (!g_Queue[i].post)
            {
                // The id may no longer be on the list, hence the null test. The cast holds because
                // queued ids come from SteamLeaderboard_Download, which creates this type.
                auto* request = static_cast<SteamDownloadRequest*>(Http_FindRequest(g_Queue[i].requestId));
                if (request != nullptr)
                {
                    request->result = -1;
                    request->m_status = 7;
                }
            }
            g_Queue.erase(g_Queue.begin() + static_cast<long>(i));
        }
        for (size_t i = 0; i < g_Boards.size(); ++i)
            if (g_Boards[i].name == name)
            {
                // Fills the gap with the last entry, so the order of g_Boards is not kept. With
                // the name gone, the next request for it starts a fresh search.
                g_Boards[i] = g_Boards.back();
                g_Boards.pop_back();
                break;
            }
        delete this;
    }
    std::string m_name;
    bool m_create;
    int m_sort, m_display;
    CCallResult<CLeaderboardFindHandler, host::LeaderboardFindResult_t, host::kLeaderboardFindResult>
        m_result;
};
std::set<CLeaderboardFindHandler*> CLeaderboardFindHandler::g_Finds;

// Sends one score and lives until Steam reports success or SteamStats_Release deletes it. Either
// kind of failure issues the same upload again from the same object, which is why board and score
// are kept as members.
class CLeaderboardUploadHandler
{
  public:
    CLeaderboardUploadHandler(uint64_t board, int score) : m_board(board), m_score(score)
    {
        g_Uploads.insert(this);
        Issue();
    }
    ~CLeaderboardUploadHandler() { g_Uploads.erase(this); }
    static std::set<CLeaderboardUploadHandler*> g_Uploads;

  private:
    void Issue()
    {
        // The null pointer and the 0 mean that no extra detail values go with the score.
        uint64_t call = host::SteamSlot<uint64_t>(Stats(), 31, m_board, 1, static_cast<int32_t>(m_score),
                                                  static_cast<const int32_t*>(nullptr), 0);
        m_result.Set(call, this, &CLeaderboardUploadHandler::OnUploaded);
    }
    void OnUploaded(const host::LeaderboardScoreUploaded_t& r, bool ioFailure)
    {
        // After an I/O failure the record holds no usable result, so the name is looked up by the
        // handle the object kept.
        const char* name = LeaderboardName(ioFailure ? m_board : r.leaderboard);
        if (!ioFailure && r.success)
        {
            DebugConsole->Output("uploaded score %d to lb %s\n", r.score, name);
            delete this;
            return;
        }
        if (ioFailure)
            DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", m_score, name);
        else
            DebugConsole->Output("Failed to upload score %d to \"%s\"\n", m_score, name);
        DebugConsole->Output("Retrying upload...\n");
        Issue();
    }
    uint64_t m_board;
    int m_score;
    CCallResult<CLeaderboardUploadHandler, host::LeaderboardScoreUploaded_t, host::kLeaderboardScoreUploaded>
        m_result;
};
std::set<CLeaderboardUploadHandler*> CLeaderboardUploadHandler::g_Uploads;

// Fetches one range of entries into the buffer of a request on the request list. It keeps the
// request's id rather than a pointer, because the request may be gone by the time Steam answers.
// Unlike the other two handlers it makes one attempt and then deletes itself.
class CLeaderboardDownloadHandler
{
  public:
    CLeaderboardDownloadHandler(int requestId, uint64_t board, int kind, int start, int end)
        : m_requestId(requestId)
    {
        g_Downloads.insert(this);
        uint64_t call = host::SteamSlot<uint64_t>(Stats(), 28, board, kind, start, end);
        m_result.Set(call, this, &CLeaderboardDownloadHandler::OnDownloaded);
    }
    ~CLeaderboardDownloadHandler() { g_Downloads.erase(this); }
    static std::set<CLeaderboardDownloadHandler*> g_Downloads;

  private:
    void OnDownloaded(const host::LeaderboardScoresDownloaded_t& r, bool ioFailure)
    {
        auto* request = static_cast<SteamDownloadRequest*>(Http_FindRequest(m_requestId));
        // The buffer must hold a whole DownloadBlock, since exactly that many bytes are copied out
        // and back below.
        if (request == nullptr || request->m_pData == nullptr || request->m_dataSize < kResultBytes)
        {
            DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
            delete this;
            return;
        }
        // Marks the request finished for either outcome; an I/O failure then only turns the result
        // into -1, and the buffer is left untouched.
        request->m_status = 7;
        request->result = 1;
        if (ioFailure)
        {
            request->result = -1;
            DebugConsole->Output("Download leaderboard scores: IO Failure\n");
            delete this;
            return;
        }
        DownloadBlock block;
        std::memcpy(&block, request->m_pData, sizeof block);
        // Keeps the count inside the fixed array: -3 becomes 0 and 250 becomes 100, so entries
        // past the hundredth are not fetched.
        int count = r.count < 0 ? 0 : r.count > kMaxEntries ? kMaxEntries : r.count;
        block.count = count;
        block.leaderboard = r.leaderboard;
        const char* name = LeaderboardName(r.leaderboard);
        // Clearing the field and copying at most 127 bytes guarantees a terminator, which the "%s"
        // below relies on.
        std::memset(block.name, 0, sizeof block.name);
        std::strncpy(block.name, name, kNameBytes - 1);
        DebugConsole->Output("got scores for lb:%s %d entries\n", block.name, count);
        for (int i = 0; i < count; ++i)
        {
            // Zeroed first, so an entry Steam does not fill in reads as zeros instead of leftover
            // stack bytes.
            host::LeaderboardEntry_t entry{};
            host::SteamSlot<bool>(Stats(), 30, r.entries, i, &entry, static_cast<int32_t*>(nullptr), 0);
            block.entries[i] = entry;
        }
        std::memcpy(request->m_pData, &block, sizeof block);
        delete this;
    }
    int m_requestId;
    CCallResult<CLeaderboardDownloadHandler, host::LeaderboardScoresDownloaded_t,
                host::kLeaderboardScoresDownloaded>
        m_result;
};
std::set<CLeaderboardDownloadHandler*> CLeaderboardDownloadHandler::g_Downloads;

// The handle of a board, or 0 while it is not found yet (a find is issued
// for a board not known at all).
uint64_t GetHandle(const std::string& name)
{
    // A board already known but not found gives 0 without a second find, so repeated requests for
    // a name share one search. Callers take 0 as the sign to queue.
    if (SteamLeaderboardEntry* e = FindBoard(name)) return e->found ? e->handle : 0;
    SteamLeaderboardEntry entry;
    entry.name = name;
    g_Boards.push_back(entry);
    // The entry goes in first because OnFound looks the board up by name. requested stays false,
    // so a later SteamLeaderboard_Create can still issue its own create call.
    new CLeaderboardFindHandler(name, false, 0, 0);
    return 0;
}

// Starts the handler for a request whose board is now found. The handler lists itself in its own
// set and deletes itself later, so the pointer from new is not kept.
void Send(const SteamLeaderboardRequest& r, uint64_t handle)
{
    if (r.post)
    {
        DebugConsole->Output("Sending queued LB post: %s, %d \n", LeaderboardName(handle), r.score);
        new CLeaderboardUploadHandler(handle, r.score);
    }
    else
    {
        DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", LeaderboardName(handle),
                             r.requestId, r.kind, r.start, r.end);
        new CLeaderboardDownloadHandler(r.requestId, handle, r.kind, r.start, r.end);
    }
}

// Goes over the whole queue, not just one board, and leaves requests whose board is still unknown.
// New requests are inserted at the front, so with scores 10 and then 20 queued for a board, 20 is
// sent first.
void SendQueued()
{
    for (size_t i = 0; i < g_Queue.size();)
    {
        SteamLeaderboardEntry* e = FindBoard(g_Queue[i].name);
        if (e == nullptr || !e->found)
        {
            ++i;
            continue;
        }
        // Copied because erasing destroys the element. The index stays put afterwards, as the next
        // request has moved into this place.
        SteamLeaderboardRequest r = g_Queue[i];
        g_Queue.erase(g_Queue.begin() + static_cast<long>(i));
        Send(r, e->handle);
    }
}

// The user's name, with a backslash before every double quote and backslash.
std::string Escaped(const char* text)
{
    std::string out;
    for (const char* p = text; *p != 0; ++p)
    {
        // Keeps a quote in a name from ending the JSON string early: a"b becomes a\"b.
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// Turns a finished download into the event's map and returns the event number.
// Steam_LeaderboardDownload sets it as the request's m_pProcess, so the context is a
// SteamDownloadRequest and the cast holds. On failure the map still carries the id, with status
// -1, zero entries and null for the name and the list.
int BuildResult(HTTP_REQ_CONTEXT* context, void*, int* mapIndex)
{
    auto* request = static_cast<SteamDownloadRequest*>(context);
    const bool ok =
        request->result >= 0 && request->m_pData != nullptr && request->m_dataSize >= kResultBytes;
    DownloadBlock block{};
    if (ok) std::memcpy(&block, request->m_pData, sizeof block);
    int count = ok ? block.count : 0;
    // The count comes from raw buffer bytes, so it is checked again before it bounds the loop over
    // the fixed array.
    if (count < 0 || count > kMaxEntries) count = 0;
    // Both strings are declared outside the if because the pairs below hold pointers into them,
    // which must stay valid until DsMap_FromPairs has run.
    std::string entries;
    std::string name;
    if (ok)
    {
        entries = "{\n\"entries\": [\n";
        for (int i = 0; i < count; ++i)
        {
            const host::LeaderboardEntry_t& e = block.entries[i];
            const char* user = host::SteamSlot<const char*>(Steam_Friends(), 7, e.user);
            char line[64];
            entries += "{ \"name\":\"" + Escaped(user != nullptr ? user : "") + "\"";
            // The fixed text is 23 characters and each number at most 11, so a line needs 45 plus
            // its terminator and fits in 64. The name has no such limit and is appended to the
            // string directly.
            std::snprintf(line, sizeof line, " , \"score\":%d , \"rank\":%d }", e.score, e.globalRank);
            entries += line;
            // The last entry gets no comma, which JSON would reject. Two entries thus end in ",\n"
            // and "\n", and zero entries leave an empty array.
            entries += i + 1 < count ? ",\n" : "\n";
        }
        entries += "]}";
        name = BoardName(block.name);
    }
    DsMapPair pairs[5] = {{"id", static_cast<double>(request->m_id), nullptr},
                          {"status", ok ? 0.0 : -1.0, nullptr},
                          {"lb_name", 0.0, ok ? name.c_str() : nullptr},
                          {"num_entries", static_cast<double>(count), nullptr},
                          {"entries", 0.0, ok ? entries.c_str() : nullptr}};
    *mapIndex = DsMap_FromPairs(5, pairs);
    return 69;
}

bool LoggedOn()
{
    return SteamUser_IsLoggedOn() != 0;
}
} // namespace

void SteamStats_Start()
{
    // The callbacks are registered before the statistics are requested, so the answer has a
    // receiver. The flags are reset because Steam can be started again after a shutdown, and the
    // old values would then count as received.
    g_StatCallbacks = new UserStatCallbacks;
    g_Received = false;
    g_StorePending = false;
    host::SteamSlot<bool>(Stats(), 0);
}

void SteamStats_Release()
{
    delete g_StatCallbacks;
    g_StatCallbacks = nullptr;
    g_Queue.clear();
    // The destructor removes the object from the set, so each delete shortens it and the loop
    // ends. Iterating over the set instead would use an iterator that the delete had just
    // invalidated.
    while (!CLeaderboardFindHandler::g_Finds.empty())
        delete *CLeaderboardFindHandler::g_Finds.begin();
    while (!CLeaderboardUploadHandler::g_Uploads.empty())
        delete *CLeaderboardUploadHandler::g_Uploads.begin();
    while (!CLeaderboardDownloadHandler::g_Downloads.empty())
        delete *CLeaderboardDownloadHandler::g_Downloads.begin();
    // Handles belong to the session that ends here, so after a restart every name is searched for
    // again.
    g_Boards.clear();
}

void SteamStats_StoreIfPending()
{
    if (!g_Received || !g_StorePending) return;
    DebugConsole->Output("StoreStats called\n");
    // The flag is cleared only when Steam accepts the call; otherwise the next step tries again.
    // Several changes before this point share one store.
    if (host::SteamSlot<bool>(Stats(), 10)) g_StorePending = false;
}

int SteamUser_IsLoggedOn()
{
    return host::SteamSlot<bool>(Steam_User(), 1) ? 1 : 0;
}

uint64_t SteamUser_GetSteamId()
{
    return host::SteamSlot<uint64_t>(Steam_User(), 2);
}

int SteamStats_SetAchievement(const char* name)
{
    return g_Received ? Changed(host::SteamSlot<bool>(Stats(), 7, name)) : 0;
}

int SteamStats_ClearAchievement(const char* name)
{
    return g_Received ? Changed(host::SteamSlot<bool>(Stats(), 8, name)) : 0;
}

int SteamStats_GetAchievement(const char* name)
{
    if (!g_Received) return 0;
    bool achieved = false;
    // 1 needs both a successful call and the flag set, so 0 can mean locked, unknown to Steam or
    // statistics not yet received.
    return host::SteamSlot<bool>(Stats(), 6, name, &achieved) && achieved ? 1 : 0;
}

// Whole numbers go through slot 4 and floats through slot 3. The argument types differ, so the two
// slots cannot be exchanged.
int SteamStats_SetStatInt(const char* name, int value)
{
    return g_Received ? Changed(host::SteamSlot<bool>(Stats(), 4, name, static_cast<int32_t>(value))) : 0;
}

int SteamStats_SetStatFloat(const char* name, float value)
{
    return g_Received ? Changed(host::SteamSlot<bool>(Stats(), 3, name, value)) : 0;
}

int SteamStats_SetStatAvgRate(const char* name, float count, double length)
{
    return g_Received ? Changed(host::SteamSlot<bool>(Stats(), 5, name, count, length)) : 0;
}

int SteamStats_GetStatInt(const char* name)
{
    int32_t value = 0;
    // A failed read gives 0, which callers cannot tell from a stored 0; SteamStats_Ready at least
    // shows whether the values have arrived.
    if (!g_Received || !host::SteamSlot<bool>(Stats(), 2, name, &value)) return 0;
    return value;
}

double SteamStats_GetStatFloat(const char* name)
{
    float value = 0;
    if (!g_Received || !host::SteamSlot<bool>(Stats(), 1, name, &value)) return 0;
    return value;
}

double SteamStats_GetStatAvgRate(const char* name)
{
    // An average rate is read back as an ordinary float; only setting it needs the count and
    // session length.
    return SteamStats_GetStatFloat(name);
}

int SteamStats_ResetAll()
{
    // The interface is tested here because the result of the reset call is not looked at, and 1
    // should not be returned when there was nothing to call.
    if (!g_Received || Stats() == nullptr) return 0;
    host::SteamSlot<bool>(Stats(), 21, false);
    g_StorePending = true;
    return 1;
}

int SteamStats_ResetAllWithAchievements()
{
    if (!g_Received || Stats() == nullptr) return 0;
    // True resets the achievements along with the statistics; SteamStats_ResetAll passes false and
    // leaves them.
    host::SteamSlot<bool>(Stats(), 21, true);
    g_StorePending = true;
    return 1;
}

int SteamStats_Ready()
{
    return g_Received ? 1 : 0;
}

// Returns 1 once the board is found or a create is under way, not when Steam has confirmed it. A
// repeated call while that holds issues nothing, so its sort and display values have no effect.
int SteamLeaderboard_Create(const char* name, int sort, int display)
{
    if (!LoggedOn())
    {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    std::string board = BoardName(name);
    SteamLeaderboardEntry* e = FindBoard(board);
    if (e != nullptr && (e->found || e->requested)) return 1;
    if (e == nullptr)
    {
        SteamLeaderboardEntry entry;
        entry.name = board;
        g_Boards.push_back(entry);
        // Points into the vector, so it must not be used after another board is added; only the
        // flag is set through it.
        e = &g_Boards.back();
    }
    e->requested = true;
    new CLeaderboardFindHandler(board, true, sort, display);
    return 1;
}

int SteamLeaderboard_Upload(const char* name, int score)
{
    if (!LoggedOn())
    {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        return 0;
    }
    std::string board = BoardName(name);
    uint64_t handle = GetHandle(board);
    // With a handle the score goes out at once. Otherwise it waits in g_Queue until OnFound sends
    // or drops it, and the 1 returned means accepted, not uploaded.
    if (handle != 0)
        new CLeaderboardUploadHandler(handle, score);
    else
    {
        SteamLeaderboardRequest r;
        r.name = board;
        r.post = true;
        r.score = score;
        g_Queue.insert(g_Queue.begin(), r);
    }
    return 1;
}

int SteamLeaderboard_Download(const char* name, int kind, int start, int end)
{
    if (!LoggedOn())
    {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    auto* request = new SteamDownloadRequest;
    request->m_pProcess = BuildResult;
    // The request joins the list before the board is looked up, because both the direct and the
    // queued path need its id to deliver the result. The caller gets the same id, and it comes
    // back as "id" in the event's map.
    int id = Http_AddRequest(request, kResultBytes);
    std::string board = BoardName(name);
    uint64_t handle = GetHandle(board);
    if (handle != 0)
        new CLeaderboardDownloadHandler(id, handle, kind, start, end);
    else
    {
        SteamLeaderboardRequest r;
        r.name = board;
        r.kind = kind;
        r.start = start;
        r.end = end;
        r.requestId = id;
        // Queuing after GetHandle has issued the find loses nothing, since the answer is delivered
        // later, from the callback pump.
        g_Queue.insert(g_Queue.begin(), r);
    }
    return id;
}
