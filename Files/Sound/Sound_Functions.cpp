// The script functions of the sound domain. Handles, indices and milliseconds
// are taken as the nearest integer (ties to even); gains as reals.
#include "Sound/Sound_Functions.h"
#include "Sound/Audio_Main.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"

#include <cmath>
#include <cstdarg>

namespace
{
// The nearest integer of a number argument; out of the 32-bit range gives -1.
int ArgNearest(SValue* args, int index)
{
    double d = Arg_GetReal(args, index);
    if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
    return (int)std::nearbyint(d);
}

void SetReal(SValue* result, double d)
{
    Value_SetReal(result, d);
}

void F_AudioPlaySound(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!check_script_args(argc, args, 3, VALUE_REAL, VALUE_REAL, VALUE_REAL))
    {
        SetReal(result, -1);
        return;
    }
    SetReal(result, Audio_PlaySimple(ArgNearest(args, 0), ArgNearest(args, 1), ArgNearest(args, 2)));
}

void F_AudioStopSound(SValue*, CInstance*, CInstance*, int, SValue* args)
{
    Audio_StopSound(ArgNearest(args, 0));
}

void F_AudioIsPlaying(SValue* result, CInstance*, CInstance*, int, SValue* args)
{
    SetReal(result, Audio_IsPlaying(ArgNearest(args, 0)) ? 1 : 0);
}

void F_AudioSoundGain(SValue*, CInstance*, CInstance*, int, SValue* args)
{
    Audio_SetGain(ArgNearest(args, 0), Arg_GetReal(args, 1), ArgNearest(args, 2));
}
} // namespace

bool check_script_args(int argc, const SValue* args, int expected, ...)
{
    if (argc != expected)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return false;
    }
    va_list kinds;
    va_start(kinds, expected);
    bool ok = true;
    for (int i = 0; i < expected && ok; ++i)
        ok = (args[i].kind & VALUE_KIND_MASK) == (uint32_t)va_arg(kinds, int);
    va_end(kinds);
    if (!ok) Error_ShowRuntime("Illegal argument type", false);
    return ok;
}

void InitSoundFunctions()
{
    // In the order of the whole sound group; the rest of the group joins this list.
    Function_Add("audio_play_sound", F_AudioPlaySound, 3);
    Function_Add("audio_stop_sound", F_AudioStopSound, 1);
    Function_Add("audio_is_playing", F_AudioIsPlaying, 1);
    Function_Add("audio_sound_gain", F_AudioSoundGain, 3);
}
