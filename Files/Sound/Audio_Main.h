// The audio engine on OpenAL: the sound assets of the game file, the fixed
// pool of sources, the voices that bind one playing asset to one source,
// emitters and the listener, the per-frame tick and the Ogg Vorbis streaming
// that streamed assets are handed to (Audio_Ogg.h).
//
// Handles: values from 200000 (kAudioFirstPlayId) up are play ids of voices,
// smaller values are asset indices. Everything here runs on the main thread;
// the streaming threads see only their channel records.
//
// Two switches: g_AudioDisabled (the "-noaudio" switch, or no audio device at
// start-up) makes every operation return at once with its default; g_NewAudioEngine (a game option) gives the
// game's sounds to this engine. Audio_Init clears the latter when audio is
// disabled.
#pragma once
#include <cstdint>

class CAudioEmitter;

inline constexpr int kAudioFirstPlayId = 200000;
inline constexpr float kAudioStoppingPriority = -1000000000.0f;
// Pools above this many sources are refused as OpenAL refuses them, without
// reserving room for their names.
inline constexpr int kAudioMaxSources = 1 << 16;

extern bool g_AudioDisabled;
extern bool g_NewAudioEngine;

class CAudioAsset
{
  public:
    char* m_fileName = nullptr;
    float m_gain = 1.0f; // shared with the streaming threads: use Audio_AssetGain / Audio_SetAssetGainValue
    float m_pitch = 1.0f;
    const uint8_t* m_embedded = nullptr; // the AUDO entry: 32-bit size, then the bytes
    int32_t m_audoIndex = -1;
    uint32_t m_buffer = 0;
    float m_fadeStep = 0.0f;
    int32_t m_fadeFrames = 0;
    bool m_streamFromFile = false;
    bool m_streamFromMemory = false;
    bool m_decodeAtLoad = false;
    const uint8_t* m_compressed = nullptr;
    uint32_t m_compressedSize = 0;
    char* m_filePath = nullptr;
    float m_duration = -1.0f;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 1;
    int64_t m_totalSamples = 0;

    bool Streams() const { return m_streamFromFile || m_streamFromMemory; }
    // Bytes of the embedded sound file and their count (0 without one).
    const uint8_t* EmbeddedBytes() const { return m_embedded ? m_embedded + 4 : nullptr; }
    uint32_t EmbeddedSize() const;
};

class CAudioVoice
{
  public:
    bool m_loop = false;
    bool m_active = false;
    int32_t m_stopCountdown = 0;
    bool m_streamed = false;
    bool m_stopRequested = false;
    int32_t m_sourceIndex = -1;
    int32_t m_playId = 0;
    int32_t m_assetIndex = 0;
    float m_priority = 0.0f;
    float m_pitch = 1.0f;
    float m_gain = 1.0f;
    float m_fadeStep = 0.0f;
    int32_t m_fadeFrames = 0;
    int32_t m_listenerMask = 1;
    CAudioEmitter* m_emitter = nullptr;
};

// The engine's state (one, module-level).
struct AudioEngine
{
    CAudioAsset** assets = nullptr; // assetCount slots, null for an empty entry
    char** names = nullptr;         // parallel resource names
    int assetCount = 0;
    uint32_t* sources = nullptr; // sourceCount OpenAL source names
    int sourceCount = 0;
    int maxVoices = 0;
    CAudioVoice** voices = nullptr; // voice i uses source i
    int voiceCount = 0;
    int voiceCapacity = 0;
    int32_t nextPlayId = kAudioFirstPlayId + 1;
    float defaultMaxDistance = 100000.0f;
    bool initialised = false; // sources exist
};
extern AudioEngine g_Audio;

// The state of a source as OpenAL reports it (AL_SOURCE_STATE). Tests replace
// it to play with source states; the default asks OpenAL.
extern int (*Audio_SourceStateHook)(uint32_t source);
int Audio_SourceState(uint32_t source);
// Prints a pending OpenAL error as "OpenAL error: %d (%s)\n" (or without the
// label when it is null); true when there was one.
bool Audio_CheckALError(const char* label);

// The asset gain as the streaming threads read it (they skip decoding below 0.05).
float Audio_AssetGain(const CAudioAsset* asset);
void Audio_SetAssetGainValue(CAudioAsset* asset, float gain);

// --- Loading (chunk readers). file/length is the whole loaded game file; the
// chunk's data is [offset, offset + size). False with a console message when an
// entry lies outside the file.
bool Audio_Load(const uint8_t* file, uint32_t length, uint32_t offset, uint32_t size);
bool Audio_WAVs(const uint8_t* file, uint32_t length, uint32_t offset, uint32_t size);
void Audio_PrepareAssets();
void Audio_PrepareAsset(CAudioAsset* asset);
int Audio_FindByName(const char* name);
CAudioAsset* Audio_GetAsset(int index);

// --- Start-up, resizing, shut-down. The back-end object is the legacy sound
// back end that opened OpenAL.
void Audio_Init(void* backEnd);
void Audio_CreateSources(int n);
void Audio_SetChannelCount(int n);
void Audio_Shutdown();

// --- Voices.
CAudioVoice* Audio_AllocVoice(float priority, CAudioAsset* asset);
bool Audio_StartVoice(CAudioAsset* asset, CAudioVoice* voice);
void Audio_ReleaseVoice(CAudioVoice* voice);
CAudioVoice* Audio_FindVoice(int playId);
bool Audio_VoiceHasSource(const CAudioVoice* voice);
uint32_t Audio_VoiceSource(const CAudioVoice* voice);

int Audio_PlaySimple(int asset, int priority, int loop);
int Audio_PlayAt(int asset, double x, double y, double z, double reference, double maximum, double factor,
                 int loop, int priority);
int Audio_PlaySound(int emitter, int asset, int loop, int priority);

void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_StopSound(int handle);
void Audio_StopAll(bool immediate);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int handle);
void Audio_ResumeSound(int handle);
void Audio_PauseAll();
void Audio_ResumeAll();

bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
bool Audio_VoiceIsPaused(const CAudioVoice* voice);
bool Audio_IsPlaying(int handle);
bool Audio_IsPaused(int handle);
bool Audio_Exists(int handle);
int Audio_GetType(int asset);
int Audio_IsNewAudio();

// --- The tick, gains, pitch and length (Audio_Tick.cpp).
void Audio_Tick();
int Audio_FadeTicks(int milliseconds);
void Audio_SetGain(int handle, double gain, int milliseconds);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int milliseconds);
void Audio_PushVoiceGain(CAudioVoice* voice);
void Audio_PushAssetGain(int asset);
float Audio_VoiceGainProduct(const CAudioVoice* voice);
void Audio_SetPitch(int handle, float pitch);
double Audio_GetLength(int handle);
