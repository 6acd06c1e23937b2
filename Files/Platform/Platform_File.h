// The two mappings of file names given by the game: into the game's own folder
// (the bundle: reading only) and into the per-user save area (writing, and
// reading back what was written), with whole-file load, write, exists and size
// helpers on top of them. Whole-file writes go through the crash-safe replace
// (Platform_Replace.h).
//
// Rules
// - A name is made absolute against the current directory; '\' counts as '/'
//   and "." and ".." are folded before any test, so no name climbs out of a
//   folder once it has been placed under it.
// - A path is under a folder when it equals the folder or continues it with a
//   separator.
// - Writes go only into the save area. A name outside the current directory,
//   the working directory and the save area is refused (the empty path),
//   unless the player picked exactly that path in a save dialog.
// - Reads of the game's own files fall back to a case-insensitive match of each
//   name below the game folder when the exact name does not exist.
// - A mapped path that does not fit the 2,048-byte buffer is refused.
//
// The three roots are supplied by the runner through the hooks (each gives a
// folder, with or without its final separator, or null while it is unknown).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

inline constexpr int kMappedPathSize = 2048;

extern const char* (*File_GameRoot)();
extern const char* (*File_SaveRoot)();
extern const char* (*File_WorkingRoot)();

// Each writes the mapped path into out (empty for a null or refused name).
void File_BundlePath(char* out, size_t outSize, const char* name);
void File_SavePath(char* out, size_t outSize, const char* name);

// The whole file as a new zeroed memory-manager block (1 byte for an empty
// file) and its size; null when it does not open.
unsigned char* File_LoadWhole(const char* path, size_t* size);
unsigned char* File_LoadFromSave(const char* name, size_t* size);
unsigned char* File_LoadFromBundle(const char* name, size_t* size);
// Maps the name into the save area, creates the folders leading to it and
// writes the bytes; false when the file does not open.
bool File_WriteToSave(const char* name, const void* data, size_t size);
bool File_ExistsSave(const char* name);
bool File_ExistsBundle(const char* name);
// Sizes in bytes; -1 when the file does not open.
int64_t File_SizeSave(const char* name);
int64_t File_SizeBundle(const char* name);
int64_t File_Size(const char* path);

// Paths the player picked in the open and save dialogs; each list only grows.
struct PickedFile
{
    PickedFile* next;
    char* path;
};
extern PickedFile* PickedOpenFiles;
extern PickedFile* PickedSaveFiles;
void File_AddPickedOpen(const char* path);
void File_AddPickedSave(const char* path);
// Forgets both lists (shutdown).
void File_FreePickedFiles();

// The regular file at the path opened for reading; null when none opens.
FILE* File_OpenRead(const char* path);

// Creates each missing directory along the path up to its last separator.
void File_CreateParentDirectories(const char* path);
