#include "Run/Run_Score.h"

void HighScore_Init() {}
void HighScore_LoadFile() {}
void HighScore_SaveIfChanged() {}
