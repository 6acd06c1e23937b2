#include "Sound/Sound_Services.h"

void Sound_InitTable()
{
    Sound_Clear();
}
void Sound_PreInit() {}
void Sound_CreateHardware()
{
    Sound_StartHardware();
}
bool Sound_PrepareAll()
{
    return Sound_PreloadAll();
}
void Audio_PrepareAll()
{
    Audio_PrepareAssets();
}
