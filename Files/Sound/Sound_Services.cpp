#include "Sound/Sound_Services.h"

void Sound_InitTable() {}
void Sound_PreInit() {}
void Sound_CreateHardware()
{
    Sound_StartHardware();
}
bool Sound_PrepareAll()
{
    return true;
}
void Audio_PrepareAll()
{
    Audio_PrepareAssets();
}
void Sound_FreeAll() {}
int Sound_Find(const char*)
{
    return -1;
}
