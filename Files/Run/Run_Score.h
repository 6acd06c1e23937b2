// The high-score table's start-up, loading and saving.
#pragma once

void HighScore_Init();
void HighScore_LoadFile();
void HighScore_SaveIfChanged();
