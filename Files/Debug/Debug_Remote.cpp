/*
 * Keeps a game under the control of a remote debugger: it listens for the connection, lets
 * commands in by polling, and holds, steps or releases the game. Debug_StartServer sets this up
 * and hooks the handlers into the socket and console layers. From then on Tick polls once per
 * call, Debug_WaitWhilePaused polls in a loop while the game is held, and the poll thread does so
 * around modal dialogs. All three go through PollServer, which puts the compiled words back before
 * commands run. They share g_DebugLink, VM_Breakpoints, g_Paused and the VM step record.
 * Debug_ShutdownServer undoes the set-up, poll thread first.
 */
#include "Debug/Debug_Remote.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Report.h"
#include "Debug/Debug_Evaluate.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Wire.h"
#include "Graphics/Graphics_Services.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Time.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace net = host::net;

DebugRunnerHooks g_DebugRunner;
DebugLink g_DebugLink;
char* Debug_PendingErrorText = nullptr;

namespace
{
// Guards the capture text and its length between Debug_AppendConsoleText and
// Debug_TakeConsoleText. It is not recursive, so a print that reached ConsoleSink while it is held
// would lock up.
std::mutex g_CaptureLock;
// Stands in for self and other when a watch runs with no stopped VM; made by the first watch and
// deleted at shutdown.
CInstance* g_WatchScratch = nullptr;
Thread* g_PollThread = nullptr;
// Set on the poll thread, which must leave the game window alone: a run it
// serves raises the window on the main thread once the dialog is over.
thread_local bool t_OnPollThread = false;
// Set by Debug_SetPaused on the poll thread and taken back by Debug_StopPollThread on the thread
// that ends the dialog, hence atomic.
std::atomic<bool> g_RaisePending{false};

CDebugServer* Server()
{
    return Debug_ServerInstance;
}

// Polls the server with the breakpoint words taken out, so that commands see
// the code as compiled and a freed entry never leaves its word behind.
void PollServer(bool replant)
{
    CDebugServer* server = Server();
    if (server == nullptr) return;
    VM_RestoreBreakpoints();
    server->Poll();
    // Callers that pass false leave the words out: Debug_StopPollThread plants them after the
    // dialog, and after a pause the VM does.
    if (replant) VM_PlantBreakpoints();
}

// Pause, run and a debugger going away also take back a step that has not
// landed yet: left set, it would stop the next code the game runs, and with
// no debugger connected nothing would let the game go again.
void ResetStepRecord()
{
    // -1 means no step is asked for; Debug_WaitWhilePaused takes 0 and above as a step.
    VM_StepMode = -1;
    VM_StepText = nullptr;
    VM_StepDepth = 0;
    VM_StepLine = -1;
}

void Ping()
{
    DebugLink& d = g_DebugLink;
    // Limits the pings to one per half second, however often Tick calls: after a ping at 2000000,
    // a tick at 2500000 still returns and one at 2500001 sends.
    const int64_t now = Time_NowMicros();
    if (now - d.lastPingTime <= 500000) return;
    d.lastPingTime = now;
    ReleaseConsole->Output("PingIP %s Port:%d\n", d.announceHost != nullptr ? d.announceHost : "",
                           d.announcePort);
    zkSocket* s = Net_SlotSocket(d.announceSlot);
    if (s == nullptr) return;
    static const uint8_t kPing[8] = {'D', 'L', 'W', ':', 'O', 'v', 'z', 'r'};
    const int r = s->SendPacketTo(d.announceHost, d.announcePort, kPing, 8);
    DebugConsole->Output("---sent= %d\n", r);
}

void ConsoleSink(const char* text)
{
    Debug_AppendConsoleText(text);
}

// Announcing ends as soon as a debugger is there, because destroying the socket also clears the
// pinging flag that Tick looks at.
void OnConnected(zkSocket*)
{
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

void OnDisconnected(zkSocket*)
{
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

// The quit request is looked at after each poll, so at least one poll is made and
// Debug_StopPollThread waits for no more than the current poll and sleep.
uint32_t PollBody(Thread* thread)
{
    t_OnPollThread = true;
    for (;;)
    {
        PollServer(false);
        if (thread->IsQuitRequested()) return 0;
        Thread::Sleep(16);
    }
}
} // namespace

// ---- the server ----

CDebugServer::~CDebugServer()
{
    Shutdown();
}

// Call it only while m_server is null, since the pointer is overwritten. On failure it is null
// again, so Poll, Port and Shutdown find nothing to work on.
bool CDebugServer::Start(int port, bool anyInterface)
{
    m_server = new zkServer();
    if (m_server->Start(0, port, 1, true, !anyInterface) != 0)
    {
        Net_DeleteServer(m_server);
        m_server = nullptr;
        return false;
    }
    return true;
}

void CDebugServer::Shutdown()
{
    if (m_server == nullptr) return;
    // The debugger's client is in no slot: it goes with its server.
    for (int i = 0; i < m_server->m_master.End(); ++i)
    {
        zkSocket* s = m_server->m_master.At(i);
        // Empty places are passed over, and so is the server's own socket, which must stay until
        // Net_DeleteServer.
        if (s == nullptr || s == m_server->m_pSocket) continue;
        m_server->RemoveClient(s);
        s->Close();
        Net_DeleteSocket(s);
    }
    Net_DeleteServer(m_server);
    m_server = nullptr;
}

void CDebugServer::Poll()
{
    if (m_server == nullptr) return;
    NetPollScope scope;
    m_server->Poll();
}

int CDebugServer::Port() const
{
    return m_server != nullptr ? m_server->LocalPort() : 0;
}

namespace
{
// A host that names this machine only: the server then stays on loopback.
bool IsLoopbackHost(const char* host)
{
    if (host == nullptr || host[0] == '\0') return true;
    if (std::strcmp(host, "localhost") == 0) return true;
    net::Address a;
    // A numeric host counts as this machine when its first byte is 127. A name other than
    // localhost is not looked up: it does not parse, so the server opens on every interface.
    return net::ParseNumeric(host, 4, &a) && a.bytes[0] == 127;
}
} // namespace

bool Debug_StartServer(const char* announceHost, int announcePort, int port)
{
    if (Debug_ServerInstance != nullptr) return true;
    ReleaseConsole->Output("Start debug server\n");
    DebugLink& d = g_DebugLink;
    // A start that failed earlier leaves its host text behind, so the old text is released before
    // the new one is copied.
    ZK_FREE(d.announceHost);
    d.announceHost = announceHost != nullptr ? ZK_STRDUP(announceHost) : nullptr;
    d.announcePort = announceHost != nullptr ? announcePort : -1;
    CDebugServer* server = new CDebugServer();
    if (!server->Start(port, !IsLoopbackHost(announceHost)))
    {
        ReleaseConsole->Output("Failed to create debug server\n");
        delete server;
        return false;
    }
    // Published only once it listens, so the rest of the code sees either null or a working
    // server.
    Debug_ServerInstance = server;
    VM_UpdateDebugChecks();
    g_NetDebugger.command = Debug_HandlePacket;
    g_NetDebugger.connected = OnConnected;
    g_NetDebugger.disconnected = OnDisconnected;
    g_ConsoleSinks.remoteDebugger = ConsoleSink;
    d.captureOn = true;
    DebuggerCreateIPSocket();
    // The first frame-loop tick that finds the game unpaused after its poll clears this and enters
    // the first room.
    d.startPending = true;
    return true;
}

void Debug_ShutdownServer()
{
    // The poll thread goes first, because it uses the server and the link state released below.
    Debug_StopPollThread();
    DebuggerDestroyIPSocket();
    g_ConsoleSinks.remoteDebugger = nullptr;
    DebugLink& d = g_DebugLink;
    d.captureOn = false;
    if (Debug_ServerInstance != nullptr)
    {
        // Stopping the poll thread may just have planted the words again, so they come out before
        // the table forgets where they are.
        VM_RestoreBreakpoints();
        Debug_ClearBreakpoints();
        delete Debug_ServerInstance;
        Debug_ServerInstance = nullptr;
    }
    // Reset after the server is deleted, so that the handlers stay in place while its clients are
    // taken down.
    g_NetDebugger = NetDebuggerHooks{};
    ZK_FREE(d.capture);
    d.capture = nullptr;
    d.captureUsed = 0;
    ZK_FREE(d.announceHost);
    d.announceHost = nullptr;
    d.connected = false;
    d.startPending = false;
    delete g_WatchScratch;
    g_WatchScratch = nullptr;
    VM_UpdateDebugChecks();
}

void Debug_InitRemoteInterface() {}

void DebuggerCreateIPSocket()
{
    DebugLink& d = g_DebugLink;
    // A slot of -1 means no announce socket. With no host, or with a socket already open, there is
    // nothing to do.
    if (d.announceHost == nullptr || d.announceSlot >= 0) return;
    ReleaseConsole->Output("DebuggerCreateIPSocket\n");
    Net_InitWinsock();
    const int slot = Net_AllocSlot();
    if (slot < 0) return;
    zkSocket* socket = new zkSocket(1);
    socket->m_slot = slot;
    socket->AllocReceiveBuffer(65536);
    socket->CreateDatagramSocket();
    g_NetSlots[slot].socket = socket;
    d.announceSlot = slot;
    d.pinging = true;
    // Zero makes the next tick's ping due without waiting for the interval, once the clock reads
    // above 500000.
    d.lastPingTime = 0;
}

void DebuggerDestroyIPSocket()
{
    DebugLink& d = g_DebugLink;
    if (d.announceSlot >= 0)
    {
        ReleaseConsole->Output("DebuggerDestroyIPSocket\n");
        Net_DestroySlot(d.announceSlot);
        d.announceSlot = -1;
    }
    d.pinging = false;
}

// ---- connection and pausing ----

void Debug_SetConnected(bool connected)
{
    g_DebugLink.connected = connected;
    ReleaseConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected)
    {
        // Losing the debugger turns frame sync on and profiler recording off, whatever the session
        // had set.
        g_FrameClock.frameSync = true;
        CProfiler::SetRecording(false);
    }
}

bool Debug_IsConnected()
{
    return g_DebugLink.connected;
}

// Clearing g_Paused here, from a command served inside the loop of Debug_WaitWhilePaused, is what
// ends that loop. The step record is dropped both on pausing and on running; the window is raised
// only on running.
void Debug_SetPaused(bool paused)
{
    CProfiler::SetPaused(paused);
    g_Paused = paused;
    ResetStepRecord();
    if (paused || g_DebugRunner.bringToFront == nullptr) return;
    if (t_OnPollThread)
        g_RaisePending = true;
    else
        g_DebugRunner.bringToFront();
}

bool Debug_IsPaused()
{
    return g_Paused;
}

// ---- breakpoints ----

void Debug_ClearBreakpoints()
{
    // The words must go back first: once an address is null its saved word can no longer be
    // restored.
    VM_RestoreBreakpoints();
    for (SBreakpoint& b : VM_Breakpoints)
    {
        b.address = nullptr;
        b.savedWord = 0;
    }
}

// Index 4 gives 5 << 32, or 0x0000000500000000. The added 1 keeps index 0 apart from the 0 that
// means no code, and the low 32 bits stay free for a byte offset.
uint64_t Debug_CodeHandle(const CCode* code)
{
    if (code == nullptr || code->index < 0) return 0;
    return static_cast<uint64_t>(static_cast<uint32_t>(code->index) + 1u) << 32;
}

uint64_t Debug_BufferHandle(const VMBuffer* buffer)
{
    if (buffer == nullptr) return 0;
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->next)
        if (c->code == buffer) return Debug_CodeHandle(c);
    return 0;
}

// Splits the address and finds the code by index: 0x0000000500000008 is entry 5, so index 4, at
// byte offset 8. The walk reads instruction lengths out of the code itself, so call it only while
// the breakpoint words are restored.
uint32_t* Debug_InstructionAt(uint64_t address)
{
    const uint64_t entry = address >> 32;
    const uint32_t offset = static_cast<uint32_t>(address);
    if (entry == 0 || entry > 0x7FFFFFFFu || (offset & 3) != 0) return nullptr;
    const int index = static_cast<int>(entry - 1);
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->next)
    {
        if (c->index != index || c->code == nullptr || c->code->m_data == nullptr) continue;
        const VMBuffer* b = c->code;
        if (offset >= static_cast<uint32_t>(b->m_size)) return nullptr;
        // Only the first word of an instruction: walk the instructions from
        // the start (the breakpoint words are restored while commands run).
        uint32_t at = 0;
        while (at < offset)
        {
            const uint32_t w = VM_ReadU32(b->m_data + at);
            at += static_cast<uint32_t>(VM_InstructionLength(w));
        }
        // The walk must land exactly on the offset: with instructions of 4 and 8 bytes it goes 0,
        // 4, 12, so offset 8 lies inside the second one and is refused.
        if (at != offset || offset + 4 > static_cast<uint32_t>(b->m_size)) return nullptr;
        return reinterpret_cast<uint32_t*>(b->m_data + offset);
    }
    return nullptr;
}

// Records the breakpoint without touching the code; VM_PlantBreakpoints writes the word later. The
// last slot is not handed out, which leaves 255 for the debugger.
bool VM_AddBreakpoint(uint64_t address)
{
    uint32_t* word = Debug_InstructionAt(address);
    if (word == nullptr) return false;
    // The whole range is searched for a duplicate before a free slot is taken, since a freed slot
    // may come before the one that already holds this word.
    for (int i = 0; i < kDebugBreakpointSlots - 1; ++i)
        if (VM_Breakpoints[i].address == word) return true;
    for (int i = 0; i < kDebugBreakpointSlots - 1; ++i)
    {
        SBreakpoint& b = VM_Breakpoints[i];
        if (b.address != nullptr) continue;
        b.address = word;
        // This must be the compiled word. Adding while the words are planted would save a
        // breakpoint word as if it were code.
        std::memcpy(&b.savedWord, word, 4);
        return true;
    }
    return false; // a full table ignores the request
}

void VM_RemoveBreakpoint(uint64_t address)
{
    uint32_t* word = Debug_InstructionAt(address);
    if (word == nullptr) return;
    for (int i = 0; i < kDebugBreakpointSlots - 1; ++i)
    {
        SBreakpoint& b = VM_Breakpoints[i];
        if (b.address != word) continue;
        std::memcpy(word, &b.savedWord, 4);
        b.address = nullptr;
        b.savedWord = 0;
        return;
    }
}

// The entries stay in the table, so the words can be planted again. Going down from the last slot
// means that, if two slots name the same word, the lower slot's saved word is written last and
// stays.
void VM_RestoreBreakpoints()
{
    for (int i = kDebugBreakpointSlots - 1; i >= 0; --i)
    {
        SBreakpoint& b = VM_Breakpoints[i];
        if (b.address != nullptr) std::memcpy(b.address, &b.savedWord, 4);
    }
}

// ---- the tick and the pause loop ----

void Debug_PickInstance()
{
    DebugLink& d = g_DebugLink;
    const bool down = g_DebugRunner.mouseLeftDown != nullptr && g_DebugRunner.mouseLeftDown();
    // Only a change of the button counts, so holding it does not pick again on each tick.
    if (down == d.lastMouseDown) return;
    d.lastMouseDown = down;
    if (!down) return;
    // A press that hits nothing leaves -1, so clicking an empty spot clears the earlier pick.
    d.pickedInstance = -1;
    if (Run_Room == nullptr) return;
    const double x = Views_MouseX(0);
    const double y = Views_MouseY(0);
    for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
    {
        if (i->i_deactivated || i->i_marked) continue;
        if (i->CollisionPoint(x, y, true))
        {
            d.pickedInstance = i->i_id;
            return;
        }
    }
}

namespace
{
void Tick(bool frameLoop)
{
    if (Debug_ServerInstance == nullptr) return;
    DebugLink& d = g_DebugLink;
    Debug_LastTickTime = Time_NowMicros();
    PollServer(true);
    // A command served by the poll may have shut the server down.
    if (Debug_ServerInstance == nullptr) return;
    // The first room is entered from the frame loop only, never inside a run.
    if (frameLoop && d.startPending && !g_Paused)
    {
        d.startPending = false;
        if (g_DebugRunner.startFirstRoom != nullptr) g_DebugRunner.startFirstRoom();
        g_Paused = false;
    }
    if (d.pinging) Ping();
    if (g_Paused)
    {
        Debug_PickInstance();
        if (g_Paused) return;
    }
    // Paused ticks return above, so held frames do not enter the fps sum and count.
    d.fpsSum += static_cast<float>(g_FrameClock.fps);
    ++d.fpsCount;
}
} // namespace

void Debug_Tick()
{
    Tick(true);
}

void Debug_TickInRun()
{
    Tick(false);
}

// Holds the caller until the debugger lets go. True means a step was asked for; false means the
// game runs on, is stopping, or has lost its server.
bool Debug_WaitWhilePaused()
{
    VM_BreakFlag = false;
    g_Paused = true;
    // The words stay restored while the game is held: commands edit the code
    // as compiled, and the VM plants them again when it goes on.
    VM_RestoreBreakpoints();
    do
    {
        Debug_PickInstance();
        Debug_LastTickTime = Time_NowMicros();
        Code_ProcessMessages();
        // A stop request came (in the end events, one that came during
        // them): nothing is held any more. Else the hold holds there too,
        // after game_end() as after a stop.
        if (VM_StopPending()) break;
        PollServer(false);
        if (Debug_ServerInstance == nullptr) break;
        // Tested ahead of g_Paused, because a step ends the hold even while the game still counts
        // as paused.
        if (VM_StepMode >= 0)
        {
            VM_UpdateDebugChecks();
            return true;
        }
        if (g_Paused) Thread::Sleep(1);
    } while (g_Paused);
    VM_UpdateDebugChecks();
    return false;
}

// ---- console capture ----

void Debug_AppendConsoleText(const char* text)
{
    DebugLink& d = g_DebugLink;
    if (!d.captureOn || text == nullptr) return;
    std::lock_guard<std::mutex> lock(g_CaptureLock);
    if (d.capture == nullptr)
    {
        d.capture = static_cast<char*>(ZK_ALLOC(kDebugCaptureSize));
        d.captureUsed = 0;
    }
    const size_t n = std::strlen(text);
    // Two bytes are kept back, so at most 32766 are used and the terminator fits: with 32760 used,
    // a text of 6 is taken and one of 7 is dropped.
    if (static_cast<size_t>(d.captureUsed) + n > kDebugCaptureSize - 2) return; // dropped whole
    std::memcpy(d.capture + d.captureUsed, text, n);
    d.captureUsed += static_cast<int>(n);
    d.capture[d.captureUsed] = '\0';
}

void Debug_TakeConsoleText(DebugWriter& w)
{
    DebugLink& d = g_DebugLink;
    std::lock_guard<std::mutex> lock(g_CaptureLock);
    w.String(d.capture != nullptr && d.captureUsed > 0 ? d.capture : "");
    d.captureUsed = 0;
    if (d.capture != nullptr) d.capture[0] = '\0';
}

// ---- the poll thread around modal dialogs ----

void Debug_StartPollThread()
{
    // Done even when no thread is started, because Debug_StopPollThread lifts the pause without
    // looking either.
    CProfiler::SetPaused(true);
    if (g_PollThread != nullptr || Debug_ServerInstance == nullptr) return;
    VM_BreakFlag = false;
    g_PollThread = new Thread();
    if (!g_PollThread->Start(PollBody, nullptr))
    {
        delete g_PollThread;
        g_PollThread = nullptr;
    }
}

void Debug_StopPollThread()
{
    CProfiler::SetPaused(false);
    if (g_PollThread == nullptr) return;
    g_PollThread->RequestQuit();
    // After the join the thread can neither set g_RaisePending nor restore breakpoint words, so
    // both steps below are final.
    g_PollThread->Join();
    delete g_PollThread;
    g_PollThread = nullptr;
    if (g_RaisePending.exchange(false) && g_DebugRunner.bringToFront != nullptr) g_DebugRunner.bringToFront();
    // The dialog's code goes on with its breakpoints in place.
    VM_PlantBreakpoints();
}

// ---- watches ----

void Debug_EvaluateWatch(VMBuffer* code, SValue* result)
{
    Value_Free(result);
    // A watch that writes no result reads as 0. The value is freed first, so the caller must pass
    // one that is already initialised.
    Value_SetReal(result, 0.0);
    if (g_WatchScratch == nullptr) g_WatchScratch = new CInstance(0.0f, 0.0f, 0, 0, false);
    DebugEvaluation evaluation;
    VMState* stopped = Debug_StoppedVM;
    CInstance* self = stopped != nullptr ? stopped->self : g_WatchScratch;
    CInstance* other = stopped != nullptr ? stopped->other : g_WatchScratch;
    if (self == nullptr) self = g_WatchScratch;
    if (other == nullptr) other = g_WatchScratch;
    {
        VMKeepCurrentRun keep;
        VM_Execute("watch", self, other, code, result, nullptr, nullptr);
    }
    if (Code_ErrorFlag)
    {
        Value_Free(result);
        Value_SetString(result, "Unable to evaluate");
    }
}

uint32_t Debug_MemoryInUse()
{
    int64_t bytes = MemoryManager::BytesInUse();
    // The capture buffer's size is taken off whether or not it has been allocated, then the result
    // is clamped: 40000 bytes report 7232, and 20000 report 0.
    bytes -= kDebugCaptureSize;
    if (bytes < 0) bytes = 0;
    return bytes > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

bool Debug_SendAll(zkSocket* client, const uint8_t* bytes, int count)
{
    // A short send on the non-blocking socket would cut the reply and break
    // the stream: the rest follows as the peer makes room, for a bounded time.
    const int64_t deadline = Time_NowMicros() + 5000000;
    int sent = 0;
    while (sent < count && client->m_socket != net::kNoHandle)
    {
        const int r = client->Send(bytes + sent, count - sent);
        if (r > 0)
        {
            sent += r;
            continue;
        }
        // Would-block and a send of 0 both wait and try again. The five seconds cover the whole
        // reply and are checked only after a send that took nothing.
        if (r < 0 && net::LastError() != net::kErrWouldBlock) return false;
        if (Time_NowMicros() > deadline) return false;
        net::WaitWritable(client->m_socket, 10000);
    }
    return sent == count;
}
