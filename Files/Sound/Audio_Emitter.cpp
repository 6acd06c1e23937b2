/*
 * Keeps the table of positional emitters and the single listener, and carries their settings to
 * OpenAL. An emitter's index is its handle: creation reuses the first inactive slot, and freeing
 * marks the slot inactive but keeps the object. Emitters point to voices owned by the pool in
 * g_Audio and each attached voice points back, so both links have to be undone together. Position
 * and velocity are stored and reach the sources in Audio_EmittersTick, while pitch and falloff are
 * also pushed to playing voices at once.
 */
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <AL/al.h>
#include <AL/alc.h>

CAudioEmitter** g_AudioEmitters = nullptr;
int g_AudioEmitterCount = 0;
CAudioListener* g_AudioListener = nullptr;

namespace
{
bool EngineOn()
{
    return !g_AudioDisabled && g_NewAudioEngine;
}

// An active emitter at a valid index, or null.
CAudioEmitter* Live(int index)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    return e && e->m_active ? e : nullptr;
}

// fn on every voice of the emitter that is active, not stopping and has a source.
template <typename Fn> void ForLiveVoices(CAudioEmitter* e, Fn fn)
{
    for (int i = 0; i < e->m_voiceCount; ++i)
    {
        CAudioVoice* v = e->m_voices[i];
        // A voice with a running stop countdown has been silenced already and is left alone.
        if (v && v->m_active && v->m_stopCountdown == 0 && Audio_VoiceHasSource(v)) fn(v);
    }
}
} // namespace

CAudioEmitter* Audio_GetEmitter(int index)
{
    if (index < 0 || index >= g_AudioEmitterCount) return nullptr;
    return g_AudioEmitters[index];
}

int Audio_EmitterCreate()
{
    if (!EngineOn()) return -1;
    for (int i = 0; i < g_AudioEmitterCount; ++i)
    {
        CAudioEmitter*& e = g_AudioEmitters[i];
        // Slots are filled lazily: growth adds 8 slots but one emitter, and the others get theirs
        // when this scan first reaches them.
        if (e == nullptr) e = new CAudioEmitter;
        if (!e->m_active)
        {
            e->m_active = true;
            return i;
        }
    }
    // Every slot is taken. With 8 in use the table grows to 16 and index 8 is returned; the slots
    // behind it must read as null for the scan above to fill them later.
    int first = g_AudioEmitterCount;
    MemoryManager::SetLengthT(g_AudioEmitters, sizeof(CAudioEmitter*) * (size_t)(first + 8), __FILE__,
                              __LINE__);
    g_AudioEmitterCount = first + 8;
    g_AudioEmitters[first] = new CAudioEmitter;
    g_AudioEmitters[first]->m_active = true;
    return first;
}

void Audio_EmitterFree(int index)
{
    if (!EngineOn()) return;
    CAudioEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // The stop goes by play id and is the deferred one, so the voices are silenced here but stay
    // in the emitter's slots.
    ForLiveVoices(e, [](CAudioVoice* v) { Audio_StopSound(v->m_playId); });
    e->m_active = false;
}

bool Audio_EmitterExists(int index)
{
    if (g_AudioDisabled) return false;
    return Live(index) != nullptr;
}

void Audio_EmitterSetPosition(int index, double x, double y, double z)
{
    if (!EngineOn()) return;
    if (CAudioEmitter* e = Live(index))
    {
        e->m_x = (float)x;
        e->m_y = (float)y;
        e->m_z = (float)z;
    }
}

void Audio_EmitterSetVelocity(int index, double vx, double vy, double vz)
{
    if (!EngineOn()) return;
    if (CAudioEmitter* e = Live(index))
    {
        e->m_vx = (float)vx;
        e->m_vy = (float)vy;
        e->m_vz = (float)vz;
    }
}

void Audio_EmitterSetGain(int index, double gain)
{
    // A negative gain is ignored and the old one stays. Nothing is pushed to OpenAL here;
    // Audio_PlaySound multiplies the value into the gain of a sound it starts.
    if (!EngineOn() || gain < 0) return;
    if (CAudioEmitter* e = Live(index)) e->m_gain = (float)gain;
}

void Audio_EmitterSetPitch(int index, double pitch)
{
    if (!EngineOn() || pitch < 0) return;
    CAudioEmitter* e = Live(index);
    if (e == nullptr) return;
    e->m_pitch = (float)pitch;
    // Recomputed from the asset's own pitch, not from the source's current one, so repeated calls
    // do not compound: asset 1.5 with emitter 2 gives 3, and setting the emitter back to 1 gives
    // 1.5 again.
    ForLiveVoices(e,
                  [e](CAudioVoice* v)
                  {
                      const CAudioAsset* a = Audio_GetAsset(v->m_assetIndex);
                      alSourcef(Audio_VoiceSource(v), AL_PITCH, (a ? a->m_pitch : 1.0f) * e->m_pitch);
                  });
}

void Audio_EmitterSetFalloff(int index, double reference, double maximum, double factor)
{
    if (!EngineOn()) return;
    CAudioEmitter* e = Live(index);
    if (e == nullptr) return;
    e->m_falloffReference = (float)reference;
    e->m_falloffMaximum = (float)maximum;
    e->m_falloffFactor = (float)factor;
    // Unlike the pitch update, this also reaches voices in their stop countdown, since
    // Audio_VoiceIsPlaying does not look at it.
    for (int i = 0; i < e->m_voiceCount; ++i)
    {
        CAudioVoice* v = e->m_voices[i];
        if (v == nullptr || !Audio_VoiceIsPlaying(v) || !Audio_VoiceHasSource(v)) continue;
        ALuint s = Audio_VoiceSource(v);
        alSourcef(s, AL_MAX_DISTANCE, e->m_falloffMaximum);
        alSourcef(s, AL_REFERENCE_DISTANCE, e->m_falloffReference);
        alSourcef(s, AL_ROLLOFF_FACTOR, e->m_falloffFactor);
        // OpenAL holds the first error until it is read, so one check covers the three calls.
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
    }
}

// Needs v filled already: FillVoice sets the listener mask to 1, and the emitter's mask has to
// overwrite it. The first slot that is empty, holds an inactive voice or holds v itself is reused
// before the array grows, from 0 to 8, then 16, 32 and so on.
void Audio_EmitterAddVoice(CAudioEmitter* e, CAudioVoice* v)
{
    v->m_emitter = e;
    v->m_listenerMask = e->m_listenerMask;
    for (int i = 0; i < e->m_voiceCount; ++i)
        if (e->m_voices[i] == nullptr || !e->m_voices[i]->m_active || e->m_voices[i] == v)
        {
            e->m_voices[i] = v;
            return;
        }
    if (e->m_voiceCount == e->m_voiceCapacity)
    {
        int cap = e->m_voiceCapacity ? e->m_voiceCapacity * 2 : 8;
        MemoryManager::SetLengthT(e->m_voices, sizeof(CAudioVoice*) * (size_t)cap, __FILE__, __LINE__);
        e->m_voiceCapacity = cap;
    }
    e->m_voices[e->m_voiceCount++] = v;
}

void Audio_EmitterRemoveVoice(CAudioEmitter* e, CAudioVoice* v)
{
    for (int i = 0; i < e->m_voiceCount; ++i)
        if (e->m_voices[i] == v)
        {
            e->m_voices[i] = nullptr;
            break;
        }
    v->m_emitter = nullptr;
}

// Has to run before the pool deletes its voices; a slot left set would be dereferenced by the next
// tick or add.
void Audio_EmittersClearVoices()
{
    for (int i = 0; i < g_AudioEmitterCount; ++i)
    {
        CAudioEmitter* e = g_AudioEmitters[i];
        if (e == nullptr) continue;
        for (int j = 0; j < e->m_voiceCount; ++j)
            if (e->m_voices[j])
            {
                e->m_voices[j]->m_emitter = nullptr;
                e->m_voices[j] = nullptr;
            }
    }
}

void Audio_EmittersTick()
{
    for (int i = 0; i < g_AudioEmitterCount; ++i)
    {
        CAudioEmitter* e = g_AudioEmitters[i];
        if (e == nullptr || !e->m_active) continue;
        for (int j = 0; j < e->m_voiceCount; ++j)
        {
            CAudioVoice* v = e->m_voices[j];
            if (v == nullptr) continue;
            // Paused voices count as playing, so a pause does not cost a voice its place with the
            // emitter.
            if (Audio_VoiceIsPlaying(v))
            {
                if (!Audio_VoiceHasSource(v)) continue;
                ALuint s = Audio_VoiceSource(v);
                alSource3f(s, AL_POSITION, e->m_x, e->m_y, e->m_z);
                alSource3f(s, AL_VELOCITY, e->m_vx, e->m_vy, e->m_vz);
                if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
            }
            else
            {
                // Finished. Clearing m_active makes the voice available to Audio_AllocVoice, and
                // both links go so that this emitter does not move its next play.
                v->m_active = false;
                v->m_stopCountdown = 0;
                v->m_stopRequested = false;
                v->m_emitter = nullptr;
                e->m_voices[j] = nullptr;
            }
        }
    }
}

void Audio_EmittersFree()
{
    for (int i = 0; i < g_AudioEmitterCount; ++i)
        if (CAudioEmitter* e = g_AudioEmitters[i])
        {
            // Only the slot array belongs to the emitter; the voices are the pool's, and
            // Audio_Shutdown has deleted them by now.
            ZK_FREE(e->m_voices);
            delete e;
        }
    ZK_FREE(g_AudioEmitters);
    g_AudioEmitters = nullptr;
    g_AudioEmitterCount = 0;
    delete g_AudioListener;
    g_AudioListener = nullptr;
}

// ---------------------------------------------------------------------------
// Listener and distance model

void Audio_CreateListener()
{
    if (g_AudioListener == nullptr) g_AudioListener = new CAudioListener;
}

void Audio_ListenerDefaults()
{
    if (g_AudioListener == nullptr) return;
    *g_AudioListener = CAudioListener{};
    alListenerf(AL_GAIN, 1.0f);
    // Pushed now, not at the first tick: a sound played before it (in a create
    // event) would be placed by the library's own listener, mirrored.
    Audio_ApplyListener();
}

void Audio_ListenerSetPosition(double x, double y, double z)
{
    if (!EngineOn() || g_AudioListener == nullptr) return;
    g_AudioListener->x = (float)x;
    g_AudioListener->y = (float)y;
    g_AudioListener->z = (float)z;
}

void Audio_ListenerSetVelocity(double vx, double vy, double vz)
{
    if (!EngineOn() || g_AudioListener == nullptr) return;
    g_AudioListener->vx = (float)vx;
    g_AudioListener->vy = (float)vy;
    g_AudioListener->vz = (float)vz;
}

void Audio_ListenerSetOrientation(double lx, double ly, double lz, double ux, double uy, double uz)
{
    if (!EngineOn() || g_AudioListener == nullptr) return;
    CAudioListener& l = *g_AudioListener;
    l.lookX = (float)lx;
    l.lookY = (float)ly;
    l.lookZ = (float)lz;
    l.upX = (float)ux;
    l.upY = (float)uy;
    l.upZ = (float)uz;
}

void Audio_ApplyListener()
{
    // Without a current context the OpenAL calls below would have nothing to act on.
    if (g_AudioListener == nullptr || alcGetCurrentContext() == nullptr) return;
    const CAudioListener& l = *g_AudioListener;
    ALenum e;
    alListener3f(AL_POSITION, l.x, l.y, l.z);
    if ((e = alGetError()) != AL_NO_ERROR)
        DebugConsole->Output("Error setting listener position %d\n", (int)e);
    alListener3f(AL_VELOCITY, l.vx, l.vy, l.vz);
    if ((e = alGetError()) != AL_NO_ERROR)
        DebugConsole->Output("Error setting listener velocity %d\n", (int)e);
    const ALfloat orientation[6] = {l.lookX, l.lookY, l.lookZ, l.upX, l.upY, l.upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if ((e = alGetError()) != AL_NO_ERROR)
        DebugConsole->Output("Error setting listener orientation %d\n", (int)e);
}

void Audio_SetMasterGain(double gain)
{
    if (!EngineOn() || g_AudioListener == nullptr) return;
    // Written as a negated test so that NaN becomes 0 as well as a negative gain.
    if (!(gain >= 0)) gain = 0;
    g_AudioListener->gain = (float)gain;
    alListenerf(AL_GAIN, (float)gain);
}

// The model number indexes the table, so 0 turns distance attenuation off and 2 picks
// AL_INVERSE_DISTANCE_CLAMPED. The setting applies to the whole context, not to one emitter; an
// unknown number leaves the old model in force.
void Audio_SetFalloffModel(int model)
{
    if (g_AudioDisabled) return;
    static const ALenum kModels[7] = {AL_NONE,
                                      AL_INVERSE_DISTANCE,
                                      AL_INVERSE_DISTANCE_CLAMPED,
                                      AL_LINEAR_DISTANCE,
                                      AL_LINEAR_DISTANCE_CLAMPED,
                                      AL_EXPONENT_DISTANCE,
                                      AL_EXPONENT_DISTANCE_CLAMPED};
    if (model < 0 || model > 6)
    {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    alDistanceModel(kModels[model]);
}
