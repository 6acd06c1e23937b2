// Whole games for tests and tools: a game described by its objects (events as
// script source), rooms (instances and creation codes as script source) and
// scripts is compiled into a game file with the game-file writer, and can be
// run by the real runner headless (RunnerProcess.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/GameFileSprites.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Sound.h"

namespace zktest
{
// One action of an action list as a game's author places it: a function
// action with its relative box and the instance it applies to, a question
// (with its NOT box), the marks of a block, "else", or a code action.
struct ActionSource
{
    enum Kind
    {
        CALL,
        QUESTION,
        BEGIN,
        END,
        ELSE,
        CODE,
    };
    Kind kind = CALL;
    std::string function;          // CALL, QUESTION: the action_ function
    std::vector<std::string> args; // argument expressions
    int relative = -1;             // the relative box: -1 none, 0 clear, 1 ticked
    std::string appliesTo;         // CALL: "" self, else "other" or an object expression
    bool negate = false;           // QUESTION: the NOT box
    std::string code;              // CODE: its text
};

// The code an action list compiles to: each function action sets the
// relative flag when it has the box and calls its function (inside a with
// statement when it applies to other instances); a question becomes an if
// whose body is the next action or block.
std::string ActionListCode(const std::vector<ActionSource>& actions);

struct EventSource
{
    int type = 0; // 0 create, 2 alarm, 3 step, 7 other, ...
    int sub = 0;
    std::string code;
    // A code entry that GameSource::addChunks wrote (assembled or raw
    // bytecode); code is then not compiled. -1: compile code.
    int codeEntry = -1;
    // An action list: when not empty the event is written with one action
    // record per action, and code is what the list compiles to.
    std::vector<ActionSource> actions;
};

struct ObjectSource
{
    std::string name;
    bool persistent = false, solid = false, visible = true;
    int depth = 0;
    int parent = -1;
    std::vector<EventSource> events;
    int sprite = -1, mask = -1;
};

struct InstanceSource
{
    int object = 0;
    int x = 0, y = 0;
    std::string code; // creation code (empty: none)
    int id = 0;       // 0: the next id from 100001 on
};

struct RoomSource
{
    std::string name;
    int speed = 30, width = 640, height = 480;
    bool persistent = false;
    std::string code; // creation code (empty: none)
    std::vector<InstanceSource> instances;
    // A physics world made with the room (metres per pixel, gravity in m/s2).
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    // How it looks: its colour, background layers, views (flag 1 of the room
    // record turns them on) and tiles; empty lists keep the writer's defaults.
    uint32_t colour = 0x000000;
    bool showColour = true;
    bool enableViews = false;
    std::vector<RoomBackgroundInfo> backgrounds;
    std::vector<RoomViewInfo> views;
    std::vector<RoomTileInfo> tiles;
};

struct MomentSource
{
    int step = 0;
    std::string code;
};

struct TimeLineSource
{
    std::string name;
    std::vector<MomentSource> moments; // ascending steps
};

struct GameSource
{
    std::string name = "TestGame";
    int gameId = 1234;
    int32_t steamAppId = 0; // the header's Steam app id (0: no Steam)
    // The header lets a debugger attach: the runner starts its debug server and
    // holds the game before its first room until a debugger has connected.
    bool debugger = false;
    uint32_t infoFlags = 0; // the header's info flags (8 interpolation, 16 keep aspect, ...)
    // The header's window size, which the application surface is first made
    // with; 0: the size the first room shows (its visible views' ports, else
    // the room), as a game's author usually sets it.
    int windowWidth = 0, windowHeight = 0;
    GameOptionsInfo options;
    std::vector<ScriptSource> scripts;
    std::vector<ObjectSource> objects;
    std::vector<TimeLineSource> timelines;
    std::vector<RoomSource> rooms; // the room order is the list order
    // The game's sounds belong to the audio engine (the option flag) and are
    // written as SOND and AUDO after the options.
    bool newAudio = false;
    std::vector<SoundSource> sounds;
    // Written as the SPRT chunk; their names are sprite resource names.
    std::vector<SpriteInfo> sprites;
    // Adds chunks of the caller's own after the options, before the code.
    std::function<void(GameFileWriter&)> addChunks;
    // The code is written as source texts, which the runner compiles as the
    // game starts (and the tree interpreter runs under -oldexec); no time
    // lines or chunks of the caller's own then.
    bool sourceTexts = false;
};

// A game shader: its name and its HLSL vertex and fragment programs.
struct ShaderText
{
    const char *name, *vertex, *fragment;
};
// Writes the shaders as the SHDR chunk (for GameSource::addChunks).
std::function<void(GameFileWriter&)> ShaderChunk(std::vector<ShaderText> shaders);

// Registers the runner's built-in functions and variables for the compiler,
// those that are missing (BuildGame calls it).
void EnsureRunnerNames();
// Empties the built-in variable registry again, so that later tests of the
// same process compile without the runner's variable names.
void ForgetRunnerVariables();

// Where a compile error was met: the object and event (indices into
// GameSource::objects and its events), -1 for code that is no object's event.
struct BuildErrorSite
{
    int object = -1;
    int event = -1;
};
// Compiles the game into a game file; false with the first compile error
// (and, when site is given, the event whose code it is in).
bool BuildGame(const GameSource& game, std::vector<uint8_t>* file, std::string* error,
               BuildErrorSite* site = nullptr);

// Event names as a game description writes them: "create", "destroy",
// "alarm N", "step", "begin_step", "end_step", "game_start", "game_end",
// "room_start", "room_end", "animation_end", "user N", "other N". False for
// an unknown name.
bool EventFromName(const std::string& name, EventSource* event);

// BuildGame for tests: a compile error fails the calling test.
std::vector<uint8_t> BuildGameOrFail(const GameSource& game);
// A game of the given objects and one room ("room0", the given speed and creation
// code) holding one instance of each object at (0, 0).
GameSource OneRoomGame(std::vector<ObjectSource> objects, int speed = 30, const std::string& roomCode = "");
// OneRoomGame at speed 30 in a 64 x 48 room and window: a window quick to
// make on a virtual display.
GameSource SmallWindowGame(std::vector<ObjectSource> objects);
// The run ended by itself with exit code 0 and without a sanitizer report.
void ExpectCleanExit(const RunResult& r);
// How often `part` stands in `text`, overlapping ones counted.
int Occurrences(const std::string& text, const std::string& part);

// Game code that stops its own run while it waits for a program: the program
// sends the runner a termination signal and ends, away from the runner's
// standard streams (whose end the run's end waits for).
extern const char* const kSignalItself;
// Stop points in game code: each '@' marks one. StopPoints counts them;
// StopAt gives the code with its point `chosen` (from 1; any other number:
// none) made a stop, once a run (it clears global.go, which the game sets to
// 1), and the other marks dropped.
int StopPoints(const std::string& code);
std::string StopAt(const std::string& code, int chosen);
} // namespace zktest
