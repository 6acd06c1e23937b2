// The remote debugger link: the debug server that one editor logs in to, the
// announce pings, pausing, running and stepping, the breakpoint table, watch
// evaluation, instance picking, the console capture, the per-frame tick and
// the poll thread that serves the debugger while a modal dialog holds the
// main thread.
//
// Contract
// - Commands arrive through the socket layer's debugger hooks; every length,
//   count and index in a command is checked before use, and a command that
//   lies about its size is ignored, never read past its bytes.
// - Code handles are (CODE entry index + 1) << 32; a breakpoint address is a
//   code handle plus the byte offset of an instruction. Only the first word
//   of an instruction inside a loaded code is ever written.
// - The breakpoint words are restored (the code as compiled) around every
//   poll of the server, so commands always read and edit the real code.
// - Everything runs on the main thread, except the poll thread's polls while
//   the main thread is held in a modal dialog; a run served by the poll
//   thread raises the game window only when the dialog is over.
#pragma once
#include "Code/Code_Value.h"
#include "Debug/Debug_Services.h"

#include <cstdint>

class zkSocket;
class zkServer;
class CCode;
class VMBuffer;
class CInstance;
struct VMState;

inline constexpr int kDebugServerPort = 6502;
inline constexpr int kDebugCaptureSize = 32768;
inline constexpr int kDebugBreakpointSlots = 256;

// What the debugger needs of the runner; filled by Runner_InstallHooks.
struct DebugRunnerHooks
{
    void (*startFirstRoom)() = nullptr; // enters the first room as a game start
    void (*bringToFront)() = nullptr;   // the game window to the front
    bool (*mouseLeftDown)() = nullptr;  // device 0's left button is held
};
extern DebugRunnerHooks g_DebugRunner;

class CDebugServer
{
  public:
    CDebugServer() = default;
    ~CDebugServer();
    CDebugServer(const CDebugServer&) = delete;
    CDebugServer& operator=(const CDebugServer&) = delete;
    // Listens for one debugger on the port: on loopback, or on every
    // interface when `anyInterface`; true when listening.
    bool Start(int port, bool anyInterface = false);
    void Shutdown();
    void Poll();
    int Port() const;

    zkServer* m_server = nullptr;
    bool m_ready = true;
};

// The link's state (one per process).
struct DebugLink
{
    bool connected = false;
    bool startPending = false;
    bool captureOn = false;
    char* capture = nullptr; // kDebugCaptureSize bytes once used
    int captureUsed = 0;
    float fpsSum = 0.0f;
    int fpsCount = 0;
    int pickedInstance = -1;
    bool lastMouseDown = false;
    char* announceHost = nullptr; // memory-manager text, null for none
    int announcePort = -1;
    int announceSlot = -1;
    bool pinging = false;
    int64_t lastPingTime = 0;
};
extern DebugLink g_DebugLink;

// Start-up: makes and starts the server when none exists; on success
// captures console text, starts the announce pings (host null: none) and
// holds the game before its first room. False when it could not listen.
bool Debug_StartServer(const char* announceHost, int announcePort, int port);
// The end of the run: the server, the announce socket and the state go.
void Debug_ShutdownServer();
void DebuggerDestroyIPSocket();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
void Debug_ClearBreakpoints();
void Debug_StartPollThread();
void Debug_StopPollThread();
// The tick the VM makes during a long run: as Debug_Tick, but the first room
// waits for the frame loop.
void Debug_TickInRun();
void Debug_PickInstance();
// Writes the captured console text as a string and empties the capture (the
// poll thread may take it while the main thread prints).
void Debug_TakeConsoleText(class DebugWriter& w);
// Runs compiled watch code for the stopped VM (or a scratch instance); the
// string "Unable to evaluate" when it fails.
void Debug_EvaluateWatch(VMBuffer* code, SValue* result);

// The breakpoint table (entries of VM_Breakpoints).
bool VM_AddBreakpoint(uint64_t address);
void VM_RemoveBreakpoint(uint64_t address);
void VM_RestoreBreakpoints();

// Code handles.
uint64_t Debug_CodeHandle(const CCode* code);
// The handle of the code whose bytecode is the buffer (0 when none is known).
uint64_t Debug_BufferHandle(const VMBuffer* buffer);
// The instruction word a breakpoint address names, or null when it names no
// instruction of a loaded code.
uint32_t* Debug_InstructionAt(uint64_t address);

// One command at the start of the bytes (at least 8, beginning with the magic
// and 44): the bytes it used, or 0 when the rest of it has not arrived yet.
int Debug_HandlePacket(zkSocket* client, const uint8_t* bytes, int count);
// Builds the reply of a command into the client's reply buffer (no send);
// the reply's length, 0 for a command without a reply.
int Debug_BuildReply(zkSocket* client, const uint8_t* bytes, int count);
// Sends the whole reply, waiting while the socket cannot take more (bounded).
bool Debug_SendAll(zkSocket* client, const uint8_t* bytes, int count);
// Memory in use as the update and state replies report it.
uint32_t Debug_MemoryInUse();
void Debug_WriteGameStructure(class DebugWriter& w);
