// The two mappings of file names given by the game: into the game's own folder
// (the bundle: reading only) and into the per-user save area (writing, and
// reading back what was written), with whole-file load, write, exists and size
// helpers on top of them.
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

// Creates each missing directory along the path up to its last separator.
void File_CreateParentDirectories(const char* path);

// Writes the bytes to the path as it stands (no mapping); a failure to open is
// reported on the standard error stream.
bool _WriteFile(const char* path, const void* data, size_t size);

// A file written under its final name only once it is complete: for writers
// of a whole file in one call (saved games, buffers, ini files, secure maps,
// images). Open makes a new hidden file beside the target (same folder, so the
// rename cannot cross file systems); Commit flushes it to the disk, renames it
// over the target and flushes the folder, so a process that dies while
// writing leaves the old file or the new one, never a part of either (and a
// hidden file that File_RemoveLeftReplacements clears). A link as target is
// followed: the file it names is replaced. Dropped without Commit, the new
// file is removed.
class TReplaceFile
{
  public:
    TReplaceFile() = default;
    ~TReplaceFile() { Abandon(); }
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;
    TReplaceFile(TReplaceFile&& other) noexcept;
    TReplaceFile& operator=(TReplaceFile&& other) noexcept;

    // mode is a stdio mode: "w" starts empty; "a" and "r+" start with the
    // target's bytes (empty when it does not exist), "a" writing at the end
    // and "r+" at the start. False when the target cannot be written (a
    // missing folder, a read-only file or folder, a folder of that name).
    bool Open(const char* path, const char* mode);
    FILE* Stream() const { return m_stream; }
    bool IsOpen() const { return m_stream != nullptr; }
    const std::string& Target() const { return m_target; }
    // True when the target now holds every byte written; on any failure the
    // target is left as it was.
    bool Commit();
    void Abandon();
    // Flushes what was written and syncs it to the disk ahead of Commit, which
    // then has only the rename and the folder left: a writer on another thread
    // does the slow part there. Nothing is written after it; false on failure.
    bool Sync();

  private:
    FILE* m_stream = nullptr;
    bool m_synced = false;
    std::string m_temp, m_target;
};

// Replaces the file at path (no mapping) with the bytes, as TReplaceFile does.
bool File_Replace(const char* path, const void* data, size_t size);

// True when the file name (without its folders) is that of a file a
// TReplaceFile writes before renaming it over its target.
bool File_IsReplacementName(const char* name);
// Removes, anywhere below the folder, the files of TReplaceFile writers that
// no longer run (killed before their rename): the process id in the name is
// gone (or is this process's, with no replacement open) and no process holds
// the file's lock. A running writer's file stays. Links are not followed.
void File_RemoveLeftReplacements(const char* folder);
