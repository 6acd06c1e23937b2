/*
 * Queues achievement and score posts in a doubly linked list and sends them from the head, one at
 * a time. AchievementCache_Post fills an empty list from the save file before it appends, and
 * additions, removals and reorderings rewrite that file. AchievementCache_Tick drives the sender
 * through g_State: 0 posts the head and moves to 1, 1 waits, 2 drops the post that was sent, 3
 * moves a failed one to the tail, and 4 counts down the pause. The platform answers through
 * AchievementCache_SetState, and the next tick acts on that answer.
 */
#include "Networking/Net_AchievementCache.h"
#include "Networking/Net_Platform.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Thread.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct CacheEntry
{
    CacheEntry* next = nullptr;
    CacheEntry* previous = nullptr;
    int32_t kind = 0;
    std::string name;
    // For kinds 2 and 3 these are the bits of a float; for kind 1 the tick casts them to a signed
    // integer.
    uint32_t value = 0;
};

constexpr int kMaxEntries = 2048;
constexpr int kBackoffSteps = 600;

CacheEntry* g_Head = nullptr;
CacheEntry* g_Tail = nullptr;
int g_Count = 0;
bool g_Changed = false;
bool g_Loading = false; // Load adds every record and saves once at the end
int g_State = 0;
// The entry handed to the platform, still linked in the list, or null when no send is under way.
CacheEntry* g_Sending = nullptr;
int g_Backoff = 0;
Mutex* g_CacheMutex = nullptr;

Mutex& CacheMutex()
{
    if (g_CacheMutex == nullptr) g_CacheMutex = new Mutex("comsachievementcache");
    return *g_CacheMutex;
}

const char* PlayerId()
{
    return "player";
}

void Append(CacheEntry* e)
{
    e->next = nullptr;
    e->previous = g_Tail;
    if (g_Tail != nullptr)
        g_Tail->next = e;
    else
        g_Head = e;
    g_Tail = e;
}

void Unlink(CacheEntry* e)
{
    if (e->previous != nullptr)
        e->previous->next = e->next;
    else
        g_Head = e->next;
    if (e->next != nullptr)
        e->next->previous = e->previous;
    else
        g_Tail = e->previous;
    e->next = e->previous = nullptr;
}

void Remove(CacheEntry* e)
{
    // Cleared before the delete, or state 2 could later remove a freed entry.
    if (e == g_Sending) g_Sending = nullptr;
    Unlink(e);
    --g_Count;
    g_Changed = true;
    delete e;
    AchievementCache_Save();
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    // The top byte is cast first because shifting a promoted int into its sign bit is best
    // avoided.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The platform's posts: nothing here, so the sender waits in state 1.
void PlatformPostAchievement(int, const char*, int) {}
void PlatformPostScore(int, const char*, float) {}
} // namespace

const char* AchievementCache_FileName()
{
    static std::string name;
    name = std::string(PlayerId()) + "achievementcache.dat";
    return name.c_str();
}

bool AchievementCache_Load()
{
    // A filled list is left alone: reading the file again would add its posts a second time.
    if (g_Head != nullptr || PlayerId() == nullptr) return false;
    size_t size = 0;
    unsigned char* data = File_LoadFromSave(AchievementCache_FileName(), &size);
    if (data == nullptr) return false;
    // Records: kind (4 bytes), name and its zero, value (4 bytes). A record
    // that the file ends inside is dropped.
    size_t at = 0;
    g_Loading = true;
    while (at < size)
    {
        if (size - at < 4) break;
        int32_t kind = static_cast<int32_t>(GetU32(data + at));
        at += 4;
        const void* zero = std::memchr(data + at, 0, size - at);
        if (zero == nullptr) break;
        size_t length = static_cast<const unsigned char*>(zero) - (data + at);
        std::string name(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
        // at never passes size, so this unsigned subtraction cannot wrap.
        if (size - at < 4) break;
        uint32_t value = GetU32(data + at);
        at += 4;
        AchievementCache_Add(kind, name.c_str(), value);
    }
    g_Loading = false;
    ZK_FREE(data);
    if (g_Changed) AchievementCache_Save();
    return false;
}

void AchievementCache_Add(int kind, const char* name, uint32_t value)
{
    if (g_Count > kMaxEntries) return;
    CacheEntry* e = new CacheEntry;
    e->kind = kind;
    e->name = name != nullptr ? name : "";
    e->value = value;
    Append(e);
    ++g_Count;
    g_Changed = true;
    if (!g_Loading) AchievementCache_Save();
}

void AchievementCache_Post(int kind, const char* name, uint32_t value)
{
    // The file is read first because the save inside the add rewrites it from the list, which
    // would lose posts still waiting there.
    AchievementCache_Load();
    AchievementCache_Add(kind, name, value);
}

void AchievementCache_Save()
{
    if (PlayerId() != nullptr)
    {
        std::vector<uint8_t> bytes;
        size_t total = 0;
        // A record takes its name plus 9 bytes (4 kind, 1 zero, 4 value), so "abc" takes 12.
        for (CacheEntry* e = g_Head; e != nullptr; e = e->next)
            total += e->name.size() + 9;
        bytes.reserve(total);
        for (CacheEntry* e = g_Head; e != nullptr; e = e->next)
        {
            PutU32(bytes, static_cast<uint32_t>(e->kind));
            bytes.insert(bytes.end(), e->name.begin(), e->name.end());
            bytes.push_back(0);
            PutU32(bytes, e->value);
        }
        File_WriteToSave(AchievementCache_FileName(), bytes.data(), bytes.size());
    }
    g_Changed = false;
}

void AchievementCache_Clear()
{
    while (g_Head != nullptr)
    {
        CacheEntry* e = g_Head;
        Unlink(e);
        delete e;
    }
    g_Count = 0;
    g_Sending = nullptr;
    g_State = 0;
    g_Backoff = 0;
    CacheMutex();
}

void AchievementCache_SetState(int state)
{
    g_State = state;
}

void AchievementCache_Tick()
{
    if (!AchievementCache_IsEnabled() || g_Head == nullptr) return;
    Mutex& mutex = CacheMutex();
    mutex.Lock();
    switch (g_State)
    {
        case 0:
        {
            CacheEntry* e = g_Head;
            g_Sending = e;
            // Set before the post, so that an answer given during the call is not overwritten.
            g_State = 1;
            if (e->kind == 1)
                PlatformPostAchievement(e->kind, e->name.c_str(), static_cast<int32_t>(e->value));
            else if (e->kind == 2 || e->kind == 3)
            {
                float f;
                std::memcpy(&f, &e->value, sizeof f);
                PlatformPostScore(e->kind, e->name.c_str(), f);
            }
            else
            {
                // No post exists for other kinds, so the entry is dropped; left at the head it
                // would block the queue.
                Remove(e);
                g_Backoff = kBackoffSteps;
                g_State = 4;
            }
            break;
        }
        case 2:
            if (g_Sending != nullptr) Remove(g_Sending);
            g_State = 0;
            break;
        case 3:
            g_Backoff = kBackoffSteps;
            g_State = 4;
            if (g_Sending != nullptr)
            {
                // At the tail, the failed post lets the others go first.
                Unlink(g_Sending);
                Append(g_Sending);
                g_Changed = true;
            }
            AchievementCache_Save();
            g_Sending = nullptr;
            break;
        case 4:
            // With 600 set, 600 ticks count down, the next returns to state 0 and the one after it
            // sends. Ticks with an empty list do not count.
            if (g_Backoff < 1)
                g_State = 0;
            else
                --g_Backoff;
            break;
        default:
            break;
    }
    mutex.Unlock();
}

int AchievementCache_Count()
{
    return g_Count;
}

bool AchievementCache_EntryAt(int position, int* kind, const char** name, uint32_t* value)
{
    CacheEntry* e = g_Head;
    for (int i = 0; e != nullptr && i < position; ++i)
        e = e->next;
    // A negative position skips the loop and leaves e at the head, so it needs its own test.
    if (e == nullptr || position < 0) return false;
    *kind = e->kind;
    *name = e->name.c_str();
    *value = e->value;
    return true;
}

int AchievementCache_State()
{
    return g_State;
}

int AchievementCache_Backoff()
{
    return g_Backoff;
}
