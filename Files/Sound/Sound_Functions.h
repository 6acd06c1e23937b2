// Registration of the sound domain's script functions.
#pragma once
#include "Code/Code_Value.h"

void InitSoundFunctions();
