// The background table: every background of the game by index, with its
// name. The game file's BGND chunk fills it; scripts add backgrounds from
// files and web addresses, copy and delete them while the game runs. A deleted
// background leaves an empty slot (only a failed add gives its new slot back).
// The records are published to the world model's table (Background_Get, Background_Exists).
#pragma once
#include "Object/Object_Sprite.h"

#include <cstdint>

struct GameFileView;
struct GameFileChunk;

// Reads the BGND chunk; false (with the reason on the console, table empty)
// when an entry, its name or its page entry lies outside the file.
bool Background_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
void Background_Init();
void Background_InitTextures();
void Background_FreeTextures();
void Background_Shutdown();

int Background_Find(const char* name);
const char* Background_GetName(int index);
// Appends a slot named "__newbackground" and its index, holding an empty
// background; returns the index.
int Background_Create();
// From a file in the save area or the bundle, or from a web address (the
// index at once; the image arrives later with the image-loaded event). -1
// when the file is missing or does not decode.
int Background_Add(const char* name, bool transparent, bool smooth, bool preload);
bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
bool Background_Delete(int index);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);

// Completion of a download started for a background: builds the event map
// ("filename", "id", "http_status", "status") into *map, decodes the reply
// into the background when it succeeded, and returns the event number (60,
// image loaded).
int Background_AddCallback(const char* url, int httpStatus, const uint8_t* data, int length, int index,
                           int flags, int* map);

// Downloads of images from web addresses. The networking layer fills get;
// while it is null nothing is downloaded. get starts a request for the
// address; when the request has finished, done runs on the main thread with
// the reply and the index and flags given, and returns the asynchronous event
// to raise with the map it made.
using ImageDownloadDone = int (*)(const char* url, int httpStatus, const uint8_t* data, int length, int index,
                                  int flags, int* map);
struct ImageDownloadHooks
{
    bool (*get)(const char* url, ImageDownloadDone done, int index, int flags) = nullptr;
};
extern ImageDownloadHooks g_ImageDownload;

// True for names beginning "http://" or "https://" (case-sensitive).
bool Resource_IsWebAddress(const char* name);
