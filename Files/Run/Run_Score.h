// The high-score table: the ten best scores of the running game, best first,
// kept in memory for the whole run, loaded from "hiscore.dat" in the save area
// at start-up and written back at shutdown when an add changed it.
//
// File "hiscore.dat" (little-endian): "HISC", s32 length of the whole file,
// then ten entry records: s32 name length n (0: no name), n name bytes padded
// with 0xF0 to a multiple of 4, s32 score (0 for an entry without a name).
//
// Entry numbers run from 1 to 10; any other number reads as the default entry
// and writes nothing.
#pragma once
#include <cstdint>

inline constexpr int HIGHSCORE_ENTRIES = 10;
inline constexpr const char* HIGHSCORE_DEFAULT_NAME = "<nobody>";
inline constexpr const char* HIGHSCORE_FILE_NAME = "hiscore.dat";

// The entry that the last successful HighScore_Add filled (1 to 10), 0 before.
extern int32_t HighScore_LastAdded;
// Set by HighScore_Add; cleared by HighScore_Save and HighScore_Load.
extern bool HighScore_Changed;
// Text typed into the table dialog (owned; null at start).
extern char* HighScore_TypedName;

// Every entry "<nobody>" with score 0 (start-up).
void HighScore_Init();
// Every entry the current empty-place name with score 0, for the script
// functions; the table does not count as changed.
void HighScore_Clear();
// The table's texts, each an owned copy or none (null): the caption ("Top Ten
// Players"), the name of an empty place ("<nobody>") and the closing hint
// ("press <Escape> to close"). A null or empty argument gives none.
void HighScore_SetStrings(const char* caption, const char* emptyName, const char* closeHint);
const char* HighScore_Caption();
const char* HighScore_EmptyName();
const char* HighScore_CloseHint();
// Stores a copy of the name (null reads as "") and the score.
void HighScore_Set(int entry, const char* name, int32_t score);
int32_t HighScore_GetValue(int entry);
// The entry's name, null for an entry without one.
const char* HighScore_GetName(int entry);
void HighScore_GetEntry(int entry, const char** name, int32_t* score);
const char* HighScore_GetEntryName(int entry);
int32_t HighScore_GetEntryValue(int entry);
// Puts the score in before the first entry with a strictly lower score; the
// old tenth entry leaves. Nothing when no entry is lower. A null name gives
// an entry without a name.
void HighScore_Add(const char* name, int32_t score);
// Shows the table: nothing on this platform.
void HighScore_Show(int score);

// Writes the table to the path; silent when the file does not open.
void HighScore_Save(const char* path);
// Reads the table from the path (through the save area); a missing, foreign
// or damaged file leaves the entries it does not reach as they were.
void HighScore_Load(const char* path);
void HighScore_LoadFile();
void HighScore_SaveIfChanged();

// The letter form of one entry keyed by the game id: two letters 'A'..'P'
// per value. New memory-manager text; names are cut to 1,007 bytes.
char* HighScore_EncodeEntry(const char* name, int32_t score);
// Reads the letter form back: returns the score and replaces *name (releasing
// the old block) with a new block holding the name.
int32_t HighScore_DecodeEntry(const char* text, char** name);

// The table dialog's key handler (virtual-key code): true when the key ends
// the dialog (Escape, Enter). Backspace removes the last typed byte, other
// codes from 32 on are typed (at most 1,023 bytes).
bool HighScore_DialogKey(int virtualKey);
// The text the dialog first shows in the name box of an entry: its name, or
// the empty text for no name, the empty name or the entry last added (where
// the typed name appears once something is typed).
const char* HighScore_DialogName(int entry);
// Shows the table dialog until it is closed.
void HighScore_RunDialog();
// Releases the names and the typed text (shutdown and tests).
void HighScore_Free();
