// The state of the running game that the world reads and writes and the
// runner drives: the run state record (request word, room, score, lives,
// health, ...), the frame clock of the main loop and the asynchronous-load map.
// The runner's operations on them are in Run_State.h, Run_Mainloop.h and
// Run_Step.h.
#pragma once
#include "Code/Code_Error.h"
#include <cstdint>

class CRoom;

// Request codes of the run state.
enum : int
{
    REQUEST_NONE = -1,
    REQUEST_END = -100,
    REQUEST_RESTART = -200,
    REQUEST_LOAD = -300,
    REQUEST_QUIT = -400,
};

// The request word of the run state. Once an error has ended the game
// (Error_GameHalted) it reads as the quit, whatever is stored in it later: no
// room change, restart or kept request of the room end takes its place.
class RequestWord
{
  public:
    RequestWord& operator=(int code)
    {
        m_code = code;
        return *this;
    }
    operator int() const { return Error_GameHalted ? REQUEST_QUIT : m_code; }

  private:
    int m_code = REQUEST_NONE;
};

struct RunState
{
    // -1 none; a room index (0 or more) changes rooms at the end of the frame;
    // -100 end, -200 restart, -300 load a saved game, -400 quit.
    RequestWord requestCode;
    int roomIndex = 0; // `room`
    // Kept-room slots: the live record of a room that is current or persistent.
    CRoom** keptRooms = nullptr; // memory-manager array
    int keptRoomCount = 0;
    int score = 0;
    bool showScore = true;
    bool captionsSet = false;
    char* captionScore = nullptr; // memory-manager texts, null for none
    int lives = -1;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 100.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int cursorSprite = -1;
    int transitionKind = 0;
    // The kind a script last stored in transition_kind: the variable itself
    // reads 0 again, and the next room change plays this one and clears it.
    int requestedTransition = 0;
    int stepCounter = 0;
    bool drawingEnabled = true;
    int currentView = 0;
    int lastLoadedSaveVersion = 0;
    char* loadFileName = nullptr; // the file of a load request (-300)
};
extern RunState g_RunState;

// The frame clock of the main loop: the wait that keeps frames at the room
// speed, frames per second, and the switches the debugger and window set.
struct FrameClock
{
    int64_t frameStart = 0;
    int64_t nextFrameTime = 0; // when the current frame is due to end
    int64_t elapsed = 0;
    int64_t wait = 0; // microseconds waited in this frame
    int64_t fpsSecondStart = 0;
    int32_t framesCounted = 0;
    int32_t fps = 0;       // `fps`
    int64_t stepStart = 0; // clock at the start of the last step
    int64_t stepDelta = 0; // `delta_time`
    bool frameSync = true; // 0: frames do not wait (the debugger clears it)
    bool displayResetPending = false;
};
extern FrameClock g_FrameClock;

// The run flags: the frame loop runs while g_Running is set; g_Paused holds
// the game between frames (the remote debugger sets it).
extern volatile bool g_Running;
extern bool g_Paused;

// The asynchronous-load map that `async_load` reads: -1 outside an asynchronous event.
extern int g_AsyncLoadMap;
