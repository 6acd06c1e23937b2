// Registration of the sound domain's script functions, and the argument check
// that audio_play_sound and the Steam functions share.
#pragma once
#include "Code/Code_Value.h"

void InitSoundFunctions();
// True when argc equals expected and every argument's kind equals the next
// kind given (0 real, 1 string); else reports "Illegal argument count" or
// "Illegal argument type" as a run-time error and gives false.
bool check_script_args(int argc, const SValue* args, int expected, ...);
