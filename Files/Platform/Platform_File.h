// The two mappings of file names given by the game: into the game's own folder
// (reading) and into the per-user save area (writing, and reading back), with
// whole-file load and write helpers. Names outside both folders are refused.
//
// The roots are supplied by the runner through the three hooks (each gives a
// folder with its final separator, or null while it is not known).
#pragma once
#include <cstddef>

inline constexpr int kMappedPathSize = 2048;

extern const char* (*File_GameRoot)();
extern const char* (*File_SaveRoot)();
extern const char* (*File_WorkingRoot)();

// Each writes the mapped path into out (empty for a null or refused name, or a
// path that does not fit).
void File_BundlePath(char* out, size_t outSize, const char* name);
void File_SavePath(char* out, size_t outSize, const char* name);
// The whole file as a new zeroed memory-manager block (1 byte for an empty
// file) and its size; null when it does not open.
unsigned char* File_LoadWhole(const char* path, size_t* size);
bool File_ExistsSave(const char* name);
bool File_ExistsBundle(const char* name);
// Maps the name into the save area, creates the folders leading to it and writes the bytes.
bool File_WriteToSave(const char* name, const void* data, size_t size);
// Creates each missing folder leading to the path.
void File_MakeParentFolders(const char* path);
// Writes the bytes to the path as it stands; failures go to the standard error stream.
bool _WriteFile(const char* path, const void* data, size_t size);
