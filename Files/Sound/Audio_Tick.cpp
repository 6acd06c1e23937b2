// The engine's per-frame tick, the gain model (voice gain x asset gain x
// emitter gain, in 32-bit floats), fades, pitch and the length of a sound.
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Room/Room_Class.h"
#include "Platform/Platform_Console.h"

#include <AL/al.h>

namespace
{
bool EngineOn()
{
    return !g_AudioDisabled && g_NewAudioEngine;
}

// NaN fails both comparisons and comes back unchanged.
float Clamp01(float g)
{
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}
} // namespace

// Milliseconds become ticks by whole-number division. At room speed 30 a tick counts as 1000 / 30
// = 33 ms, so 1000 ms is 30 ticks; at speed 60 it counts as 16 ms, giving 62. The result is at
// least 1, so callers can divide by it.
int Audio_FadeTicks(int milliseconds)
{
    int speed = Run_Room ? Run_Room->m_speed : 30;
    int m = speed != 0 ? 1000 / speed : 0;
    if (m <= 0) m = 1;
    int ticks = milliseconds / m;
    return ticks < 1 ? 1 : ticks;
}

float Audio_VoiceGainProduct(const CAudioVoice* v)
{
    const CAudioAsset* a = Audio_GetAsset(v->m_assetIndex);
    float g = v->m_gain * (a ? Audio_AssetGain(a) : 1.0f);
    if (v->m_emitter) g *= v->m_emitter->m_gain;
    return g;
}

void Audio_PushVoiceGain(CAudioVoice* v)
{
    // A voice whose stop countdown runs is skipped here, as in Audio_Tick, so a late gain change
    // is not written to a source that is about to stop.
    if (v->m_active && v->m_stopCountdown == 0 && Audio_VoiceHasSource(v))
        alSourcef(Audio_VoiceSource(v), AL_GAIN, Audio_VoiceGainProduct(v));
}

void Audio_PushAssetGain(int asset)
{
    for (int i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->m_assetIndex == asset) Audio_PushVoiceGain(g_Audio.voices[i]);
}

void Audio_SetVoiceGain(CAudioVoice* v, float gain, int milliseconds)
{
    if (milliseconds > 0)
    {
        int ticks = Audio_FadeTicks(milliseconds);
        v->m_fadeStep = (gain - v->m_gain) / (float)ticks;
        v->m_fadeFrames = ticks;
        return;
    }
    // The gain can equal the asked value in the middle of a fade, so a running fade must still be
    // cancelled below.
    if (v->m_gain == gain && v->m_fadeFrames == 0) return;
    v->m_gain = gain;
    v->m_fadeFrames = 0;
    v->m_fadeStep = 0.0f;
    Audio_PushVoiceGain(v);
}

void Audio_SetGain(int handle, double gain, int milliseconds)
{
    if (!EngineOn()) return;
    float g = (float)gain;
    // Handles from kAudioFirstPlayId up name one playing voice; smaller ones name an asset, whose
    // gain counts in every voice that plays it.
    if (handle >= kAudioFirstPlayId)
    {
        if (CAudioVoice* v = Audio_FindVoice(handle)) Audio_SetVoiceGain(v, g, milliseconds);
        return;
    }
    CAudioAsset* a = Audio_GetAsset(handle);
    if (a == nullptr) return;
    if (milliseconds > 0)
    {
        int ticks = Audio_FadeTicks(milliseconds);
        a->m_fadeStep = (g - Audio_AssetGain(a)) / (float)ticks;
        a->m_fadeFrames = ticks;
        return;
    }
    if (Audio_AssetGain(a) == g && a->m_fadeFrames == 0) return;
    Audio_SetAssetGainValue(a, g);
    a->m_fadeFrames = 0;
    a->m_fadeStep = 0.0f;
    // Only the immediate change is pushed; a faded asset gain reaches the sources through the
    // voice loop of Audio_Tick.
    Audio_PushAssetGain(handle);
}

void Audio_SetPitch(int handle, float pitch)
{
    if (!EngineOn()) return;
    // Written so that NaN takes the lower bound.
    if (!(pitch >= 0.0039f)) pitch = 0.0039f;
    if (pitch > 256.0f) pitch = 256.0f;
    if (handle >= kAudioFirstPlayId)
    {
        CAudioVoice* v = Audio_FindVoice(handle);
        if (v == nullptr) return;
        v->m_pitch = pitch;
        if (Audio_VoiceHasSource(v)) alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch);
        return;
    }
    if (CAudioAsset* a = Audio_GetAsset(handle)) a->m_pitch = pitch;
}

double Audio_GetLength(int handle)
{
    if (!EngineOn()) return -1.0;
    CAudioAsset* a = nullptr;
    if (handle >= kAudioFirstPlayId)
    {
        if (CAudioVoice* v = Audio_FindVoice(handle)) a = Audio_GetAsset(v->m_assetIndex);
    }
    else
        a = Audio_GetAsset(handle);
    if (a == nullptr) return -1.0;
    // A negative duration means not measured yet; a known one is kept in the asset.
    if (a->m_duration >= 0.0f) return a->m_duration;
    if (a->Streams())
    {
        g_OggAudio.MeasureAsset(a);
        return a->m_duration;
    }
    if (a->m_buffer == (uint32_t)-1) return a->m_duration;
    // Drops an error left by earlier calls, so the check below speaks only for these queries.
    alGetError();
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(a->m_buffer, AL_SIZE, &size);
    alGetBufferi(a->m_buffer, AL_BITS, &bits);
    alGetBufferi(a->m_buffer, AL_CHANNELS, &channels);
    alGetBufferi(a->m_buffer, AL_FREQUENCY, &frequency);
    if (alGetError() != AL_NO_ERROR) return -1.0;
    // A buffer OpenAL describes with zeros has no length to measure.
    if (channels <= 0 || bits < 8 || frequency <= 0) return -1.0;
    // 176400 bytes of 16-bit stereo give 176400 / 2 / 2 = 44100 samples per channel, one second at
    // 44100 Hz.
    uint32_t samples = (uint32_t)size / (uint32_t)channels / ((uint32_t)bits / 8);
    a->m_duration = (float)samples / (float)frequency;
    return a->m_duration;
}

void Audio_Tick()
{
    if (!EngineOn()) return;
    Audio_ApplyListener();
    Audio_CheckALError("Audio_Tick Start");
    g_OggAudio.Update(g_Audio.voices, g_Audio.voiceCount);

    // Assets fade before the voices, so the products computed below already hold this tick's asset
    // gains.
    for (int i = 0; i < g_Audio.assetCount; ++i)
    {
        CAudioAsset* a = g_Audio.assets[i];
        if (a == nullptr || a->m_fadeFrames <= 0) continue;
        Audio_SetAssetGainValue(a, Clamp01(Audio_AssetGain(a) + a->m_fadeStep));
        --a->m_fadeFrames;
    }

    for (int i = 0; i < g_Audio.voiceCount; ++i)
    {
        CAudioVoice* v = g_Audio.voices[i];
        if (!v->m_active) continue;
        if (v->m_stopCountdown != 0)
        {
            // A countdown standing at 1 becomes 2 on the first tick and 3 on the second, which
            // stops the voice.
            if (++v->m_stopCountdown > 2) Audio_StopVoice(v, true);
            continue;
        }
        if (v->m_fadeFrames > 0)
        {
            v->m_gain = Clamp01(v->m_gain + v->m_fadeStep);
            --v->m_fadeFrames;
        }
        // Written on every tick, fading or not, because the asset and emitter gains may have
        // changed as well.
        if (Audio_VoiceHasSource(v)) alSourcef(Audio_VoiceSource(v), AL_GAIN, Audio_VoiceGainProduct(v));
    }

    Audio_EmittersTick();
    Audio_CheckALError("Audio_Tick End");
}
