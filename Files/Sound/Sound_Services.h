// What the runner core uses of the audio engine and the legacy sound system.
#pragma once
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Functions.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include <cstdint>

void Sound_InitTable();
void Sound_PreInit();
void Sound_CreateHardware();
bool Sound_PrepareAll();
void Audio_PrepareAll();
