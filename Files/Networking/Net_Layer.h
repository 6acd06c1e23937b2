// The networking layer's shared state: the 64 socket slots through which
// scripts name sockets and servers, the networking events (other event 68)
// with their result map, address resolution, the per-step poll, and the
// socket error texts.
//
// Contract
// - Everything runs on the main thread (the debugger's poll thread only while
//   the main thread is held and does not poll).
// - Events are performed inside the poll. While any poll (or a wait that
//   polls) runs, deleted sockets and servers are only marked dead; they are
//   freed when the outermost poll returns (NetPollScope).
#pragma once
#include "Host/Net/Net.h"

#include <cstdint>

class zkSocket;
class zkServer;
struct tagIConsole;

inline constexpr int kNetSlotCount = 64;

struct NetSlot
{
    bool inUse = false;
    zkSocket* socket = nullptr;
    zkServer* server = nullptr;
};
extern NetSlot g_NetSlots[kNetSlotCount];

// The result of the latest name resolution or connect.
extern int Net_LastError;

// Performs other event 68 for every instance of every object that has it,
// with async_load naming the map. skipWhilePending: instances are skipped
// while a room or game request is pending (connections), else not (data).
void Net_PerformEvent(int mapIndex, bool skipWhilePending);

// Where the events go: Net_PerformEvent unless replaced (tests record them).
struct NetEventHooks
{
    void (*perform)(int mapIndex, bool skipWhilePending) = Net_PerformEvent;
};
extern NetEventHooks g_NetEvents;

// What the remote debugger fills in when it serves its clients.
struct NetDebuggerHooks
{
    // A command at the start of the bytes (count >= 8, beginning with the
    // debugger's magic and 44); returns the bytes it used. The client's reply
    // buffer has been rewound.
    int (*command)(zkSocket* client, const uint8_t* bytes, int count) = nullptr;
    // A debugger client logged in, or went away (before it is deleted).
    void (*connected)(zkSocket* client) = nullptr;
    void (*disconnected)(zkSocket* client) = nullptr;
};
extern NetDebuggerHooks g_NetDebugger;

// Slots.
int Net_AllocSlot();
// Frees the lowest slot holding the socket and deletes its socket and server;
// the slot index, or -1.
int Net_ReleaseSocket(zkSocket* socket);
void Net_ClearSlots();
void Net_DestroySlot(int index);
void Net_DestroyAll();
// The socket or server of an in-use slot (null otherwise).
zkSocket* Net_SlotSocket(int index);
zkServer* Net_SlotServer(int index);

// Deleting: at once outside a poll, else when the outermost poll returns.
void Net_DeleteSocket(zkSocket* socket);
void Net_DeleteServer(zkServer* server);

// Marks a poll in progress for its lifetime.
class NetPollScope
{
  public:
    NetPollScope();
    ~NetPollScope();
    NetPollScope(const NetPollScope&) = delete;
    NetPollScope& operator=(const NetPollScope&) = delete;
};

// Once per step: every in-use slot in order.
void Net_Poll();
// Every server in the slot table.
void Net_PollServers();

// A new IPv4 address for a name (port 0): "localhost" is 127.0.0.1, a dotted
// quad is taken as it is, anything else is looked up; false with the error
// in Net_LastError.
bool Net_ResolveAddress(const char* host, host::net::Address* out);
// The dotted text (at most 15 characters) into out[16]; false when unresolved.
bool Net_ResolveToText(const char* host, char* out);
void Net_InitWinsock();
// The text of the last socket error on the debug console (nothing for others).
void Net_PrintSocketError();
const char* Net_SocketErrorText(int code);
void Net_HexDump(tagIConsole* console, const uint8_t* bytes, int length);

// The networking event map (-1 until first used).
extern int Net_EventMap;
void Net_ResetEventMap();
void Net_FireSocketEvent(int serverId, int slot, bool connected);
void Net_FireDataEvent(int slot, int bufferIndex, int size);
