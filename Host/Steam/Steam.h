// The Steam client library as the runner meets it: a shared object loaded at
// run time whose exports are called by name and whose interfaces are objects
// with a table of methods called by slot number. This header holds what the
// runner and a library agree on: the callback holder that the library calls
// back, the callback records it delivers, the leaderboard entry, and the
// call of an interface method by its slot.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

namespace host
{
// Callback and call-result ids.
enum SteamCallbackId : int
{
    kGameOverlayActivated = 331,
    kUserStatsReceived = 1101,
    kUserStatsStored = 1102,
    kUserAchievementStored = 1103,
    kLeaderboardFindResult = 1104,
    kLeaderboardScoresDownloaded = 1105,
    kLeaderboardScoreUploaded = 1106,
    kRemoteStorageFileShareResult = 1307,
    kRemoteStoragePublishFileResult = 1309,
    kScreenshotRequested = 2302,
};

// What the library calls: a callback gets Run(record); a call result gets
// Run(record, input/output failure, call handle). The library owns neither.
class CCallbackBase
{
  public:
    virtual void Run(void* record) = 0;
    virtual void Run(void* record, bool ioFailure, uint64_t call) = 0;
    virtual int GetCallbackSizeBytes() = 0;

    uint8_t m_flags = 0; // kRegistered while the library holds it
    int m_callbackId = 0;
    static constexpr uint8_t kRegistered = 1;

  protected:
    ~CCallbackBase() = default;
};

// The records, as the library fills them.
struct GameOverlayActivated_t
{
    uint8_t active;
};
struct ScreenshotRequested_t
{
    uint8_t unused;
};
struct UserStatsReceived_t
{
    uint64_t gameId;
    int32_t result; // 1 success
};
struct UserStatsStored_t
{
    uint64_t gameId;
    int32_t result; // 1 success, 8 some failed to validate
};
struct UserAchievementStored_t
{
    uint64_t gameId;
};
struct LeaderboardFindResult_t
{
    uint64_t leaderboard;
    uint8_t found;
};
struct LeaderboardScoresDownloaded_t
{
    uint64_t leaderboard;
    uint64_t entries;
    int32_t count;
};
struct LeaderboardScoreUploaded_t
{
    uint8_t success;
    uint64_t leaderboard;
    int32_t score;
};
struct RemoteStorageFileShareResult_t
{
    int32_t result; // 1 success
    uint64_t file;
};
struct RemoteStoragePublishFileResult_t
{
    int32_t result; // 1 success
    uint64_t publishedFile;
};
// One leaderboard entry (32 bytes).
struct LeaderboardEntry_t
{
    uint64_t user;
    int32_t globalRank;
    int32_t score;
    int32_t detailCount;
    uint64_t content;
};
static_assert(sizeof(LeaderboardEntry_t) == 32, "a leaderboard entry is 32 bytes");

// Calls method `slot` of an interface object (its first word points at its
// table of methods; each method takes the object first). Null gives R{}.
// The method's parameter types are those of the arguments as given, so each
// argument must have its parameter's exact type: a null pointer is cast to
// its parameter's pointer type (a bare nullptr would call the method through
// a type it does not have).
template <typename R, typename... A> R SteamSlot(void* object, int slot, A... args)
{
    static_assert((!std::is_same_v<A, std::nullptr_t> && ...),
                  "cast a null argument to its parameter's type");
    if (object == nullptr) return R();
    using Method = R (*)(void*, A...);
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// Where the library is loaded from: $ZK_STEAM_LIBRARY when set, else
// "libsteam_api.so" in the directory of the running executable.
std::string SteamLibraryPath();
} // namespace host
