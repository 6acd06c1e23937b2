// The script functions of the sound domain: the legacy sound functions, the
// CD functions, MCI_command and the audio engine functions. Handles, indices,
// counts, flags and milliseconds are taken as the nearest integer (ties to
// even); gains, positions, distances and pitches as reals.
#include "Sound/Sound_Functions.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_CD.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Host/Media/Media.h"
#include "Platform/Platform_Console.h"

#include <cmath>
#include <cstring>

namespace
{
void SetReal(SValue* result, double d)
{
    Value_SetReal(result, d);
}

// The legacy functions do nothing while the audio engine owns the sounds or
// audio is off.
bool Gated()
{
    // The audio engine's own functions in Audio_Tick.cpp test for the opposite setting of
    // g_NewAudioEngine, so at most one of the two sides acts on a call. With audio disabled
    // neither does.
    return g_NewAudioEngine || g_AudioDisabled;
}

// The legacy sound named by the first argument; reports "Sound does not
// exist." when there is none.
CSound* RequireSound(int argc, SValue* args)
{
    CSound* s = Sound_Get(Arg_GetIndex(argc, args, 0));
    if (s == nullptr) Error_ShowRuntime("Sound does not exist.", false);
    return s;
}

// --- Legacy sounds

void PlayLegacy(int argc, SValue* args, bool loop)
{
    // The gate comes before the lookup, so a bad index raises no error while the legacy sounds are
    // switched off.
    if (Gated()) return;
    CSound* s = RequireSound(argc, args);
    if (s == nullptr) return;
    // The slot is fetched once and used for both calls, so the volume goes to the same slot that
    // was started.
    int slot = s->GetSlot();
    Sound_Play(s->m_fileName, slot, loop);
    // Applies the volume last stored by sound_volume to the new playback. The third argument is a
    // time in milliseconds, as F_SoundFade shows; 1 makes the change practically immediate.
    Sound_SetVolume(slot, s->m_volume, 1);
}

void F_SoundPlay(ZK_ARGS)
{
    (void)result;
    PlayLegacy(argc, args, false);
}

void F_SoundLoop(ZK_ARGS)
{
    (void)result;
    PlayLegacy(argc, args, true);
}

void F_SoundStop(ZK_ARGS)
{
    (void)result;
    if (Gated()) return;
    // Takes the stored slot rather than GetSlot(), which would load a sound only to stop it.
    if (CSound* s = RequireSound(argc, args)) Sound_Stop(s->m_fileName, s->m_slot);
}

void F_SoundStopAll(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    if (!Gated()) Sound_StopAll();
}

void F_SoundIsPlaying(ZK_ARGS)
{
    if (Gated()) return;
    // Looked up directly and not through RequireSound: asking about a sound that does not exist is
    // no error here and leaves the result as it came in.
    CSound* s = Sound_Get(Arg_GetIndex(argc, args, 0));
    if (s == nullptr) return;
    bool playing = Sound_IsPlaying(s->m_fileName, s->GetSlot());
    SetReal(result, playing ? 1 : 0);
}

void F_SoundVolume(ZK_ARGS)
{
    (void)result;
    if (Gated()) return;
    CSound* s = RequireSound(argc, args);
    if (s == nullptr) return;
    // Kept in the sound as well as sent to the slot, because PlayLegacy sets the volume from this
    // field at each start.
    s->m_volume = Arg_GetReal(argc, args, 1);
    Sound_SetVolume(s->m_slot, s->m_volume, 1);
}

void F_SoundFade(ZK_ARGS)
{
    (void)result;
    if (Gated()) return;
    CSound* s = RequireSound(argc, args);
    if (s == nullptr) return;
    const double volume = Arg_GetReal(argc, args, 1);
    const int millis = Arg_GetIndex(argc, args, 2);
    // The target volume goes only to the slot and m_volume stays as it was, so the next sound_play
    // starts at the stored volume again and not at the faded one.
    Sound_SetVolume(s->m_slot, volume, millis);
}

// sound_pan, the effects and the 3D settings have no counterpart here: they
// only make sure the sound is loaded.
void F_SoundRestoreOnly(ZK_ARGS)
{
    (void)result;
    if (Gated()) return;
    if (CSound* s = RequireSound(argc, args)) s->GetSlot();
}

void F_Sound3DRestoreOnly(ZK_ARGS)
{
    (void)result;
    // There is no gate here, unlike in F_SoundRestoreOnly: the lookup, its error and the loading
    // happen even while the audio engine is on or audio is off.
    if (CSound* s = RequireSound(argc, args)) s->GetSlot();
}

// Keeps the script name callable although nothing is done; the result is left as it came in.
void F_SoundNoEffect(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
}

void F_SoundGlobalVolume(ZK_ARGS)
{
    (void)result;
    // The master volume belongs to the hardware object, so without one the call does nothing.
    if (!Gated() && g_SoundHardware) g_SoundHardware->SetMasterVolume((float)Arg_GetReal(argc, args, 0));
}

// --- CD

template <int (*Op)()> void F_CDQuery(ZK_ARGS)
{
    (void)argc, (void)args;
    // The operation is a template argument, so each CD query gets a plain function of the type
    // that Function_Add takes. The int it returns becomes a real.
    SetReal(result, Op());
}

// The counterpart of F_CDQuery for operations that return nothing; the result is not written.
template <void (*Op)()> void F_CDControl(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    Op();
}

void F_CDInit(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    // CD_Init returns an int, so it does not fit the void operation F_CDControl expects, and its
    // answer is not handed to the script.
    CD_Init();
}

void F_CDTrackLength(ZK_ARGS)
{
    SetReal(result, CD_TrackLength(Arg_GetIndex(argc, args, 0)));
}

void F_CDPlay(ZK_ARGS)
{
    (void)result;
    // Arguments are read in statements of their own here and below, which fixes their order.
    // Written inside the call, C++ would leave open which one is read first.
    const int first = Arg_GetIndex(argc, args, 0);
    const int last = Arg_GetIndex(argc, args, 1);
    CD_Play(first, last);
}

void F_CDSetPosition(ZK_ARGS)
{
    (void)result;
    CD_SetPosition(Arg_GetIndex(argc, args, 0));
}

void F_CDSetTrackPosition(ZK_ARGS)
{
    (void)result;
    CD_SetTrackPosition(Arg_GetIndex(argc, args, 0));
}

// The reply of the command as a string; empty when it gives none or fails.
// An argument that is not a string sends nothing.
void F_MCICommand(ZK_ARGS)
{
    char reply[256];
    // Cleared beforehand, so the script gets an empty string when no command is sent.
    std::memset(reply, 0, sizeof reply);
    if (argc >= 1 && Arg_Text(argc, args, 0) != nullptr)
    {
        // The command goes straight to the host and not through CD_SendHook, so a drive put into
        // the hook does not see it and the reply kept by the CD functions stays untouched.
        if (host::MediaSendString(Arg_Text(argc, args, 0), reply, sizeof reply) != host::MEDIA_OK)
            reply[0] = 0;
    }
    Value_SetString(result, reply);
}

// --- The audio engine

void F_AudioListenerPosition(ZK_ARGS)
{
    (void)result;
    const double x = Arg_GetReal(argc, args, 0);
    const double y = Arg_GetReal(argc, args, 1);
    const double z = Arg_GetReal(argc, args, 2);
    Audio_ListenerSetPosition(x, y, z);
}

void F_AudioListenerVelocity(ZK_ARGS)
{
    (void)result;
    const double x = Arg_GetReal(argc, args, 0);
    const double y = Arg_GetReal(argc, args, 1);
    const double z = Arg_GetReal(argc, args, 2);
    Audio_ListenerSetVelocity(x, y, z);
}

void F_AudioListenerOrientation(ZK_ARGS)
{
    (void)result;
    double v[6];
    // The six reals are passed on in the order the script gave them.
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetReal(argc, args, i);
    Audio_ListenerSetOrientation(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void F_AudioEmitterPosition(ZK_ARGS)
{
    (void)result;
    const int emitter = Arg_GetIndex(argc, args, 0);
    const double x = Arg_GetReal(argc, args, 1);
    const double y = Arg_GetReal(argc, args, 2);
    const double z = Arg_GetReal(argc, args, 3);
    Audio_EmitterSetPosition(emitter, x, y, z);
}

void F_AudioEmitterVelocity(ZK_ARGS)
{
    (void)result;
    const int emitter = Arg_GetIndex(argc, args, 0);
    const double x = Arg_GetReal(argc, args, 1);
    const double y = Arg_GetReal(argc, args, 2);
    const double z = Arg_GetReal(argc, args, 3);
    Audio_EmitterSetVelocity(emitter, x, y, z);
}

void F_AudioSystem(ZK_ARGS)
{
    (void)argc, (void)args;
    // Answers whichever way the setting stands, so a script can use it to choose between the
    // legacy and the audio engine functions.
    SetReal(result, Audio_IsNewAudio());
}

void F_AudioEmitterCreate(ZK_ARGS)
{
    (void)argc, (void)args;
    // The number returned is what the other emitter functions take as their emitter argument.
    SetReal(result, Audio_EmitterCreate());
}

void F_AudioEmitterFree(ZK_ARGS)
{
    (void)result;
    Audio_EmitterFree(Arg_GetIndex(argc, args, 0));
}

void F_AudioPlaySound(ZK_ARGS)
{
    // All three arguments must be reals. Otherwise nothing is played and the script gets -1,
    // before a wrong kind of value could be rounded to a sound index.
    if (!Arg_CheckKinds(argc, args, 3, VALUE_REAL, VALUE_REAL, VALUE_REAL))
    {
        SetReal(result, -1);
        return;
    }
    const int sound = Arg_GetIndex(argc, args, 0);
    const int priority = Arg_GetIndex(argc, args, 1);
    const int loop = Arg_GetIndex(argc, args, 2);
    // Priority comes before loop here, in the script call and in Audio_PlaySimple alike. The other
    // two play functions take loop first, so the order cannot be copied between them.
    SetReal(result, Audio_PlaySimple(sound, priority, loop));
}

void F_AudioPlaySoundOn(ZK_ARGS)
{
    // The emitter comes first and the sound second, the reverse of audio_play_sound_at, which
    // starts with the sound.
    const int emitter = Arg_GetIndex(argc, args, 0);
    const int sound = Arg_GetIndex(argc, args, 1);
    const int loop = Arg_GetIndex(argc, args, 2);
    const int priority = Arg_GetIndex(argc, args, 3);
    SetReal(result, Audio_PlaySound(emitter, sound, loop, priority));
}

void F_AudioPlaySoundAt(ZK_ARGS)
{
    const int sound = Arg_GetIndex(argc, args, 0);
    // One element more than needed: v[0] stays unused so that the index equals the script's
    // argument number, 1 to 6. Arguments 7 and 8 are then loop and priority, which makes the nine
    // given at registration.
    double v[7];
    for (int i = 1; i <= 6; ++i)
        v[i] = Arg_GetReal(argc, args, i);
    const int loop = Arg_GetIndex(argc, args, 7);
    const int priority = Arg_GetIndex(argc, args, 8);
    SetReal(result, Audio_PlayAt(sound, v[1], v[2], v[3], v[4], v[5], v[6], loop, priority));
}

template <void (*Op)(int)> void F_AudioHandle(ZK_ARGS)
{
    (void)result;
    // One body for the operations that take a single handle and return nothing; the operation is
    // fixed at registration.
    Op(Arg_GetIndex(argc, args, 0));
}

template <bool (*Op)(int)> void F_AudioHandleQuery(ZK_ARGS)
{
    // Scripts get the bool as the real 1 or 0.
    SetReal(result, Op(Arg_GetIndex(argc, args, 0)) ? 1 : 0);
}

template <void (*Op)()> void F_AudioAll(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    // Fits only operations without parameters, which is why Audio_StopAll, which takes a flag, has
    // a wrapper of its own.
    Op();
}

void F_AudioMasterGain(ZK_ARGS)
{
    (void)result;
    Audio_SetMasterGain(Arg_GetReal(argc, args, 0));
}

void F_AudioGetType(ZK_ARGS)
{
    SetReal(result, Audio_GetType(Arg_GetIndex(argc, args, 0)));
}

void F_AudioEmitterGain(ZK_ARGS)
{
    (void)result;
    const int emitter = Arg_GetIndex(argc, args, 0);
    const double gain = Arg_GetReal(argc, args, 1);
    Audio_EmitterSetGain(emitter, gain);
}

void F_AudioEmitterPitch(ZK_ARGS)
{
    (void)result;
    const int emitter = Arg_GetIndex(argc, args, 0);
    const double pitch = Arg_GetReal(argc, args, 1);
    Audio_EmitterSetPitch(emitter, pitch);
}

void F_AudioEmitterFalloff(ZK_ARGS)
{
    (void)result;
    // The three reals follow the emitter in the order reference distance, greatest distance,
    // factor, and Audio_EmitterSetFalloff takes them in that same order.
    const int emitter = Arg_GetIndex(argc, args, 0);
    const double reference = Arg_GetReal(argc, args, 1);
    const double most = Arg_GetReal(argc, args, 2);
    const double factor = Arg_GetReal(argc, args, 3);
    Audio_EmitterSetFalloff(emitter, reference, most, factor);
}

void F_AudioStopAll(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    Audio_StopAll(false);
}

void F_AudioSoundGain(ZK_ARGS)
{
    (void)result;
    const int sound = Arg_GetIndex(argc, args, 0);
    const double gain = Arg_GetReal(argc, args, 1);
    const int millis = Arg_GetIndex(argc, args, 2);
    // The first argument may be an asset index or the handle of a playing voice; Audio_SetGain
    // tells them apart by size. A time of 0 or less sets the gain at once, while 1000 ms at room
    // speed 30 fades over 30 ticks.
    Audio_SetGain(sound, gain, millis);
}

void F_AudioSoundPitch(ZK_ARGS)
{
    (void)result;
    const int sound = Arg_GetIndex(argc, args, 0);
    const double pitch = Arg_GetReal(argc, args, 1);
    // Narrowed to float before Audio_SetPitch limits it to 0.0039 to 256, so a pitch of 0 arrives
    // as 0.0039.
    Audio_SetPitch(sound, (float)pitch);
}

void F_AudioSoundLength(ZK_ARGS)
{
    // The length is in seconds, and -1 when the engine is off or the handle leads to no asset.
    SetReal(result, Audio_GetLength(Arg_GetIndex(argc, args, 0)));
}

// The music functions of an earlier engine only say that they are gone.
template <const char* Message> void F_AudioDeprecated(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    // The text is passed as an argument of "%s", so a percent sign in a message would be printed
    // and not taken as a format.
    DebugConsole->Output("%s", Message);
}
// These are named arrays because a string literal cannot be a template argument. Each one makes
// its own instance of F_AudioDeprecated, so they must be declared before the registration below
// uses them.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

void F_AudioChannelNum(ZK_ARGS)
{
    (void)result;
    Audio_SetChannelCount(Arg_GetIndex(argc, args, 0));
}

void F_AudioFalloffSetModel(ZK_ARGS)
{
    (void)result;
    Audio_SetFalloffModel(Arg_GetIndex(argc, args, 0));
}
} // namespace

// Binds each script name to its function. The last number is the argument count, and it has to
// cover the highest index the function reads: F_AudioPlaySoundAt reads up to index 8 and is
// registered with 9. Raise both together when adding an argument.
void InitSoundFunctions()
{
    Function_Add("sound_play", F_SoundPlay, 1);
    Function_Add("sound_loop", F_SoundLoop, 1);
    Function_Add("sound_stop", F_SoundStop, 1);
    Function_Add("sound_stop_all", F_SoundStopAll, 0);
    Function_Add("sound_isplaying", F_SoundIsPlaying, 1);
    Function_Add("sound_volume", F_SoundVolume, 2);
    Function_Add("sound_fade", F_SoundFade, 3);
    // The count covers what a script passes, not what is read: F_SoundRestoreOnly looks only at
    // argument 0, the sound, and ignores the pan value. The effects below work the same way.
    Function_Add("sound_pan", F_SoundRestoreOnly, 2);
    Function_Add("sound_background_tempo", F_SoundNoEffect, 1);
    Function_Add("sound_global_volume", F_SoundGlobalVolume, 1);
    Function_Add("sound_set_search_directory", F_SoundNoEffect, 1);
    Function_Add("sound_effect_set", F_SoundRestoreOnly, 2);
    Function_Add("sound_effect_chorus", F_SoundRestoreOnly, 8);
    Function_Add("sound_effect_compressor", F_SoundRestoreOnly, 7);
    Function_Add("sound_effect_echo", F_SoundRestoreOnly, 6);
    Function_Add("sound_effect_flanger", F_SoundRestoreOnly, 8);
    Function_Add("sound_effect_gargle", F_SoundRestoreOnly, 3);
    Function_Add("sound_effect_equalizer", F_SoundRestoreOnly, 4);
    Function_Add("sound_effect_reverb", F_SoundRestoreOnly, 5);
    Function_Add("sound_3d_set_sound_position", F_SoundRestoreOnly, 4);
    // This and the two below use the variant without the gate, while the position function above
    // is gated.
    Function_Add("sound_3d_set_sound_velocity", F_Sound3DRestoreOnly, 4);
    Function_Add("sound_3d_set_sound_distance", F_Sound3DRestoreOnly, 3);
    Function_Add("sound_3d_set_sound_cone", F_Sound3DRestoreOnly, 7);

    Function_Add("cd_init", F_CDInit, 0);
    // The query is chosen at compile time, so a function that takes parameters or returns no int
    // does not compile here. CD_TrackLength has a wrapper for that reason.
    Function_Add("cd_present", F_CDQuery<CD_Present>, 0);
    Function_Add("cd_number", F_CDQuery<CD_Number>, 0);
    Function_Add("cd_playing", F_CDQuery<CD_Playing>, 0);
    Function_Add("cd_paused", F_CDQuery<CD_Paused>, 0);
    Function_Add("cd_track", F_CDQuery<CD_Track>, 0);
    Function_Add("cd_length", F_CDQuery<CD_Length>, 0);
    Function_Add("cd_track_length", F_CDTrackLength, 1);
    Function_Add("cd_position", F_CDQuery<CD_Position>, 0);
    Function_Add("cd_track_position", F_CDQuery<CD_TrackPosition>, 0);
    Function_Add("cd_play", F_CDPlay, 2);
    Function_Add("cd_stop", F_CDControl<CD_Stop>, 0);
    Function_Add("cd_pause", F_CDControl<CD_Pause>, 0);
    Function_Add("cd_resume", F_CDControl<CD_Resume>, 0);
    Function_Add("cd_set_position", F_CDSetPosition, 1);
    Function_Add("cd_set_track_position", F_CDSetTrackPosition, 1);
    Function_Add("cd_open_door", F_CDControl<CD_OpenDoor>, 0);
    Function_Add("cd_close_door", F_CDControl<CD_CloseDoor>, 0);
    Function_Add("MCI_command", F_MCICommand, 1);

    Function_Add("audio_listener_position", F_AudioListenerPosition, 3);
    Function_Add("audio_listener_velocity", F_AudioListenerVelocity, 3);
    Function_Add("audio_listener_orientation", F_AudioListenerOrientation, 6);
    Function_Add("audio_emitter_position", F_AudioEmitterPosition, 4);
    Function_Add("audio_emitter_velocity", F_AudioEmitterVelocity, 4);
    Function_Add("audio_system", F_AudioSystem, 0);
    Function_Add("audio_emitter_create", F_AudioEmitterCreate, 0);
    Function_Add("audio_emitter_free", F_AudioEmitterFree, 1);
    Function_Add("audio_play_sound", F_AudioPlaySound, 3);
    Function_Add("audio_play_sound_on", F_AudioPlaySoundOn, 4);
    Function_Add("audio_play_sound_at", F_AudioPlaySoundAt, 9);
    Function_Add("audio_falloff_set_model", F_AudioFalloffSetModel, 1);
    // The template accepts only functions of the form void(int); the queries below need bool(int)
    // and go through F_AudioHandleQuery.
    Function_Add("audio_stop_sound", F_AudioHandle<Audio_StopSound>, 1);
    Function_Add("audio_pause_sound", F_AudioHandle<Audio_PauseSound>, 1);
    Function_Add("audio_resume_sound", F_AudioHandle<Audio_ResumeSound>, 1);
    Function_Add("audio_pause_all", F_AudioAll<Audio_PauseAll>, 0);
    Function_Add("audio_resume_all", F_AudioAll<Audio_ResumeAll>, 0);
    Function_Add("audio_is_playing", F_AudioHandleQuery<Audio_IsPlaying>, 1);
    Function_Add("audio_is_paused", F_AudioHandleQuery<Audio_IsPaused>, 1);
    Function_Add("audio_exists", F_AudioHandleQuery<Audio_Exists>, 1);
    Function_Add("audio_master_gain", F_AudioMasterGain, 1);
    // Shares the template with the sound queries, but the number is an emitter here, not a sound.
    Function_Add("audio_emitter_exists", F_AudioHandleQuery<Audio_EmitterExists>, 1);
    Function_Add("audio_get_type", F_AudioGetType, 1);
    Function_Add("audio_emitter_gain", F_AudioEmitterGain, 2);
    Function_Add("audio_emitter_pitch", F_AudioEmitterPitch, 2);
    Function_Add("audio_emitter_falloff", F_AudioEmitterFalloff, 4);
    Function_Add("audio_channel_num", F_AudioChannelNum, 1);
    // Calls to the six music names print their line and do nothing else. Even
    // audio_music_is_playing writes no result.
    Function_Add("audio_play_music", F_AudioDeprecated<kPlayMusic>, 2);
    Function_Add("audio_stop_music", F_AudioDeprecated<kStopMusic>, 0);
    Function_Add("audio_pause_music", F_AudioDeprecated<kPauseMusic>, 0);
    Function_Add("audio_resume_music", F_AudioDeprecated<kResumeMusic>, 0);
    Function_Add("audio_music_is_playing", F_AudioDeprecated<kMusicIsPlaying>, 0);
    Function_Add("audio_music_gain", F_AudioDeprecated<kMusicGain>, 2);
    Function_Add("audio_sound_gain", F_AudioSoundGain, 3);
    Function_Add("audio_sound_pitch", F_AudioSoundPitch, 2);
    Function_Add("audio_stop_all", F_AudioStopAll, 0);
    Function_Add("audio_sound_length", F_AudioSoundLength, 1);
}
