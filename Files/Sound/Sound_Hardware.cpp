/*
 * Plays sampled sounds through OpenAL and one music track at a time through text commands to the
 * media player. Sound_StartHardware opens the device, empties the slot table and passes the back
 * end to the audio engine. After that, Load turns a sound image into a buffer with four sources,
 * and the sample is kept in a slot for Play, Stop and fading. SetVolume only plans a fade; Tick
 * carries it out step by step. All music state sits in one shared record, g_Music. When no device
 * opens, g_AudioDisabled is set and the SoundHardware playing methods return early.
 */
#include "Sound/Sound_Hardware.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Image.h"
#include "Room/Room_Class.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Host/Media/Media.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <cstdio>
#include <cstring>
#include <strings.h>

SoundHardware* g_SoundHardware = nullptr;
SoundSlot* g_SoundSlots = nullptr;
int g_SoundSlotCount = 0;

namespace
{
// There is a single record because only one track is open at a time. Assigning MusicState{} puts
// everything back to "nothing open".
struct MusicState
{
    char name[1024] = {};
    // Outlives the track: stopping music leaves it alone, and the next track is opened at this
    // volume.
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int fadeFrames = 0;
    // 0 means that no track is open. Music_OpenAndPlay raises it and Music_Stop sets it back to 0,
    // so after a stop the next track is MediaFile1 again.
    int alias = 0;
    bool initialised = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
MusicState g_Music;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Sends a command without a reply; on an error prints the message with the
// error text (and the path when one is given).
bool Send(const char* command, const char* message, const char* path = nullptr)
{
    uint32_t e = host::MediaSendString(command, nullptr, 0);
    if (e == host::MEDIA_OK) return true;
    char text[1024];
    host::MediaGetErrorString(e, text, sizeof text);
    if (path)
        DebugConsole->Output(message, path, text);
    else
        DebugConsole->Output(message, text);
    return false;
}

// The mode reply of the current alias ("" on an error, which is printed).
void MusicMode(char* reply, int size)
{
    char command[64];
    std::snprintf(command, sizeof command, "status MediaFile%d mode", g_Music.alias);
    uint32_t e = host::MediaSendString(command, reply, size);
    if (e != host::MEDIA_OK)
    {
        char text[1024];
        host::MediaGetErrorString(e, text, sizeof text);
        DebugConsole->Output("error getting mp3 status - %s\n", text);
    }
}

// Fade length in ticks at the current room speed (30 without a room).
int FadeTicks(int milliseconds)
{
    // Works in whole milliseconds per tick: at speed 30 a tick is 1000 / 30 = 33 ms, so 500 ms
    // gives 15 ticks. Speeds above 1000 would give 0 ms and are raised to 1. The result is at
    // least 1, which SetVolume needs because it divides by it.
    int speed = Run_Room ? Run_Room->m_speed : 30;
    int m = speed != 0 ? 1000 / speed : 0;
    if (m <= 0) m = 1;
    int ticks = milliseconds / m;
    return ticks < 1 ? 1 : ticks;
}

// The sources go first, because OpenAL refuses to delete a buffer that is still attached to a
// source. Null is accepted, since music slots and failed loads have no sample.
void FreeSample(SoundSample* s)
{
    if (s == nullptr) return;
    alDeleteSources(4, s->sources);
    alDeleteBuffers(1, &s->buffer);
    delete s;
}
} // namespace

void SoundHardware_CheckError()
{
    // Reading an error also clears it, so each call reports what has gone wrong since the last
    // read, not necessarily in the call just before it.
    ALenum e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", (unsigned)e, (int)e);
    ALenum u = alutGetError();
    if (u != ALUT_ERROR_NO_ERROR) DebugConsole->Output("ALUT Error : %s\n", alutGetErrorString(u));
}

// ---------------------------------------------------------------------------
// Slots

int SoundSlot_Alloc(int kind)
{
    // Takes the first free record, or grows the table by one. Growing may move the table, so keep
    // slot numbers rather than pointers to records.
    int i = 0;
    while (i < g_SoundSlotCount && g_SoundSlots[i].inUse)
        ++i;
    if (i == g_SoundSlotCount)
    {
        MemoryManager::SetLengthT(g_SoundSlots, sizeof(SoundSlot) * (size_t)(g_SoundSlotCount + 1), __FILE__,
                                  __LINE__);
        ++g_SoundSlotCount;
    }
    // All three fields are written here, so the new record does not depend on what the added
    // memory held.
    g_SoundSlots[i].inUse = true;
    // Kind 3 is stored as 1, so later code has a single value to test for music played from a
    // file.
    g_SoundSlots[i].kind = kind == 3 ? 1 : kind;
    g_SoundSlots[i].sample = nullptr;
    return i;
}

// Deletes OpenAL objects, so it has to run while their context is still current. Slot numbers
// handed out earlier mean nothing afterwards; Sound_PreloadAll resets those held by the sounds.
void SoundSlot_Clear()
{
    for (int i = 0; i < g_SoundSlotCount; ++i)
        FreeSample(g_SoundSlots[i].sample);
    ZK_FREE(g_SoundSlots);
    g_SoundSlots = nullptr;
    g_SoundSlotCount = 0;
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

void SoundHardware::Init()
{
    if (g_AudioDisabled) return;
    g_Music.name[0] = 0;
    g_Music.device = alcOpenDevice(nullptr);
    if (g_Music.device) g_Music.context = alcCreateContext(g_Music.device, nullptr);
    if (g_Music.context == nullptr || !alcMakeContextCurrent(g_Music.context))
    {
        // A machine without a sound device: said once, and the run goes on as
        // with -noaudio, so no later call reaches OpenAL without a context.
        DebugConsole->Output("AL Error : could not open the audio device, the game runs without sound\n");
        // The context goes before its device, as a device cannot be closed while it still has
        // contexts.
        if (g_Music.context) alcDestroyContext(g_Music.context);
        if (g_Music.device) alcCloseDevice(g_Music.device);
        g_Music = MusicState{};
        g_AudioDisabled = true;
        return;
    }
    // Set only once a context is current; Quit uses it to tell whether there is anything in OpenAL
    // to take down.
    g_Music.initialised = true;
    // ALUT is told not to make a context of its own, because the one made above is already
    // current.
    alutInitWithoutContext(nullptr, nullptr);
    SoundHardware_CheckError();
}

void SoundHardware::Quit()
{
    // Without an open device only the audio engine's tables and the back end object are left to
    // release.
    if (g_AudioDisabled || !g_Music.initialised)
    {
        Audio_Shutdown(); // the tables the game file filled
        delete g_SoundHardware;
        g_SoundHardware = nullptr;
        return;
    }
    // The order matters: ALUT and the samples need the current context, and Music_Stop must send
    // its commands before the media player is closed. Only then is the context released,
    // destroyed, and the device closed.
    Audio_Shutdown();
    alutExit();
    Music_Stop();
    host::MediaCloseAll();
    SoundSlot_Clear();
    alcMakeContextCurrent(nullptr);
    if (g_Music.context) alcDestroyContext(g_Music.context);
    if (g_Music.device) alcCloseDevice(g_Music.device);
    g_Music = MusicState{};
    delete g_SoundHardware;
    g_SoundHardware = nullptr;
}

void Sound_StartHardware()
{
    // Init comes before Audio_Init because it may set g_AudioDisabled. Audio_Init is called either
    // way, and Quit calls Audio_Shutdown in both of its branches to match.
    delete g_SoundHardware;
    g_SoundHardware = new SoundHardware;
    g_SoundHardware->Init();
    SoundSlot_Clear();
    Audio_Init(g_SoundHardware);
}

void SoundTick()
{
    if (g_AudioDisabled) return;
    // The profiler's engine scope "SoundTick".
    bool profiled = Profiler_Recording;
    // The scope is closed only if it was opened here and recording is still on, so a recording
    // that starts or stops during the tick leaves no unmatched Profiler_End.
    if (profiled) Profiler_Begin(6, 17);
    if (g_SoundHardware) g_SoundHardware->Tick();
    Audio_Tick();
    if (profiled && Profiler_Recording) Profiler_End();
}

// ---------------------------------------------------------------------------
// Samples

SoundSample* SoundHardware::Load(const void* bytes, uint32_t size)
{
    if (g_AudioDisabled) return nullptr;
    // Clears old errors, so that a failure from an earlier call is not blamed on this image.
    alGetError();
    alutGetError();
    int u = ALUT_ERROR_NO_ERROR;
    ALuint buffer = Sound_BufferFromImage(static_cast<const uint8_t*>(bytes), size, &u);
    if (u != ALUT_ERROR_NO_ERROR || buffer == AL_NONE)
    {
        DebugConsole->Output("ALUT error on load %08x(%d) : %s\n", (unsigned)u, (int)u,
                             alutGetErrorString(u));
        return nullptr;
    }
    ALenum e = alGetError();
    if (e != AL_NO_ERROR)
    {
        DebugConsole->Output("AL error on load %08x(%d)\n", (unsigned)e, (int)e);
        return nullptr;
    }
    SoundSample* s = new SoundSample;
    s->buffer = buffer;
    // The four sources share one buffer: the sample data exists once, while each source has its
    // own playing position. The caller owns the result; the slot loaders store it in a slot, where
    // SoundSlot_Clear frees it.
    alGenSources(4, s->sources);
    SoundHardware_CheckError();
    for (ALuint src : s->sources)
    {
        alSourcei(src, AL_BUFFER, (ALint)buffer);
        SoundHardware_CheckError();
    }
    return s;
}

// Uses the four sources in turn: 0, 1, 2, 3, then 0 again. A fifth overlapping play therefore
// restarts the source used first. The gain is worked out here, for example 0.5 * 0.8 = 0.4, so a
// volume changed while the sample was silent takes effect now.
void SoundHardware::Play(SoundSample* s, bool loop)
{
    if (g_AudioDisabled || s == nullptr) return;
    ALuint src = s->sources[s->nextSource];
    s->nextSource = (s->nextSource + 1) & 3;
    alSourcef(src, AL_GAIN, s->volume * m_masterVolume);
    alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(src);
}

// Stops all four sources, and so every overlapping play of the sample, not just the latest.
void SoundHardware::Stop(SoundSample* s)
{
    if (g_AudioDisabled || s == nullptr) return;
    for (ALuint src : s->sources)
        alSourceStop(src);
}

bool SoundHardware::Playing(SoundSample* s)
{
    if (g_AudioDisabled || s == nullptr) return false;
    for (ALuint src : s->sources)
        if (Audio_SourceState(src) == AL_PLAYING) return true;
    return false;
}

// Only stores the value. A sample already sounding keeps its gain until it is played again or a
// fade step reaches it, and music does not use this volume at all.
void SoundHardware::SetMasterVolume(float volume)
{
    if (g_AudioDisabled) return;
    m_masterVolume = volume;
}

// Turns the change into equal steps from the present volume: going from 1.0 to 0.25 in 15 ticks
// gives a step of -0.05. A new call replaces a fade that is still running. Returns the number of
// ticks.
int SoundHardware::SetVolume(SoundSample* s, float volume, int milliseconds)
{
    if (g_AudioDisabled || s == nullptr) return 0;
    int ticks = FadeTicks(milliseconds);
    // The marker is not a real address, so this test must come before any access through the
    // pointer. No other method here accepts the marker.
    if (s == SOUND_MUSIC_MARKER)
    {
        g_Music.fadeStep = (volume - g_Music.volume) / (float)ticks;
        g_Music.fadeFrames = ticks;
    }
    else
    {
        s->fadeStep = (volume - s->volume) / (float)ticks;
        s->fadeFrames = ticks;
    }
    return ticks;
}

void SoundHardware::Tick()
{
    if (g_AudioDisabled) return;
    Audio_CheckALError("SoundHardware::Tick");
    for (int i = 0; i < g_SoundSlotCount; ++i)
    {
        SoundSample* s = g_SoundSlots[i].sample;
        if (!g_SoundSlots[i].inUse || s == nullptr || s->fadeFrames <= 0) continue;
        s->volume = Clamp01(s->volume + s->fadeStep);
        --s->fadeFrames;
        // Silent sources are skipped, since Play sets their gain from the faded volume when they
        // are next used.
        for (ALuint src : s->sources)
            if (Audio_SourceState(src) == AL_PLAYING) alSourcef(src, AL_GAIN, s->volume * m_masterVolume);
    }
    if (g_Music.fadeFrames > 0)
    {
        // The fade counts down even when no track is open. Music_SetVolume then does nothing, but
        // the volume reached is kept for the next track.
        --g_Music.fadeFrames;
        g_Music.volume += g_Music.fadeStep; // not clamped: MCI takes volumes above 1000
        Music_SetVolume(g_Music.volume);
    }
}

// ---------------------------------------------------------------------------
// Music

void SoundHardware::PlayMP3(const char* fileName, bool loop)
{
    if (g_AudioDisabled || fileName == nullptr) return;
    // The old track has to be closed first: only one alias number is kept, so opening over it
    // would lose the means to close it.
    if (g_Music.name[0] != 0) StopMusic();
    std::snprintf(g_Music.name, sizeof g_Music.name, "%s", fileName);
    Music_OpenAndPlay(g_Music.name, loop);
}

void SoundHardware::PlayMIDI(const char* fileName, bool loop)
{
    if (g_AudioDisabled || fileName == nullptr) return;
    if (g_Music.name[0] != 0) StopMusic();
    std::snprintf(g_Music.name, sizeof g_Music.name, "%s", fileName);
    // The music of a MIDI name is the mp3 file of the same stem.
    size_t n = std::strlen(g_Music.name);
    // Replaces the last three characters in place, so the length stays the same: "theme.mid"
    // becomes "theme.mp3". MusicNameOf must make the same change, or the sound would not be
    // recognised as the current music.
    if (n >= 3) std::memcpy(g_Music.name + n - 3, "mp3", 3);
    Music_OpenAndPlay(g_Music.name, loop);
}

void SoundHardware::StopMusic()
{
    if (g_AudioDisabled) return;
    // With the name empty, no sound counts as the current music any more.
    g_Music.name[0] = 0;
    Music_Stop();
}

// Paused music counts as not playing here, unlike in Music_IsActive.
bool SoundHardware::PlayingMP3()
{
    if (g_AudioDisabled) return false;
    char reply[1024];
    MusicMode(reply, sizeof reply);
    return strcasecmp(reply, "playing") == 0;
}

void Music_OpenAndPlay(const char* fileName, bool loop)
{
    // A name that starts with a slash or backslash is used as it stands; any other is put behind
    // the game's root folder.
    char path[2048];
    if (fileName[0] == '\\' || fileName[0] == '/')
        std::snprintf(path, sizeof path, "%s", fileName);
    else
        std::snprintf(path, sizeof path, "%s%s", File_GameRoot ? File_GameRoot() ? File_GameRoot() : "" : "",
                      fileName);
    ++g_Music.alias;
    char command[2200];
    std::snprintf(command, sizeof command, "open \"%s\" type mpegvideo alias MediaFile%d", path,
                  g_Music.alias);
    // A failed command is printed and the following ones are still sent, so one bad file can give
    // several messages.
    Send(command, "error opening mp3 file %s - %s\n", path);
    std::snprintf(command, sizeof command, "set MediaFile%d time format milliseconds", g_Music.alias);
    Send(command, "error opening set file time format for %s - %s\n", path);
    std::snprintf(command, sizeof command, "set MediaFile%d seek exactly on", g_Music.alias);
    Send(command, "error opening set file seek exactly for %s - %s\n", path);
    std::snprintf(command, sizeof command, loop ? "play MediaFile%d repeat" : "play MediaFile%d",
                  g_Music.alias);
    Send(command, "error playing file for %s - %s\n", path);
    // The kept volume must be sent again, because it was applied to the previous alias and not to
    // this one.
    Music_SetVolume(g_Music.volume);
}

bool Music_IsActive()
{
    char reply[1024];
    MusicMode(reply, sizeof reply);
    return strcasecmp(reply, "playing") == 0 || strcasecmp(reply, "paused") == 0;
}

// Music that is playing or paused is rewound and stopped; any open alias is
// closed, music that ended by itself included: left open, its alias would be
// taken again once the numbering starts over, and the old track played in
// place of the new one.
void Music_Stop()
{
    // Closes the track but leaves its name and volume alone; StopMusic is what clears the name.
    if (g_Music.alias == 0) return;
    char mode[1024];
    MusicMode(mode, sizeof mode);
    char command[64];
    if (strcasecmp(mode, "playing") == 0 || strcasecmp(mode, "paused") == 0)
    {
        std::snprintf(command, sizeof command, "seek MediaFile%d to start", g_Music.alias);
        Send(command, "error stopping mp3 file seeking - %s\n");
        std::snprintf(command, sizeof command, "stop MediaFile%d", g_Music.alias);
        Send(command, "error stopping mp3 - %s\n");
    }
    // An empty mode: the alias never opened (its open failed and was reported).
    if (mode[0] != 0)
    {
        std::snprintf(command, sizeof command, "close MediaFile%d", g_Music.alias);
        Send(command, "error closing mp3 - %s\n");
    }
    g_Music.alias = 0;
}

// Scales to thousandths and drops the rest: 0.5 is sent as 500. The value is not stored, so the
// next track starts from g_Music.volume whatever was passed here.
void Music_SetVolume(float volume)
{
    if (g_Music.alias == 0) return;
    int v = (int)(volume * 1000.0f);
    char command[96];
    std::snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", g_Music.alias, v);
    uint32_t e = host::MediaSendString(command, nullptr, 0);
    if (e != host::MEDIA_OK)
    {
        char text[1024];
        host::MediaGetErrorString(e, text, sizeof text);
        DebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", (double)volume, v, text);
    }
}

// Points into the live record, so the text changes with the next play or stop; copy it to keep it.
const char* Music_CurrentName()
{
    return g_Music.name;
}
int Music_AliasNumber()
{
    return g_Music.alias;
}
