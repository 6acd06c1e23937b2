/*
 * Sets up, frees, saves and reloads the global run state. The captions and the kept-room array are
 * memory-manager blocks that the state owns, so code that replaces one frees the old block. A save
 * writes a version and then a fixed row of fields; a load reads the same row into a SavedRunState
 * and moves it over the global state only when the whole block could be read. A refused block thus
 * leaves the running game as it was, apart from the recorded version.
 */
#include "Run/Run_State.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Game.h"
#include "Buffer/Buffer_Reader.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Memory.h"

namespace
{
void FreeText(char*& text)
{
    ZK_FREE(text);
    text = nullptr;
}

void WriteS32(IBuffer* b, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    b->Write(eBuffer_S32, &s);
}
} // namespace

void Run_InitGlobals()
{
    RunState& r = g_RunState;
    FreeText(r.captionScore);
    FreeText(r.captionLives);
    FreeText(r.captionHealth);
    FreeText(r.loadFileName);
    ZK_FREE(r.keptRooms);
    // The blocks must be freed before this assignment, which overwrites the pointers to them.
    r = RunState{};
    r.captionHealth = ZK_STRDUP("Health: ");
    g_GameFile.gameId = 0;
    g_AppSurface = AppSurfaceState{};
}

void Run_FreeGlobals()
{
    g_GameEnded = false;
    RunState& r = g_RunState;
    FreeText(r.captionScore);
    FreeText(r.captionLives);
    FreeText(r.captionHealth);
    FreeText(r.loadFileName);
    ZK_FREE(g_GameFileName);
    g_GameFileName = nullptr;
    g_GameFile.gameId = 0;
    // The header's identifier block lives in the game file, which is gone by now.
    g_AppSurface = AppSurfaceState{};
}

void Run_SetKeptRoomCount(int count)
{
    RunState& r = g_RunState;
    if (count < 0) count = 0;
    if (count == 0)
    {
        ZK_FREE(r.keptRooms);
        r.keptRooms = nullptr;
        r.keptRoomCount = 0;
        return;
    }
    // The slots common to both sizes are copied: going from 5 to 2 keeps the first 2, going from 2
    // to 5 keeps both. Rooms behind slots cut off are not deleted here, hence the rule that those
    // slots be empty.
    CRoom** slots = static_cast<CRoom**>(ZK_ALLOC(sizeof(CRoom*) * static_cast<size_t>(count)));
    int keep = count < r.keptRoomCount ? count : r.keptRoomCount;
    for (int i = 0; i < keep; ++i)
        slots[i] = r.keptRooms[i];
    ZK_FREE(r.keptRooms);
    r.keptRooms = slots;
    r.keptRoomCount = count;
}

CRoom* Run_GetKeptRoom(int index)
{
    const RunState& r = g_RunState;
    return index >= 0 && index < r.keptRoomCount ? r.keptRooms[index] : nullptr;
}

// The order and types of these writes must match Run_ReadState field for field, as the block
// carries no field names.
void Run_SaveState(IBuffer* b)
{
    const RunState& r = g_RunState;
    WriteS32(b, SAVE_GAME_VERSION);
    WriteS32(b, g_GameFile.gameId);
    WriteS32(b, r.roomIndex);
    WriteS32(b, r.requestCode);
    WriteS32(b, r.transitionKind);
    WriteS32(b, r.score);
    WriteS32(b, r.showScore ? 1 : 0);
    WriteS32(b, r.captionsSet ? 1 : 0);
    b->WriteString(r.captionScore);
    WriteS32(b, r.lives);
    WriteS32(b, r.showLives ? 1 : 0);
    b->WriteString(r.captionLives);
    // Health is a double and goes out as F64, so a fraction such as 99.5 survives the save.
    SValue health;
    Value_SetReal(&health, r.health);
    b->Write(eBuffer_F64, &health);
    WriteS32(b, r.showHealth ? 1 : 0);
    b->WriteString(r.captionHealth);
    WriteS32(b, r.cursorSprite);
    WriteS32(b, r.stepCounter);
    WriteS32(b, r.drawingEnabled ? 1 : 0);
}

bool Run_ReadState(IBuffer* b, SavedRunState* out)
{
    BufferReader in(b);
    int32_t version = in.S32();
    if (!in.ok) return false;
    // Recorded before the test, so the number of a refused version is kept too.
    g_RunState.lastLoadedSaveVersion = version;
    if (version != SAVE_GAME_VERSION) return false;
    SavedRunState& s = *out;
    s.gameId = in.S32();
    s.roomIndex = in.S32();
    s.requestCode = in.S32();
    s.transitionKind = in.S32();
    s.score = in.S32();
    s.showScore = in.Bool();
    s.captionsSet = in.Bool();
    s.captionScore = in.Text();
    s.lives = in.S32();
    s.showLives = in.Bool();
    s.captionLives = in.Text();
    s.health = in.F64();
    s.showHealth = in.Bool();
    s.captionHealth = in.Text();
    s.cursorSprite = in.S32();
    s.stepCounter = in.S32();
    s.drawingEnabled = in.Bool();
    // Captions read before the failure are freed here, so the caller has nothing to release.
    if (!in.ok) s.Release();
    return in.ok;
}

void Run_ApplyState(SavedRunState* s)
{
    RunState& r = g_RunState;
    g_GameFile.gameId = s->gameId;
    r.roomIndex = s->roomIndex;
    r.requestCode = s->requestCode;
    r.transitionKind = s->transitionKind;
    r.score = s->score;
    r.showScore = s->showScore;
    r.captionsSet = s->captionsSet;
    FreeText(r.captionScore);
    r.captionScore = s->captionScore;
    r.lives = s->lives;
    r.showLives = s->showLives;
    FreeText(r.captionLives);
    r.captionLives = s->captionLives;
    r.health = s->health;
    r.showHealth = s->showHealth;
    FreeText(r.captionHealth);
    r.captionHealth = s->captionHealth;
    r.cursorSprite = s->cursorSprite;
    r.stepCounter = s->stepCounter;
    r.drawingEnabled = s->drawingEnabled;
    // The texts now belong to the run state; clearing the pointers keeps a later Release from
    // freeing them.
    s->captionScore = s->captionLives = s->captionHealth = nullptr;
}

void SavedRunState::Release()
{
    FreeText(captionScore);
    FreeText(captionLives);
    FreeText(captionHealth);
}

bool Run_LoadState(IBuffer* b)
{
    SavedRunState s;
    if (!Run_ReadState(b, &s)) return false;
    Run_ApplyState(&s);
    return true;
}
