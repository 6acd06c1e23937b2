// The network_ script functions. Scripts name sockets and servers by their
// slot (0 to 63, truncated); results are reals, negative for failures. Each
// handler checks its arguments first ("Illegal argument count", "Illegal
// argument type", not fatal) and leaves its starting result on any failure.
#include "Networking/Net_Functions.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"

#include <algorithm>
#include <cstring>

namespace
{
// kinds: one letter per argument, 'r' a number, 's' a text.
bool CheckArgs(int argc, const SValue* args, const char* kinds)
{
    if (argc != static_cast<int>(std::strlen(kinds)))
    {
        Error_ShowRuntime("Illegal argument count", false);
        return false;
    }
    for (int i = 0; i < argc; ++i)
    {
        bool ok = kinds[i] == 's' ? Arg_IsString(argc, args, i) : Arg_IsNumber(argc, args, i);
        if (!ok)
        {
            Error_ShowRuntime("Illegal argument type", false);
            return false;
        }
    }
    return true;
}

void SetReal(SValue* result, double d)
{
    Value_Free(result);
    Value_SetReal(result, d);
}

const char* Text(int argc, const SValue* args, int index)
{
    const char* t = Arg_GetString(argc, args, index);
    return t != nullptr ? t : "";
}

// The socket a send goes through: the slot's socket, or its server's own socket.
zkSocket* SendTarget(int index)
{
    if (zkServer* server = Net_SlotServer(index)) return server->m_pSocket;
    return Net_SlotSocket(index);
}

bool InUse(int index)
{
    return index >= 0 && index < kNetSlotCount && g_NetSlots[index].inUse;
}

// The first size bytes of a buffer, never past its end.
int ClampSize(const IBuffer* buffer, int argc, const SValue* args, int index)
{
    int size = Arg_GetInt32(argc, args, index);
    return std::clamp(size, 0, buffer->m_Size);
}

void F_NetworkCreateSocket(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "r")) return;
    Net_InitWinsock();
    int type = Arg_GetInt32(argc, args, 0);
    if (type == 2) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
    int slot = Net_AllocSlot();
    if (slot < 0) return;
    zkSocket* socket = new zkSocket(type);
    socket->m_slot = slot;
    socket->AllocReceiveBuffer(65536);
    if (type == 1) socket->CreateDatagramSocket();
    g_NetSlots[slot].socket = socket;
    SetReal(result, slot);
}

void F_NetworkCreateServer(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "rrr")) return;
    Net_InitWinsock();
    int type = Arg_GetInt32(argc, args, 0);
    int port = Arg_GetInt32(argc, args, 1);
    int maxClients = Arg_GetInt32(argc, args, 2);
    if (maxClients > 1014 || maxClients < 1)
    {
        Error_ShowRuntime("Illegal number of clients for server", false);
        return;
    }
    if (type == 2) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
    int slot = Net_AllocSlot();
    if (slot < 0) return;
    zkServer* server = new zkServer();
    g_NetSlots[slot].server = server;
    if (server->Start(type, port, maxClients, false) != 0)
    {
        g_NetSlots[slot] = NetSlot{};
        Net_DeleteServer(server);
        return;
    }
    server->SetId(slot);
    SetReal(result, slot);
}

void Connect(SValue* result, int argc, SValue* args, bool login)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "rsr")) return;
    Net_InitWinsock();
    int index = Arg_GetInt32(argc, args, 0);
    zkSocket* socket = Net_SlotSocket(index);
    if (socket == nullptr) return;
    // The handshake polls this process's servers; their events may destroy
    // the socket, which must outlive the call.
    NetPollScope scope;
    int port = Arg_GetInt32(argc, args, 2);
    int r =
        login ? socket->ConnectLogin(Text(argc, args, 1), port) : socket->Connect(Text(argc, args, 1), port);
    SetReal(result, r);
}

void F_NetworkConnect(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Connect(result, argc, args, true);
}

void F_NetworkConnectRaw(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Connect(result, argc, args, false);
}

void Send(SValue* result, int argc, SValue* args, bool framed)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "rrr")) return;
    int index = Arg_GetInt32(argc, args, 0);
    if (!InUse(index)) return;
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(argc, args, 1));
    zkSocket* socket = SendTarget(index);
    if (buffer == nullptr || socket == nullptr) return;
    int size = ClampSize(buffer, argc, args, 2);
    int r = framed ? socket->SendPacket(buffer->m_pData, size) : socket->Send(buffer->m_pData, size);
    SetReal(result, r);
}

void F_NetworkSendPacket(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Send(result, argc, args, true);
}

void F_NetworkSendRaw(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Send(result, argc, args, false);
}

void F_NetworkSendBroadcast(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "rrrr")) return;
    Net_InitWinsock();
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(argc, args, 2));
    if (buffer == nullptr)
    {
        Error_ShowRuntime("Illegal Buffer ID", false);
        return;
    }
    zkSocket* socket = SendTarget(Arg_GetInt32(argc, args, 0));
    if (socket == nullptr) return;
    int r =
        socket->SendBroadcast(Arg_GetInt32(argc, args, 1), buffer->m_pData, ClampSize(buffer, argc, args, 3));
    SetReal(result, r);
}

void F_NetworkSendUdp(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "rsrrr")) return;
    int index = Arg_GetInt32(argc, args, 0);
    if (!InUse(index)) return;
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(argc, args, 3));
    zkSocket* socket = SendTarget(index);
    if (buffer == nullptr || socket == nullptr) return;
    int r = socket->SendPacketTo(Text(argc, args, 1), Arg_GetInt32(argc, args, 2), buffer->m_pData,
                                 ClampSize(buffer, argc, args, 4));
    SetReal(result, r);
}

void F_NetworkResolve(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_Free(result);
    Value_SetString(result, "");
    if (!CheckArgs(argc, args, "s")) return;
    Net_InitWinsock();
    char text[16];
    if (Net_ResolveToText(Text(argc, args, 0), text))
    {
        Value_Free(result);
        Value_SetString(result, text);
    }
}

void F_NetworkReceivePacket(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "rrr")) return;
    if (Buffer_Get(Arg_GetInt32(argc, args, 1)) == nullptr) Error_ShowRuntime("Illegal Buffer ID", false);
}

void F_NetworkDestroy(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "r")) return;
    Net_DestroySlot(Arg_GetInt32(argc, args, 0));
}

void F_NetworkSetTimeout(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "rrr")) return;
    zkSocket* socket = SendTarget(Arg_GetInt32(argc, args, 0));
    if (socket == nullptr) return;
    if (socket->ApplyTimeouts(Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2)) != 0)
        SetReal(result, -1);
}
} // namespace

void InitNetworkingFunctions()
{
    Net_ClearSlots();
    Function_Add("network_create_socket", F_NetworkCreateSocket, -1);
    Function_Add("network_create_server", F_NetworkCreateServer, -1);
    Function_Add("network_connect", F_NetworkConnect, -1);
    Function_Add("network_connect_raw", F_NetworkConnectRaw, -1);
    Function_Add("network_send_packet", F_NetworkSendPacket, -1);
    Function_Add("network_send_raw", F_NetworkSendRaw, -1);
    Function_Add("network_send_broadcast", F_NetworkSendBroadcast, -1);
    Function_Add("network_send_udp", F_NetworkSendUdp, -1);
    Function_Add("network_resolve", F_NetworkResolve, -1);
    Function_Add("network_receive_packet", F_NetworkReceivePacket, -1);
    Function_Add("network_destroy", F_NetworkDestroy, -1);
    Function_Add("network_set_timeout", F_NetworkSetTimeout, -1);
}
