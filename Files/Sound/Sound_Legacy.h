// The legacy sound resources: the sounds of a game that does not give them to
// the audio engine. Each CSound is read from the SOND chunk (or added from a
// file by a script) and becomes playable by being restored into a slot of the
// legacy back end (Sound_Hardware.h): a slot with a sample, or a music slot
// for sounds the multimedia player plays from their file.
#pragma once
#include "Platform/Platform_GameFile.h"
#include <cstdint>

class CStream;

class CSound
{
  public:
    int32_t m_kind = -1; // 0 sample, 1 background music, 2 3D sound, 3 multimedia player
    char* m_extension = nullptr;
    char* m_fileName = nullptr;
    CStream* m_data = nullptr; // the file's bytes, for sounds added from a file
    bool m_preload = true;
    int32_t m_effects = 0;
    double m_volume = 1.0;
    double m_pan = 0.0;
    int32_t m_slot = -1;
    const uint8_t* m_embedded = nullptr; // the AUDO entry: 32-bit size, then the bytes
    int32_t m_audoIndex = -1;

    CSound() = default;
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Frees the texts and the data; every field back to its default.
    void Reset();
    // One SOND entry (already checked to lie inside the file).
    void LoadFromEntry(const GameFileView& file, uint32_t entry);
    // False when the file does not exist; with preload the sound is restored at once.
    bool LoadFromFile(const char* fileName, int kind, bool preload);
    // Loads the sound into a slot of the back end; the slot (-1 when nothing
    // could be loaded).
    int Restore();
    // Forgets the slot; the slot record stays in use.
    void Discard() { m_slot = -1; }
    // The slot, restoring first when there is none.
    int GetSlot();
    void Preload();
};

// --- The table (cleared before the chunks, filled by SOND and AUDO).
void Sound_Clear();
bool Sound_Init(const GameFileView& file, uint32_t offset, uint32_t size);
bool Wave_Init(const GameFileView& file, uint32_t offset, uint32_t size);
// The sound preparation step: every sound with its preload flag is restored.
bool Sound_PreloadAll();
void Sound_FreeAll();

int Sound_Count();
CSound* Sound_Get(int index);
bool Sound_IsValid(int index);
int Sound_Find(const char* name);
// A new memory-manager copy of the name; "<undefined>" for an invalid index.
char* Sound_GetName(int index);
int Sound_Add(const char* fileName, int kind, bool preload);
bool Sound_Replace(int index, const char* fileName, int kind, bool preload);
bool Sound_Delete(int index);

// --- Playing (file name and slot of a sound).
void Sound_Play(const char* fileName, int slot, bool loop);
void Sound_Stop(const char* fileName, int slot);
void Sound_StopAll();
bool Sound_IsPlaying(const char* fileName, int slot);
void Sound_SetVolume(int slot, double volume, int milliseconds);

// --- Slots of the back end that hold a sound.
int SoundSlot_LoadData(const uint8_t* entry, int kind);
int SoundSlot_LoadStream(CStream* stream, int kind);
bool SoundSlot_IsValid(int slot);
