// What the runner core uses of the audio engine and the legacy sound system.
// Until audio exists there is none: every preparation succeeds silently.
#pragma once
#include <cstdint>

void Sound_InitTable();
void Sound_PreInit();
void Sound_CreateHardware();
bool Sound_PrepareAll();
void Audio_PrepareAll();
void InitSoundFunctions();
void SoundTick();
namespace SoundHardware
{
void Quit();
}
void Sound_FreeAll();
int Sound_Find(const char* name);
int Audio_FindByName(const char* name);
