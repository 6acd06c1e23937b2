// Ogg Vorbis streaming: four worker threads, each serving every fourth source
// of the pool through channels of two alternating OpenAL buffers, and the
// whole decode of assets that decode at load.
//
// Sharing: the main thread writes a channel's command and requested asset
// under its thread record's mutex and reads the busy byte without it; the
// worker copies and clears the command under the mutex and owns everything
// else of the channel. The log text is appended by the worker and printed by
// the main thread, both under the mutex.
#pragma once
#include "Platform/Platform_Thread.h"
#include <atomic>
#include <cstdint>

class CAudioAsset;
class CAudioVoice;
struct OggVorbis_File;
struct vorbis_info;

enum : uint8_t
{
    OGG_CMD_PLAY = 1,
    OGG_CMD_LOOP = 2,
    OGG_CMD_PAUSE = 4,
    OGG_CMD_STOP = 8,
};

enum : int32_t
{
    OGG_IDLE = 0,
    OGG_PLAYING = 1,
    OGG_LOOPING = 2,
    OGG_DRAINING = 3,
};

inline constexpr int kOggChunkBytes = 32768;
inline constexpr int kOggLogSize = 2048;

struct SOggChannel
{
    OggVorbis_File* decoder = nullptr; // allocated with the channel; open while not idle
    vorbis_info* info = nullptr;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t sourceIndex = -1; // -1: no source behind this slot
    CAudioAsset* asset = nullptr;
    uint32_t readPosition = 0;
    int32_t state = OGG_IDLE;
    bool buffersMade = false;
    std::atomic<uint8_t> busy{0};
    uint8_t command = 0;                   // under the record's mutex
    CAudioAsset* requestedAsset = nullptr; // under the record's mutex
};

struct SOggThread
{
    char log[kOggLogSize] = {};
    bool logPending = false;
    bool quit = false;
    bool created = false;
    SOggChannel* channels = nullptr;
    int channelCount = 0;
    int threadIndex = -1;
    uint8_t* decodeBlock = nullptr; // two halves of kOggChunkBytes
    int currentHalf = 0;
    uint8_t* commandCopies = nullptr;
    Mutex* mutex = nullptr;
    Thread* thread = nullptr;
    std::atomic<bool> running{false};
};

class COggAudio
{
  public:
    SOggThread* m_threads = nullptr;
    int m_threadCount = 0;
    int m_channelCount = 0; // 4 * ceil(n / 4)
    int m_sourceCount = 0;

    void Init(int threads, int sources);
    bool CreateThread(int index);
    bool PlaySound(int sourceIndex, CAudioAsset* asset, bool loop);
    void Stop(int sourceIndex);
    void Pause(int sourceIndex);
    void Resume(int sourceIndex);
    void Update(CAudioVoice** voices, int voiceCount);
    void FlushLog(SOggThread* record);
    void DestroyThread(SOggThread* record);
    void Destroy();
    void MeasureAsset(CAudioAsset* asset);

    // The channel behind a source (null for a bad index or a thread not yet created).
    SOggChannel* Channel(int sourceIndex);
    // Thread and slot of a source.
    static int ThreadOf(int sourceIndex) { return sourceIndex % 4; }
    static int SlotOf(int sourceIndex) { return sourceIndex / 4; }

    static uint32_t StreamThread(Thread* thread);
    static void Log(SOggThread* record, const char* format, ...) __attribute__((format(printf, 2, 3)));
};
extern COggAudio g_OggAudio;

// The whole decode of an asset's Ogg data into one OpenAL buffer; 0 on failure.
uint32_t DecompressOgg(CAudioAsset* asset);
// Resolves a file-streamed asset's path in the game's folder when it has none.
void Ogg_ResolveFilePath(CAudioAsset* asset);
