// The run state: the runner's own global state of a running game (request
// word, room, score, lives, health and their captions, cursor, step counter,
// drawing), its start values, and the base64 coder several functions share.
// The running and paused flags are g_Running and g_Paused (Run_Main.h); the
// current room record is Run_Room; the game id is the loaded header's.
#pragma once
#include "Room/Room_RunState.h"

#include <cstddef>
#include <cstdint>

class CRoom;
class IBuffer;

inline constexpr int SAVE_GAME_VERSION = 851;

// Start values (pre-initialisation) and the release of what the state owns
// (end of every turn of the restart loop).
void Run_InitGlobals();
void Run_FreeGlobals();

// Kept-room slots: sets the number of slots; new slots are empty, slots cut
// off must be empty already.
void Run_SetKeptRoomCount(int count);
CRoom* Run_GetKeptRoom(int index);

// The run-state block of a saved game.
void Run_SaveState(IBuffer* buffer);
// The block read aside, so that a load can still be abandoned.
struct SavedRunState
{
    int32_t gameId = 0, roomIndex = 0, requestCode = -1, transitionKind = 0, score = 0;
    bool showScore = true, captionsSet = false;
    char* captionScore = nullptr;
    int32_t lives = -1;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 100.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursorSprite = -1, stepCounter = 0;
    bool drawingEnabled = true;
    void Release();
};
// Reads the block (records the version read as the last loaded save version);
// false for another version or a damaged block.
bool Run_ReadState(IBuffer* buffer, SavedRunState* out);
// Makes the read block the run state (takes its captions).
void Run_ApplyState(SavedRunState* state);
// False when the version is not 851 or the block is damaged; nothing but the
// last loaded save version changes then.
bool Run_LoadState(IBuffer* buffer);

// Standard base64 of length bytes into output (4 characters per 3 bytes, '='
// padding, NUL-terminated; output needs ((length + 2) / 3) * 4 + 1 bytes).
void Base64_Encode(const unsigned char* bytes, size_t length, char* output);
// Decodes up to the end, a '=' or the first character outside the alphabet;
// writes at most capacity - 1 bytes and, with terminate, a NUL after them when
// there is room. Returns the number of bytes written (the NUL not counted).
int Base64_Decode(const char* text, size_t capacity, unsigned char* output, bool terminate);
