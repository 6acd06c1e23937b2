/*
 * Loads sound assets from the game file and plays them through a pool of voices, each tied to the
 * OpenAL source of the same index. Audio_Load builds the asset table, Audio_WAVs then points the
 * assets at their data, and Audio_PrepareAssets makes the buffers; Audio_Init creates the sources.
 * A play call allocates a voice, fills it, sets up its source and starts it, returning a play id.
 * Later calls take either that id or an asset index, told apart by kAudioFirstPlayId. Voices are
 * recycled when they end and deleted when the pool is rebuilt or shut down.
 */
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Image.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <atomic>
#include <cstring>

bool g_AudioDisabled = false;
bool g_NewAudioEngine = false;
AudioEngine g_Audio;

namespace
{
int RealSourceState(uint32_t source)
{
    // The preset value is what remains when the query fails, so a voice without a source, whose
    // source name reads as 0, counts as AL_INITIAL and not as playing.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

bool EngineOn()
{
    return !g_AudioDisabled && g_NewAudioEngine;
}

// Kinds of SOND entries as this engine sees them.
void SetKind(CAudioAsset* a, int32_t kind)
{
    // At most one flag is set. A kind outside these ranges, such as 0 or 101, sets none and takes
    // the plain buffer branch of Audio_PrepareAsset.
    a->m_streamFromFile = (kind >= 1 && kind <= 100);
    a->m_streamFromMemory = (kind == 102);
    a->m_decodeAtLoad = (kind == 103);
}

void DestroyAsset(CAudioAsset* a)
{
    ZK_FREE(a->m_fileName);
    ZK_FREE(a->m_filePath);
    // OpenAL refuses to delete a buffer that a source still holds, which is why Audio_Shutdown
    // deletes the sources before the assets.
    if (a->m_buffer != 0 && alIsBuffer(a->m_buffer)) alDeleteBuffers(1, &a->m_buffer);
    delete a;
}

void FreeAssetTables()
{
    for (int i = 0; i < g_Audio.assetCount; ++i)
    {
        if (g_Audio.assets[i]) DestroyAsset(g_Audio.assets[i]);
        if (MemoryManager::IsAllocated(g_Audio.names[i])) ZK_FREE(g_Audio.names[i]);
    }
    ZK_FREE(g_Audio.assets);
    ZK_FREE(g_Audio.names);
    g_Audio.assets = nullptr;
    g_Audio.names = nullptr;
    g_Audio.assetCount = 0;
}

// The source's settings shared by every kind of play.
void SourceCommon(ALuint s, float maxDistance, float gain, float pitch, bool relative)
{
    alSourcef(s, AL_MAX_DISTANCE, maxDistance);
    alSourcef(s, AL_GAIN, gain);
    alSourcef(s, AL_PITCH, pitch);
    alSourcei(s, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

// Fills a freshly allocated voice for a play.
void FillVoice(CAudioVoice* v, int asset, float priority, int loop)
{
    // A new id for each play keeps an old handle from matching a recycled voice, and a rebuilt
    // pool carries on the count. m_active is left to Audio_StartVoice.
    v->m_playId = g_Audio.nextPlayId++;
    v->m_gain = 1.0f;
    v->m_assetIndex = asset;
    v->m_fadeFrames = 0;
    v->m_fadeStep = 0.0f;
    v->m_listenerMask = 1;
    v->m_loop = loop > 0;
    v->m_priority = priority;
    v->m_pitch = 1.0f;
}

void DeleteVoices()
{
    for (int i = 0; i < g_Audio.voiceCount; ++i)
        delete g_Audio.voices[i];
    ZK_FREE(g_Audio.voices);
    g_Audio.voices = nullptr;
    g_Audio.voiceCount = g_Audio.voiceCapacity = 0;
}

void DeleteSources()
{
    for (int i = 0; i < g_Audio.sourceCount; ++i)
        alSourcei(g_Audio.sources[i], AL_BUFFER, 0);
    if (g_Audio.sourceCount > 0) alDeleteSources(g_Audio.sourceCount, g_Audio.sources);
    ZK_FREE(g_Audio.sources);
    g_Audio.sources = nullptr;
    g_Audio.sourceCount = 0;
}

// Every voice of an asset index, or the voice of a play id, gets fn.
template <typename Fn> void ForHandle(int handle, Fn fn)
{
    // A play id reaches at most one voice and skips one that is stopping; an asset index reaches
    // its active voices, stopping ones included.
    if (handle >= kAudioFirstPlayId)
    {
        if (CAudioVoice* v = Audio_FindVoice(handle)) fn(v);
        return;
    }
    if (Audio_GetAsset(handle) == nullptr) return;
    for (int i = 0; i < g_Audio.voiceCount; ++i)
    {
        CAudioVoice* v = g_Audio.voices[i];
        if (v->m_active && v->m_assetIndex == handle) fn(v);
    }
}

void DeferStop(CAudioVoice* v)
{
    // Silences the voice now and leaves the real stop to the countdown. A nonzero m_stopCountdown
    // hides the voice from Audio_FindVoice, and the changed priority is what Audio_AllocVoice
    // compares when it looks for a voice to steal.
    v->m_gain = 0.0f;
    v->m_stopCountdown = 1;
    v->m_priority = kAudioStoppingPriority;
    if (Audio_VoiceHasSource(v)) alSourcef(Audio_VoiceSource(v), AL_GAIN, 0.0f);
}
} // namespace

// The state queries in this code go through this pointer, so replacing it changes when buffer
// voices count as finished.
int (*Audio_SourceStateHook)(uint32_t source) = RealSourceState;
int Audio_SourceState(uint32_t source)
{
    return Audio_SourceStateHook(source);
}

bool Audio_CheckALError(const char* label)
{
    ALenum e = alGetError();
    if (e == AL_NO_ERROR) return false;
    if (label)
        DebugConsole->Output("OpenAL error: %d (%s)\n", (int)e, label);
    else
        DebugConsole->Output("OpenAL error: %d\n", (int)e);
    return true;
}

float Audio_AssetGain(const CAudioAsset* a)
{
    // atomic_ref wants a non-const float, hence the cast; nothing is written. Relaxed order keeps
    // the gain itself whole but says nothing about the order of other fields.
    return std::atomic_ref<float>(const_cast<float&>(a->m_gain)).load(std::memory_order_relaxed);
}
void Audio_SetAssetGainValue(CAudioAsset* a, float gain)
{
    std::atomic_ref<float>(a->m_gain).store(gain, std::memory_order_relaxed);
}

uint32_t CAudioAsset::EmbeddedSize() const
{
    if (m_embedded == nullptr) return 0;
    // m_embedded points at a little-endian length word with the sound's bytes behind it; the bytes
    // 10 27 00 00 read as 0x2710, that is 10000.
    return (uint32_t)m_embedded[0] | (uint32_t)m_embedded[1] << 8 | (uint32_t)m_embedded[2] << 16 |
           (uint32_t)m_embedded[3] << 24;
}

// ---------------------------------------------------------------------------
// Loading

namespace
{
uint32_t U32(const uint8_t* file, uint64_t at)
{
    // Does no bounds check, so callers must test the four bytes first. Joining them one by one
    // makes alignment and the machine's byte order irrelevant.
    return (uint32_t)file[at] | (uint32_t)file[at + 1] << 8 | (uint32_t)file[at + 2] << 16 |
           (uint32_t)file[at + 3] << 24;
}
bool Inside(uint32_t length, uint64_t at, uint64_t size)
{
    // The subtraction cannot wrap because at <= length is tested first. With length 100, at 96
    // allows a size of 4 and refuses 5.
    return at <= length && size <= length - at;
}

// A string of the file: its length word before it and a NUL after it, all inside.
const char* FileString(const uint8_t* file, uint32_t length, uint32_t at)
{
    // An offset under 4 has no room for the length word. For a text of 5 characters at offset 40,
    // the word is at 36 and byte 45 has to be the NUL, so the file must be at least 46 bytes long.
    if (at < 4 || at > length) return nullptr;
    uint32_t n = U32(file, at - 4);
    if (!Inside(length, at, (uint64_t)n + 1) || file[at + n] != 0) return nullptr;
    return reinterpret_cast<const char*>(file + at);
}

// Checks a chunk's {count, offsets} table; false with a message.
bool EntryTable(const char* tag, const uint8_t* file, uint32_t length, uint32_t offset, uint32_t size,
                uint32_t* n)
{
    if (size < 4 || !Inside(length, offset, 4))
    {
        DebugConsole->Output("%s: the chunk is too short\n", tag);
        return false;
    }
    *n = U32(file, offset);
    // The products are made in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32.
    // A size of 12 holds two entries: 2 * 4 + 4 is 12, while three need 16.
    if ((uint64_t)*n * 4 + 4 > size || !Inside(length, offset + 4, (uint64_t)*n * 4))
    {
        DebugConsole->Output("%s: %u entries do not fit in the chunk\n", tag, *n);
        return false;
    }
    return true;
}
} // namespace

bool Audio_Load(const uint8_t* file, uint32_t length, uint32_t offset, uint32_t size)
{
    DebugConsole->Output("Audio_Load()\n");
    uint32_t n = 0;
    if (!EntryTable("SOND", file, length, offset, size, &n)) return false;
    // Every entry is checked before anything is kept.
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = U32(file, offset + 4 + 4ull * i);
        if (e == 0) continue;
        // The entry's fields read below all lie between e and e + 35, so this one check covers
        // them.
        if (!Inside(length, e, 36))
        {
            DebugConsole->Output("SOND: entry %u at offset %u is outside the file\n", i, e);
            return false;
        }
        // A text offset of 0 stands for no text and is accepted; the text at e + 8 is checked but
        // not kept.
        const uint32_t texts[3] = {U32(file, e), U32(file, e + 8), U32(file, e + 12)};
        for (uint32_t t : texts)
            if (t != 0 && FileString(file, length, t) == nullptr)
            {
                DebugConsole->Output("SOND: a name of entry %u at offset %u is outside the file\n", i, t);
                return false;
            }
    }
    // Reached only with a valid chunk, so a bad one leaves the previous tables as they were.
    FreeAssetTables();
    // The chunk's size limits n to less than 2^30, so it fits an int.
    g_Audio.assetCount = (int)n;
    g_Audio.assets = n ? static_cast<CAudioAsset**>(ZK_ALLOC(sizeof(CAudioAsset*) * n)) : nullptr;
    g_Audio.names = n ? static_cast<char**>(ZK_ALLOC(sizeof(char*) * n)) : nullptr;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = U32(file, offset + 4 + 4ull * i);
        if (e == 0) continue;
        CAudioAsset* a = new CAudioAsset;
        const char* name = FileString(file, length, U32(file, e));
        const char* fileName = FileString(file, length, U32(file, e + 12));
        int32_t kind = (int32_t)U32(file, e + 4);
        uint32_t volumeBits = U32(file, e + 20);
        float volume;
        std::memcpy(&volume, &volumeBits, 4);
        a->m_fileName = ZK_STRDUP(fileName ? fileName : "");
        a->m_gain = volume;
        a->m_audoIndex = (int32_t)U32(file, e + 32);
        SetKind(a, kind);
        g_Audio.assets[i] = a;
        g_Audio.names[i] = ZK_STRDUP(name ? name : "");
    }
    return true;
}

// Runs after Audio_Load, whose assets it joins to this chunk by m_audoIndex. The assets receive
// pointers into file and not copies, so the file image has to stay in memory and in place while
// they are used.
bool Audio_WAVs(const uint8_t* file, uint32_t length, uint32_t offset, uint32_t size)
{
    DebugConsole->Output("Audio_WAVs()\n");
    uint32_t n = 0;
    if (!EntryTable("AUDO", file, length, offset, size, &n)) return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = U32(file, offset + 4 + 4ull * i);
        if (e == 0) continue;
        if (!Inside(length, e, 4) || !Inside(length, e + 4ull, U32(file, e)))
        {
            DebugConsole->Output("AUDO: entry %u at offset %u is outside the file\n", i, e);
            return false;
        }
    }
    for (int i = 0; i < g_Audio.assetCount; ++i)
    {
        CAudioAsset* a = g_Audio.assets[i];
        if (a == nullptr) continue;
        a->m_embedded = nullptr;
        // An index outside the chunk leaves the asset without data, and Audio_PrepareAsset then
        // skips it.
        if (a->m_audoIndex < 0 || (uint32_t)a->m_audoIndex >= n) continue;
        uint32_t e = U32(file, offset + 4 + 4ull * (uint32_t)a->m_audoIndex);
        if (e != 0) a->m_embedded = file + e;
    }
    return true;
}

void Audio_PrepareAsset(CAudioAsset* a)
{
    if (a == nullptr || a->m_embedded == nullptr) return;
    if (a->m_streamFromFile)
    {
        ZK_FREE(a->m_filePath);
        a->m_filePath = nullptr;
    }
    else if (a->m_decodeAtLoad)
    {
        a->m_compressed = a->EmbeddedBytes();
        a->m_compressedSize = a->EmbeddedSize();
        a->m_buffer = DecompressOgg(a);
    }
    else if (a->m_streamFromMemory)
    {
        a->m_compressed = a->EmbeddedBytes();
        a->m_compressedSize = a->EmbeddedSize();
    }
    else
    {
        // Errors left by earlier calls are thrown away so that the checks below judge this load
        // alone.
        alGetError();
        alutGetError();
        uint32_t size = a->EmbeddedSize();
        int alutError = ALUT_ERROR_NO_ERROR;
        ALuint b = Sound_BufferFromImage(a->EmbeddedBytes(), size, &alutError);
        ALenum alError = alGetError();
        if (alutError == ALUT_ERROR_NO_ERROR && alError == AL_NO_ERROR && b != AL_NONE)
            a->m_buffer = b;
        else if (alutError != ALUT_ERROR_NO_ERROR)
            DebugConsole->Output("ALUT Error : %s\n", alutGetErrorString(alutError));
    }
}

void Audio_PrepareAssets()
{
    if (!EngineOn()) return;
    for (int i = 0; i < g_Audio.assetCount; ++i)
        Audio_PrepareAsset(g_Audio.assets[i]);
}

int Audio_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    size_t n = std::strlen(name);
    for (int i = 0; i < g_Audio.assetCount; ++i)
    {
        const CAudioAsset* a = g_Audio.assets[i];
        // Matches the file name up to a dot: music finds music.ogg but not music2.ogg, and the
        // first hit wins. Equality over n characters proves the stored name is at least that long,
        // so reading index n stays in bounds.
        if (a && a->m_fileName && std::strncmp(a->m_fileName, name, n) == 0 && a->m_fileName[n] == '.')
            return i;
    }
    return -1;
}

CAudioAsset* Audio_GetAsset(int index)
{
    if (index < 0 || index >= g_Audio.assetCount) return nullptr;
    return g_Audio.assets[index];
}

// ---------------------------------------------------------------------------
// Start-up and resizing

void Audio_Init(void*)
{
    if (g_AudioDisabled)
    {
        g_NewAudioEngine = false;
        return;
    }
    if (!g_NewAudioEngine) return;
    if (g_AudioListener == nullptr) Audio_CreateListener();
    Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    Audio_ListenerDefaults();
    Audio_CheckALError("Audio_Init");
}

// Expects the old sources to be gone, as DeleteSources leaves them, since the array pointer is
// overwritten. A failure leaves sourceCount at 0 but maxVoices at n: voices can still be handed
// out, and Audio_VoiceHasSource then tells the play calls to skip the source settings.
void Audio_CreateSources(int n)
{
    if (n < 2) n = 2;
    alGetError();
    g_Audio.sourceCount = n;
    // No device makes millions of sources; such a count fails as OpenAL would.
    ALenum e = AL_INVALID_VALUE;
    if (n <= kAudioMaxSources)
    {
        g_Audio.sources = static_cast<uint32_t*>(ZK_ALLOC(sizeof(uint32_t) * (size_t)n));
        alGenSources(n, g_Audio.sources);
        e = alGetError();
    }
    if (e != AL_NO_ERROR)
    {
        DebugConsole->Output("Error creating audio sources %d\n", (int)e);
        // None were made: voices find no source and play nothing.
        ZK_FREE(g_Audio.sources);
        g_Audio.sources = nullptr;
        g_Audio.sourceCount = 0;
    }
    g_OggAudio.Init(4, g_Audio.sourceCount);
    g_Audio.maxVoices = n;
    g_Audio.initialised = true;
    Audio_CheckALError("Audio_CreateSources");
}

void Audio_SetChannelCount(int n)
{
    if (!EngineOn()) return;
    if (n < 2) n = 2;
    // After a failed creation sourceCount is 0, so asking for the same number tries again.
    if (n == g_Audio.sourceCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    // The order matters: stopping streams needs g_OggAudio, emitters must drop their voices before
    // those are deleted, and the new sources come last. Sounds playing now do not survive the
    // change.
    Audio_StopAll(true);
    g_OggAudio.Destroy();
    Audio_EmittersClearVoices();
    DeleteVoices();
    DeleteSources();
    Audio_CreateSources(n);
}

void Audio_Shutdown()
{
    if (!g_NewAudioEngine || g_AudioDisabled)
    {
        FreeAssetTables();
        return;
    }
    Audio_StopAll(true);
    g_OggAudio.Destroy();
    Audio_EmittersClearVoices();
    DeleteVoices();
    DeleteSources();
    FreeAssetTables();
    Audio_EmittersFree();
    g_Audio.maxVoices = 0;
    g_Audio.initialised = false;
}

// ---------------------------------------------------------------------------
// Voices

bool Audio_VoiceHasSource(const CAudioVoice* v)
{
    return v->m_sourceIndex >= 0 && v->m_sourceIndex < g_Audio.sourceCount;
}
uint32_t Audio_VoiceSource(const CAudioVoice* v)
{
    return Audio_VoiceHasSource(v) ? g_Audio.sources[v->m_sourceIndex] : 0;
}

// The object stays in the pool and keeps its source index. OpenAL is not told, so a sound still
// playing has to be stopped before.
void Audio_ReleaseVoice(CAudioVoice* v)
{
    v->m_active = false;
    v->m_stopCountdown = 0;
    v->m_stopRequested = false;
    if (v->m_emitter) Audio_EmitterRemoveVoice(v->m_emitter, v);
}

// Looks in three stages: a reusable voice, a new one while the pool is under maxVoices, then a
// stolen one. The caller has to fill the voice before starting it. Null means that no voice ranks
// below the new sound, or that those which do are streams and the new sound is not.
CAudioVoice* Audio_AllocVoice(float priority, CAudioAsset* asset)
{
    bool newStreams = asset && asset->Streams();
    for (int i = 0; i < g_Audio.voiceCount; ++i)
    {
        CAudioVoice* v = g_Audio.voices[i];
        if (!v->m_active) return v;
        if (!v->m_streamed)
        {
            int state = Audio_SourceState(Audio_VoiceSource(v));
            if (state == AL_STOPPED || state == AL_INITIAL)
            {
                v->m_active = false;
                v->m_stopCountdown = 0;
                v->m_stopRequested = false;
                if (v->m_emitter) Audio_EmitterRemoveVoice(v->m_emitter, v);
                return v;
            }
        }
        else if (v->m_stopRequested && newStreams)
        {
            // A stopped stream's voice goes only to another stream; a buffer sound passes it by.
            if (v->m_emitter) Audio_EmitterRemoveVoice(v->m_emitter, v);
            return v;
        }
    }
    if (g_Audio.voiceCount < g_Audio.maxVoices)
    {
        if (g_Audio.voiceCount == g_Audio.voiceCapacity)
        {
            int cap = g_Audio.voiceCapacity ? g_Audio.voiceCapacity * 2 : 16;
            MemoryManager::SetLengthT(g_Audio.voices, sizeof(CAudioVoice*) * (size_t)cap, __FILE__, __LINE__);
            g_Audio.voiceCapacity = cap;
        }
        CAudioVoice* v = new CAudioVoice;
        // Voice and source share an index for the life of the pool, which holds because voices are
        // appended and never removed singly.
        v->m_sourceIndex = g_Audio.voiceCount;
        g_Audio.voices[g_Audio.voiceCount++] = v;
        return v;
    }
    // Steal the earliest voice of the lowest priority strictly below the new one.
    float threshold = priority;
    CAudioVoice* candidate = nullptr;
    for (int i = 0; i < g_Audio.voiceCount; ++i)
    {
        CAudioVoice* v = g_Audio.voices[i];
        // With priority 10 against voices of 5, 3 and 3, the threshold falls to 5, then 3, and the
        // second 3 no longer beats it. Voices equal in priority to the new sound are left alone.
        if (v->m_priority < threshold && (!v->m_streamed || newStreams))
        {
            candidate = v;
            threshold = v->m_priority;
        }
    }
    if (candidate == nullptr) return nullptr;
    Audio_StopVoice(candidate, true);
    // An immediate stop of a stream leaves the voice active and attached, so the emitter link is
    // cut here.
    if (candidate->m_emitter) Audio_EmitterRemoveVoice(candidate->m_emitter, candidate);
    return candidate;
}

bool Audio_StartVoice(CAudioAsset* a, CAudioVoice* v)
{
    if (g_AudioDisabled) return false;
    bool ok;
    if (a->Streams())
    {
        if (a->m_streamFromFile) Ogg_ResolveFilePath(a);
        ok = g_OggAudio.PlaySound(v->m_sourceIndex, a, v->m_loop);
    }
    else
    {
        ok = false;
        if ((int32_t)a->m_buffer > 0 && Audio_VoiceHasSource(v))
        {
            ALuint s = Audio_VoiceSource(v);
            alSourcei(s, AL_BUFFER, (ALint)a->m_buffer);
            if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
            alSourcei(s, AL_LOOPING, v->m_loop ? AL_TRUE : AL_FALSE);
            alSourcePlay(s);
            ok = true;
        }
    }
    if (ok)
    {
        v->m_stopRequested = false;
        // Recorded on the voice because the stop and query code goes by how this play began.
        v->m_streamed = a->Streams();
        v->m_active = true;
    }
    return ok;
}

CAudioVoice* Audio_FindVoice(int playId)
{
    for (int i = 0; i < g_Audio.voiceCount; ++i)
    {
        CAudioVoice* v = g_Audio.voices[i];
        // A voice in its stop countdown is treated as gone, so stopping the same play id twice
        // does nothing the second time.
        if (v->m_active && v->m_stopCountdown == 0 && v->m_playId == playId) return v;
    }
    return nullptr;
}

// Returns -1 when the engine is off or no voice is to be had, 0 for an unknown asset, and
// otherwise the play id. Audio_PlayAt answers in the same way.
int Audio_PlaySimple(int asset, int priority, int loop)
{
    if (!EngineOn()) return -1;
    CAudioAsset* a = Audio_GetAsset(asset);
    if (a == nullptr)
    {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", asset);
        return 0;
    }
    CAudioVoice* v = Audio_AllocVoice((float)priority, a);
    if (v == nullptr) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error before playing sample\n");
    FillVoice(v, asset, (float)priority, loop);
    if (Audio_VoiceHasSource(v))
    {
        ALuint s = Audio_VoiceSource(v);
        // A relative source at the origin sits on the listener, so the sound comes from no
        // direction. Position and velocity are written for each play because a recycled source
        // still holds those of its last one.
        SourceCommon(s, g_Audio.defaultMaxDistance, Audio_AssetGain(a), a->m_pitch, true);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    }
    Audio_StartVoice(a, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing simple sound\n");
    return v->m_playId;
}

int Audio_PlayAt(int asset, double x, double y, double z, double reference, double maximum, double factor,
                 int loop, int priority)
{
    if (!EngineOn()) return -1;
    CAudioAsset* a = Audio_GetAsset(asset);
    if (a == nullptr)
    {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", asset);
        return 0;
    }
    CAudioVoice* v = Audio_AllocVoice((float)priority, a);
    if (v == nullptr) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample\n");
    FillVoice(v, asset, (float)priority, loop);
    if (Audio_VoiceHasSource(v))
    {
        ALuint s = Audio_VoiceSource(v);
        // The position is absolute, and no emitter is attached, so Audio_EmittersTick will not
        // move the sound.
        SourceCommon(s, (float)maximum, Audio_AssetGain(a), a->m_pitch, false);
        alSourcef(s, AL_REFERENCE_DISTANCE, (float)reference);
        alSourcef(s, AL_ROLLOFF_FACTOR, (float)factor);
        alSource3f(s, AL_POSITION, (float)x, (float)y, (float)z);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating sample position\n");
    }
    Audio_StartVoice(a, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample\n");
    return v->m_playId;
}

int Audio_PlaySound(int emitter, int asset, int loop, int priority)
{
    if (!EngineOn()) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample 2\n");
    if (emitter < 0 || emitter >= g_AudioEmitterCount) return -1;
    CAudioEmitter* e = g_AudioEmitters[emitter];
    if (e == nullptr || !e->m_active)
    {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter);
        return -1;
    }
    CAudioAsset* a = Audio_GetAsset(asset);
    if (a == nullptr)
    {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", asset);
        return 0;
    }
    CAudioVoice* v = Audio_AllocVoice((float)priority, a);
    if (v == nullptr) return -1;
    FillVoice(v, asset, (float)priority, loop);
    Audio_EmitterAddVoice(e, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample\n");
    if (Audio_VoiceHasSource(v))
    {
        ALuint s = Audio_VoiceSource(v);
        // Emitter and asset values multiply: gain 0.5 with 0.8 gives 0.4. Position and velocity
        // are set here for the start, and the tick keeps them up to date from then on.
        SourceCommon(s, e->m_falloffMaximum, e->m_gain * Audio_AssetGain(a), a->m_pitch * e->m_pitch, false);
        alSourcef(s, AL_REFERENCE_DISTANCE, e->m_falloffReference);
        alSourcef(s, AL_ROLLOFF_FACTOR, e->m_falloffFactor);
        alSource3f(s, AL_POSITION, e->m_x, e->m_y, e->m_z);
        alSource3f(s, AL_VELOCITY, e->m_vx, e->m_vy, e->m_vz);
    }
    Audio_StartVoice(a, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample\n");
    return v->m_playId;
}

// ---------------------------------------------------------------------------
// Stopping, pausing

void Audio_StopVoice(CAudioVoice* v, bool immediate)
{
    if (g_AudioDisabled || v == nullptr || !v->m_active) return;
    if (!immediate)
    {
        if (v->m_stopCountdown != 0) return;
        DeferStop(v);
        return;
    }
    v->m_stopRequested = true;
    if (v->m_streamed)
    {
        // The voice is not released here: it stays active with m_stopRequested set, which lets
        // Audio_AllocVoice pass it to another stream.
        v->m_stopCountdown = 0;
        g_OggAudio.Stop(v->m_sourceIndex);
        return;
    }
    if (Audio_VoiceHasSource(v))
    {
        alSourceStop(Audio_VoiceSource(v));
        ALenum e = alGetError();
        if (e != AL_NO_ERROR)
            DebugConsole->Output("Error stopping sound %d error code %d\n", v->m_assetIndex, (int)e);
    }
    Audio_ReleaseVoice(v);
}

void Audio_StopSound(int handle)
{
    if (!EngineOn()) return;
    if (handle >= kAudioFirstPlayId)
    {
        Audio_StopVoice(Audio_FindVoice(handle), false);
        return;
    }
    ForHandle(handle,
              [](CAudioVoice* v)
              {
                  // For an asset index ForHandle hands over stopping voices too, so the test keeps
                  // their countdown from starting again.
                  if (v->m_stopCountdown == 0) DeferStop(v);
              });
}

void Audio_StopAll(bool immediate)
{
    if (!EngineOn()) return;
    for (int i = 0; i < g_Audio.voiceCount; ++i)
        Audio_StopVoice(g_Audio.voices[i], immediate);
}

void Audio_PauseVoice(CAudioVoice* v)
{
    if (!v->m_active) return;
    CAudioAsset* a = Audio_GetAsset(v->m_assetIndex);
    if (a == nullptr) return;
    if (a->Streams())
    {
        g_OggAudio.Pause(v->m_sourceIndex);
        return;
    }
    if (!Audio_VoiceHasSource(v)) return;
    ALuint s = Audio_VoiceSource(v);
    if (Audio_SourceState(s) == AL_PLAYING)
    {
        alSourcePause(s);
        ALenum e = alGetError();
        if (e != AL_NO_ERROR)
            DebugConsole->Output("Error pausing sound %d error code %d\n", v->m_assetIndex, (int)e);
    }
}

void Audio_ResumeVoice(CAudioVoice* v)
{
    if (!v->m_active) return;
    CAudioAsset* a = Audio_GetAsset(v->m_assetIndex);
    if (a == nullptr) return;
    if (a->Streams())
    {
        g_OggAudio.Resume(v->m_sourceIndex);
        return;
    }
    if (!Audio_VoiceHasSource(v)) return;
    ALuint s = Audio_VoiceSource(v);
    // Playing a source that is already playing would start it from the beginning, so only a paused
    // one is resumed.
    if (Audio_SourceState(s) == AL_PAUSED)
    {
        alSourcePlay(s);
        ALenum e = alGetError();
        if (e != AL_NO_ERROR)
            DebugConsole->Output("Error resuming sound %d error code %d\n", v->m_assetIndex, (int)e);
    }
}

void Audio_PauseSound(int handle)
{
    if (!EngineOn()) return;
    ForHandle(handle, Audio_PauseVoice);
}
void Audio_ResumeSound(int handle)
{
    if (!EngineOn()) return;
    ForHandle(handle, Audio_ResumeVoice);
}
void Audio_PauseAll()
{
    if (!EngineOn()) return;
    for (int i = 0; i < g_Audio.voiceCount; ++i)
        Audio_PauseVoice(g_Audio.voices[i]);
}
void Audio_ResumeAll()
{
    if (!EngineOn()) return;
    for (int i = 0; i < g_Audio.voiceCount; ++i)
        Audio_ResumeVoice(g_Audio.voices[i]);
}

// ---------------------------------------------------------------------------
// Queries

bool Audio_VoiceIsPlaying(const CAudioVoice* v)
{
    if (!EngineOn() || v == nullptr || !v->m_active) return false;
    // For a stream the active flag alone decides; its source state is not asked.
    if (v->m_streamed) return true;
    int state = Audio_SourceState(Audio_VoiceSource(v));
    // Paused counts as playing, so a paused voice answers yes both here and in
    // Audio_VoiceIsPaused.
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(const CAudioVoice* v)
{
    if (!EngineOn() || v == nullptr || !v->m_active) return false;
    return Audio_SourceState(Audio_VoiceSource(v)) == AL_PAUSED;
}

bool Audio_IsPlaying(int handle)
{
    if (!EngineOn()) return false;
    bool any = false;
    ForHandle(handle, [&](CAudioVoice* v) { any = any || Audio_VoiceIsPlaying(v); });
    return any;
}

bool Audio_IsPaused(int handle)
{
    if (!EngineOn()) return false;
    bool any = false;
    ForHandle(handle, [&](CAudioVoice* v) { any = any || Audio_VoiceIsPaused(v); });
    return any;
}

bool Audio_Exists(int handle)
{
    if (!EngineOn()) return false;
    // A play id exists while its voice plays or is paused and is not stopping; an asset index
    // exists while its slot is filled, heard or not.
    if (handle >= kAudioFirstPlayId) return Audio_VoiceIsPlaying(Audio_FindVoice(handle));
    return Audio_GetAsset(handle) != nullptr;
}

int Audio_GetType(int asset)
{
    if (g_AudioDisabled) return -1;
    CAudioAsset* a = Audio_GetAsset(asset);
    if (a == nullptr) return -1;
    // Streaming from memory is reported as 0, like a buffered sound.
    return a->m_streamFromFile ? 1 : 0;
}

int Audio_IsNewAudio()
{
    return g_NewAudioEngine ? 1 : 0;
}
