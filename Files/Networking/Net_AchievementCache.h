// The achievement post cache: achievement and score posts queued in memory,
// mirrored to a file of the save area after every change, and handed to the
// platform one at a time by the per-step sender, with a pause after a failure.
#pragma once
#include <cstdint>

// The file's name in the save area (the player id, then "achievementcache.dat").
const char* AchievementCache_FileName();
// Loads the file into an empty cache (a missing file leaves it empty).
// Always false.
bool AchievementCache_Load();
// Appends a post (kind 1 achievement, 2 and 3 scores) and saves; ignored
// once the cache holds more than 2,048 entries.
void AchievementCache_Add(int kind, const char* name, uint32_t value);
void AchievementCache_Post(int kind, const char* name, uint32_t value);
// Writes every entry to the file (an empty file for an empty cache).
void AchievementCache_Save();
// Drops every entry without saving (services start-up).
void AchievementCache_Clear();
// For the platform to report a send: 2 sent, 3 failed.
void AchievementCache_SetState(int state);
// The sender, once per step from the services tick.
void AchievementCache_Tick();

// What tests read of the cache.
int AchievementCache_Count();
// The entry at a position in posting order; false past the end.
bool AchievementCache_EntryAt(int position, int* kind, const char** name, uint32_t* value);
int AchievementCache_State();
int AchievementCache_Backoff();
