// Room transitions: the old room and the new room's first frame captured into
// two surfaces and combined over steps + 1 frames by one of 21 built-in
// effects. Script transitions can be defined by kind; only built-in kinds play.
#pragma once

// What a transition asks of the runner: drawing the current room with the
// pending room request put aside (so that draw events run; null: nothing is
// drawn into the old room's capture), and, after each frame of the effect,
// the window's messages and quit requests handled as after any frame: false
// when the game is to end, which ends the effect there (null: it plays on).
struct TransitionHooks
{
    void (*drawCurrentRoom)() = nullptr;
    bool (*frameShown)() = nullptr;
};
extern TransitionHooks g_TransitionHooks;

void GR_Transition_SetSteps(int steps);
int GR_Transition_GetSteps();
bool GR_Transition_Define(int kind, const char* scriptName);
void GR_Transition_Register(int kind, const char* name, int function);
// The size of the script-transition tables (grown 1000 past a kind defined beyond them).
int GR_Transition_TableSize();
bool TransFunctionExists(int kind);
bool GR_Transition_IsBuiltIn(int kind);
bool GR_Transition_NoScriptKind();
void GR_Transition_ReportMissing();
bool GR_Transition_Start(int kind);
void GR_Transition_DrawStep(int kind, double fraction);
// Ends the captures and plays the effect over its frames; with play false
// (the game has ended meanwhile) only ends and frees the captures, showing nothing.
bool GR_Transition_Finish(bool play = true);
// The old-room and new-room surfaces (-1 when none).
int GR_Transition_OldSurface();
int GR_Transition_NewSurface();
void GR_Transition_FreeAll();
