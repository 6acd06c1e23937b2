/*
 * Keeps the table of 64 slots through which scripts reach sockets and servers, and performs other
 * event 68 for them. Net_Poll walks the slots and lets each server or socket take in its data; the
 * Net_Fire functions fill one shared map and hand it to the g_NetEvents hook, by default
 * Net_PerformEvent. Handlers run inside a poll and may destroy what is being polled, so
 * Net_DeleteSocket and Net_DeleteServer park objects on dead lists while g_pollDepth is above
 * zero. The rest resolves IPv4 names and prints socket errors and hex dumps.
 */
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "DS/DS_Map.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Room/Room_RunState.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace net = host::net;

NetSlot g_NetSlots[kNetSlotCount];
int Net_LastError = 0;
NetEventHooks g_NetEvents;
NetDebuggerHooks g_NetDebugger;
int Net_EventMap = -1;

namespace
{
// The number of NetPollScope objects alive. A flag would not do: the end of a nested scope would
// free objects that the outer poll still uses.
int g_pollDepth = 0;
// Deleted while a poll ran; freed when the outermost poll returns.
std::vector<zkSocket*> g_deadSockets;
std::vector<zkServer*> g_deadServers;

void FreeDead()
{
    // Freeing a server deletes its own socket, which joins the list again
    // only while a poll runs: none does here.
    while (!g_deadServers.empty() || !g_deadSockets.empty())
    {
        // Swapped into a local list first, so a destructor that queues more deletions cannot
        // invalidate the loop; the outer while picks up what was added.
        std::vector<zkServer*> servers;
        servers.swap(g_deadServers);
        for (zkServer* s : servers)
            delete s;
        std::vector<zkSocket*> sockets;
        sockets.swap(g_deadSockets);
        for (zkSocket* s : sockets)
            delete s;
    }
}
} // namespace

NetPollScope::NetPollScope()
{
    ++g_pollDepth;
}

NetPollScope::~NetPollScope()
{
    // With one nested scope the count goes 1, 2, 1, 0 and only the last step frees. It is already
    // zero when FreeDead runs, so deletions made by destructors take effect at once instead of
    // being queued.
    if (--g_pollDepth == 0) FreeDead();
}

void Net_DeleteSocket(zkSocket* socket)
{
    if (socket == nullptr || socket->m_dead) return;
    // Set before Close and before queuing, so a second call for an object still on the dead list
    // returns above and it is not freed twice.
    socket->m_dead = true;
    socket->Close();
    if (g_pollDepth > 0)
        g_deadSockets.push_back(socket);
    else
        delete socket;
}

void Net_DeleteServer(zkServer* server)
{
    if (server == nullptr || server->m_dead) return;
    server->m_dead = true;
    if (server->m_pSocket != nullptr) server->m_pSocket->Close();
    if (g_pollDepth > 0)
        g_deadServers.push_back(server);
    else
        delete server;
}

int Net_AllocSlot()
{
    for (int i = 0; i < kNetSlotCount; ++i)
        if (!g_NetSlots[i].inUse)
        {
            // Claimed with both pointers null, for the caller to fill in. Until then the lookups
            // return null for this slot and Net_Poll passes over it.
            g_NetSlots[i] = NetSlot{true, nullptr, nullptr};
            return i;
        }
    return -1;
}

int Net_ReleaseSocket(zkSocket* socket)
{
    for (int i = 0; i < kNetSlotCount; ++i)
    {
        NetSlot& slot = g_NetSlots[i];
        if (!slot.inUse || slot.socket != socket) continue;
        zkSocket* s = slot.socket;
        zkServer* server = slot.server;
        // Emptied before the deletions, so code they reach finds the slot free; the pointers were
        // copied out for that reason. The servers' client lists are not touched here, unlike in
        // Net_DestroySlot.
        slot = NetSlot{};
        Net_DeleteSocket(s);
        Net_DeleteServer(server);
        return i;
    }
    return -1;
}

void Net_ClearSlots()
{
    for (NetSlot& slot : g_NetSlots)
        slot.inUse = false;
}

zkSocket* Net_SlotSocket(int index)
{
    if (index < 0 || index >= kNetSlotCount || !g_NetSlots[index].inUse) return nullptr;
    return g_NetSlots[index].socket;
}

zkServer* Net_SlotServer(int index)
{
    if (index < 0 || index >= kNetSlotCount || !g_NetSlots[index].inUse) return nullptr;
    return g_NetSlots[index].server;
}

void Net_DestroySlot(int index)
{
    if (index < 0 || index >= kNetSlotCount || !g_NetSlots[index].inUse) return;
    NetSlot& slot = g_NetSlots[index];
    zkServer* server = slot.server;
    zkSocket* socket = slot.socket;
    slot = NetSlot{};
    Net_DeleteServer(server);
    if (socket != nullptr)
    {
        // The socket may be a client of servers in other slots. Each must drop it before the
        // object goes, or it would keep a pointer to freed memory. This slot's own server is not
        // visited, as the slot is already empty.
        for (NetSlot& other : g_NetSlots)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
        socket->Close();
        // Has to come before Net_DeleteSocket, which outside a poll frees the object at once.
        socket->m_state = 3;
        Net_DeleteSocket(socket);
    }
}

void Net_DestroyAll()
{
    for (int i = 0; i < kNetSlotCount; ++i)
        Net_DestroySlot(i);
    if (g_pollDepth == 0) FreeDead();
}

void Net_Poll()
{
    NetPollScope scope;
    for (int i = 0; i < kNetSlotCount; ++i)
    {
        // Events fired by a poll may free or claim slots, so the table is read anew at each index.
        // A slot claimed at a higher index is still polled in this pass; one at a lower index
        // waits for the next.
        if (!g_NetSlots[i].inUse) continue;
        if (zkServer* server = g_NetSlots[i].server)
        {
            server->Poll();
            continue;
        }
        zkSocket* socket = g_NetSlots[i].socket;
        if (socket == nullptr || socket->m_dead || !socket->HasReceiveBuffer()) continue;
        int n = socket->ReadPending();
        if (n > 0) socket->ReceivePackets(n, nullptr);
    }
}

void Net_PollServers()
{
    NetPollScope scope;
    for (int i = 0; i < kNetSlotCount; ++i)
        if (g_NetSlots[i].inUse && g_NetSlots[i].server != nullptr) g_NetSlots[i].server->Poll();
}

bool Net_ResolveAddress(const char* host, net::Address* out)
{
    if (host == nullptr) host = "";
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    // A numeric address needs no lookup and leaves Net_LastError as it was, so that value tells
    // something about this call only after a false result.
    if (net::ParseNumeric(host, 4, out)) return true;
    // Only IPv4 answers: addresses travel as four bytes and dotted texts.
    Net_LastError = net::Resolve(host, 4, out);
    return Net_LastError == 0;
}

bool Net_ResolveToText(const char* host, char* out)
{
    net::Address a;
    if (!Net_ResolveAddress(host, &a)) return false;
    std::snprintf(out, 16, "%d.%d.%d.%d", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
    return true;
}

void Net_InitWinsock()
{
    // POSIX sockets need no start-up, and sends never raise SIGPIPE.
}

const char* Net_SocketErrorText(int code)
{
    switch (code)
    {
        case 10004:
            return "Error (WSAEINTR): interrupted system call\r\n";
        case 10009:
            return "Error (WSAEBADF): bad file number\r\n";
        case 10013:
            return "Error (WSAEACCES): permission denied\r\n";
        case 10014:
            return "Error (WSAEFAULT): bad address\r\n";
        case 10022:
            return "Error (WSAEINVAL): invalid argument\r\n";
        case 10024:
            return "Error (WSAEMFILE): too many open files\r\n";
        case 10035:
            return "Error (WSAEWOULDBLOCK): operation would block\r\n";
        case 10036:
            return "Error (WSAEINPROGRESS): operation now in progress\r\n";
        case 10037:
            return "Error (WSAEALREADY): operation already in progress\r\n";
        case 10038:
            return "Error (WSAENOTSOCK): socket operation on non-socket\r\n";
        case 10039:
            return "Error (WSAEDESTADDRREQ): destination address required\r\n";
        case 10040:
            return "Error (WSAEDESTADDRREQ): message too long\r\n";
        case 10041:
            return "Error (WSAEPROTOTYPE): protocol wrong type for socket\r\n";
        case 10042:
            return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\r\n";
        case 10043:
            return "Error (WSAEPROTONOSUPPORT): protocol not suppported\r\n";
        case 10045:
            return "Error (WSAEOPNOTSUPP): operation not supported on socket\r\n";
        case 10060:
            return "Error (WSAETIMEDOUT): Connection timed out.\r\n";
        case 10061:
            return "Error (WSAECONNREFUSED): Connection refused.\r\n";
        case 10108:
            return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\r\n";
        default:
            return nullptr;
    }
}

void Net_PrintSocketError()
{
    const char* text = Net_SocketErrorText(net::LastError());
    if (text != nullptr) DebugConsole->Output("%s", text);
}

void Net_HexDump(tagIConsole* console, const uint8_t* bytes, int length)
{
    if (console == nullptr || bytes == nullptr) return;
    for (int line = 0; line < length; line += 16)
    {
        int n = length - line < 16 ? length - line : 16;
        // Eight offset digits, four separator characters, three characters per byte in hex, a tab
        // and two per byte as text make 93 for a full line, or 94 with the terminator, which fits
        // the 95 reserved.
        char text[8 + 4 + 16 * 3 + 1 + 16 * 2 + 2];
        int p = std::snprintf(text, sizeof(text), "%08x :: ", line);
        for (int i = 0; i < n; ++i)
            p += std::snprintf(text + p, sizeof(text) - p, " %02x", bytes[line + i]);
        p += std::snprintf(text + p, sizeof(text) - p, "\t");
        for (int i = 0; i < n; ++i)
        {
            unsigned char c = bytes[line + i];
            p += std::snprintf(text + p, sizeof(text) - p, " %c", std::isalnum(c) ? c : '.');
        }
        console->Output("%s\n", text);
    }
}

void Net_PerformEvent(int mapIndex, bool skipWhilePending)
{
    g_AsyncLoadMap = mapIndex;
    // The list is read afresh at every object: a handler may change it.
    const EventObjectList& list = g_EventObjectLists[EVENT_OTHER][68];
    for (int i = 0; i < list.count; ++i)
    {
        CObject* object = Object_Find(list.objects[i]);
        if (object == nullptr) continue;
        SLinkedListNode<CInstance>* next;
        for (SLinkedListNode<CInstance>* n = object->m_Instances.m_pFirst; n != nullptr; n = next)
        {
            // Taken before the event runs, since the handler may destroy this instance and change
            // its place in the list.
            next = n->m_pNext;
            CInstance* inst = n->m_pObj;
            if (inst->i_marked) continue; // destroyed, waiting to be freed
            if (skipWhilePending)
                PerformEvent_Instance(inst, inst, EVENT_OTHER, 68);
            else
                PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 68);
        }
    }
    g_AsyncLoadMap = -1;
}

void Net_ResetEventMap()
{
    // A script may have destroyed the map: it is then made again.
    if (Net_EventMap >= 0 && DsMap_Get(Net_EventMap) != nullptr)
        DsMap_ClearIndex(Net_EventMap);
    else
        Net_EventMap = DsMap_Create();
}

void Net_FireSocketEvent(int serverId, int slot, bool connected)
{
    Net_ResetEventMap();
    // The address is read through the slot, so a disconnection has to be reported before the slot
    // is emptied; otherwise ip is an empty text.
    zkSocket* s = Net_SlotSocket(slot);
    DsMap_AddReal(Net_EventMap, "type", connected ? 1.0 : 2.0);
    DsMap_AddReal(Net_EventMap, "id", serverId);
    DsMap_AddReal(Net_EventMap, "socket", slot);
    DsMap_AddString(Net_EventMap, "ip", s != nullptr ? s->m_addressText : "");
    if (g_NetEvents.perform != nullptr) g_NetEvents.perform(Net_EventMap, true);
}

void Net_FireDataEvent(int slot, int bufferIndex, int size)
{
    Net_ResetEventMap();
    zkSocket* s = Net_SlotSocket(slot);
    // For a server slot, ip and port are those of the server's own socket.
    if (zkServer* server = Net_SlotServer(slot)) s = server->m_pSocket;
    DsMap_AddReal(Net_EventMap, "type", 3.0);
    DsMap_AddReal(Net_EventMap, "id", slot);
    DsMap_AddReal(Net_EventMap, "buffer", bufferIndex);
    DsMap_AddReal(Net_EventMap, "size", size);
    DsMap_AddString(Net_EventMap, "ip", s != nullptr ? s->m_addressText : "");
    DsMap_AddReal(Net_EventMap, "port", s != nullptr ? s->m_port : 0);
    if (g_NetEvents.perform != nullptr) g_NetEvents.perform(Net_EventMap, false);
}
