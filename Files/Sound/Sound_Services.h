// What the runner core uses of the audio engine and the legacy sound system.
// The legacy sound resources are not built yet: their table stays empty and
// their preparation succeeds silently.
#pragma once
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Functions.h"
#include "Sound/Sound_Hardware.h"
#include <cstdint>

void Sound_InitTable();
void Sound_PreInit();
void Sound_CreateHardware();
bool Sound_PrepareAll();
void Audio_PrepareAll();
void Sound_FreeAll();
int Sound_Find(const char* name);
