// File handles for the script's text and binary file functions and for loading
// saved games. A handle never keeps the file open: opening for reading loads
// the whole file (the game's folder first, then the save area) into a grow
// buffer; reads, writes and seeks work on the buffer; closing a writable
// handle writes the buffer back into the save area in one piece.
//
// Modes are scanned for letters anywhere in them: "t" text, "r" read,
// "w" writable (starts empty), "a" read + writable + continue at the end,
// "+" writable. "r+" starts from the existing bytes and rewrites them.
#pragma once
#include <cstddef>

class IBuffer;

struct LoadSaveFile
{
    IBuffer* buffer; // grow buffer, alignment 1
    bool text;       // the mode held "t"
    char* path;      // the name as opened; only for writable handles
    bool writeBack;  // closing saves the buffer
};

// Null when reading finds the file nowhere and the mode is not writable.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// A read-only handle on the file at the path as it stands (no mapping), or on
// the given bytes (copied); null when the file does not open.
LoadSaveFile* LoadSave_FOpenReadPath(const char* path, bool text);
LoadSaveFile* LoadSave_FOpenBytes(const void* bytes, size_t size, bool text);
// Saves a writable handle's bytes (up to the used size) into the save area and
// frees the handle. False when that save failed (a refused name or a write error).
bool LoadSave_FClose(LoadSaveFile* file);
int LoadSave_FTell(LoadSaveFile* file);
// Origin 0 from the start, 1 from the position, 2 from the end; any other
// origin moves nothing. Returns the position.
int LoadSave_FSeek(LoadSaveFile* file, int offset, int origin);
bool LoadSave_FEof(LoadSaveFile* file);
// At the end, or on a carriage return or line feed (the position stays).
bool LoadSave_FEoln(LoadSaveFile* file);
// The byte at the position (0..255), advancing by 1; -1 at the end (the
// position still advances).
int LoadSave_FGetC(LoadSaveFile* file);
// Skips white space and reads a real number; returns the characters the number
// used (0 when none: the real is 0 and the position stays after the white space).
int LoadSave_FReadReal(LoadSaveFile* file, double* out);
size_t LoadSave_FRead(void* destination, size_t size, size_t count, LoadSaveFile* file);
size_t LoadSave_FWrite(const void* source, size_t size, size_t count, LoadSaveFile* file);
// Formats printf-style and writes the text with every lone line feed made CR LF;
// returns the written length (a result below 1 writes nothing and is returned).
int LoadSave_FPrintf(LoadSaveFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
