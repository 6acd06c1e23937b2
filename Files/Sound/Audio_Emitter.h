// Positional sound: script-created emitters with their own falloff, gain and
// pitch, the one listener, and the distance model. Values set by scripts are
// stored and pushed to OpenAL by the tick unless stated otherwise.
#pragma once
#include <cstdint>

class CAudioVoice;

class CAudioEmitter
{
  public:
    float m_x = 0, m_y = 0, m_z = 0;
    float m_vx = 0, m_vy = 0, m_vz = 0;
    bool m_active = false;
    float m_falloffReference = 100.0f;
    float m_falloffMaximum = 100000.0f;
    float m_falloffFactor = 1.0f;
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    int32_t m_listenerMask = 1;
    CAudioVoice** m_voices = nullptr; // slots may be empty
    int m_voiceCount = 0;
    int m_voiceCapacity = 0;
};

struct CAudioListener
{
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float lookX = 0, lookY = 0, lookZ = 1;
    float upX = 0, upY = 1, upZ = 0;
    float gain = 1.0f;
};

// The emitter table (grows by 8 slots, never shrinks) and the listener (null
// until Audio_Init creates it).
extern CAudioEmitter** g_AudioEmitters;
extern int g_AudioEmitterCount;
extern CAudioListener* g_AudioListener;

int Audio_EmitterCreate();
void Audio_EmitterFree(int index);
bool Audio_EmitterExists(int index);
CAudioEmitter* Audio_GetEmitter(int index); // active or not; null for a bad index
void Audio_EmitterSetPosition(int index, double x, double y, double z);
void Audio_EmitterSetVelocity(int index, double vx, double vy, double vz);
void Audio_EmitterSetGain(int index, double gain);
void Audio_EmitterSetPitch(int index, double pitch);
void Audio_EmitterSetFalloff(int index, double reference, double maximum, double factor);
void Audio_EmitterAddVoice(CAudioEmitter* emitter, CAudioVoice* voice);
void Audio_EmitterRemoveVoice(CAudioEmitter* emitter, CAudioVoice* voice);
// Empties every emitter's voice slots (the pool is rebuilt or shut down).
void Audio_EmittersClearVoices();
// The tick's last pass: emitter voices follow their emitter or are released.
void Audio_EmittersTick();
// Frees the emitter table and the listener (shut-down).
void Audio_EmittersFree();

void Audio_CreateListener();
void Audio_ListenerDefaults();
void Audio_ListenerSetPosition(double x, double y, double z);
void Audio_ListenerSetVelocity(double vx, double vy, double vz);
void Audio_ListenerSetOrientation(double lx, double ly, double lz, double ux, double uy, double uz);
void Audio_ApplyListener();
void Audio_SetMasterGain(double gain);
void Audio_SetFalloffModel(int model);
