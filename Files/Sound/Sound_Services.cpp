#include "Sound/Sound_Services.h"

void Sound_InitTable() {}
void Sound_PreInit() {}
void Sound_CreateHardware() {}
bool Sound_PrepareAll() { return true; }
void Audio_PrepareAll() {}
void InitSoundFunctions() {}
void SoundTick() {}
namespace SoundHardware
{
void Quit() {}
} // namespace SoundHardware
void Sound_FreeAll() {}
int Sound_Find(const char*) { return -1; }
int Audio_FindByName(const char*) { return -1; }
