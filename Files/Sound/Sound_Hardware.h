// The legacy sound back end: it opens OpenAL for the whole program (device,
// context, then ALUT without a context), owns the samples of legacy sounds
// (one buffer with four sources each, so a sound can overlap itself four
// times), fades sample volumes frame by frame, and plays music files through
// the multimedia command strings (Host/Media) under the alias "MediaFile<n>".
#pragma once
#include <cstdint>

struct SoundSample
{
    uint32_t buffer = 0;
    uint32_t sources[4] = {0, 0, 0, 0};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
};

// The marker that SetVolume takes for the music in place of a sample.
#define SOUND_MUSIC_MARKER (reinterpret_cast<SoundSample*>(1))

class SoundHardware
{
  public:
    float m_masterVolume = 1.0f;

    void Init();
    // Shuts down the global back end (after the frame loop); nothing when there is none.
    static void Quit();
    SoundSample* Load(const void* bytes, uint32_t size);
    void Play(SoundSample* sample, bool loop);
    void Stop(SoundSample* sample);
    bool Playing(SoundSample* sample);
    void SetMasterVolume(float volume);
    int SetVolume(SoundSample* sample, float volume, int milliseconds);
    void PlayMP3(const char* fileName, bool loop);
    void PlayMIDI(const char* fileName, bool loop);
    void StopMusic();
    bool PlayingMP3();
    void Tick();
};
extern SoundHardware* g_SoundHardware;

// The slot table of legacy sounds: slots are never given back.
struct SoundSlot
{
    bool inUse = false;
    int32_t kind = 0;
    SoundSample* sample = nullptr;
};
extern SoundSlot* g_SoundSlots;
extern int g_SoundSlotCount;
int SoundSlot_Alloc(int kind);
// Frees the samples and empties the table.
void SoundSlot_Clear();

void SoundHardware_CheckError();
// The sound preparation step: the back end, an empty slot table, then the audio engine.
void Sound_StartHardware();
// Once per frame before the step: the back end's tick, then the audio engine's.
void SoundTick();

// Music through the command strings.
void Music_OpenAndPlay(const char* fileName, bool loop);
bool Music_IsActive();
void Music_Stop();
void Music_SetVolume(float volume);
// The current music file name ("" when none) and the alias number (0 when none is open).
const char* Music_CurrentName();
int Music_AliasNumber();
