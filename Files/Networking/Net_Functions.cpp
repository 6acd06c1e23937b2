// The script functions of networking and the platform's stores:
// - network_*: scripts name sockets and servers by their slot (0 to 63,
//   truncated); results are reals, negative for failures. Each handler checks
//   its arguments first ("Illegal argument count", "Illegal argument type",
//   not fatal) and leaves its starting result on any failure.
// - iap_*: in-app purchases over the store of Net_IAP.cpp.
// - push_* and win8_*: local push notifications and the store-app functions
//   of another system, there so that games calling them run; they answer with
//   a console line and a neutral result.
// - the services functions that need nothing of the runner: achievements,
//   advertising and social networks, the inert platform services, base64 and
//   digests. The rest of the services group, and its registration, is in
//   Files/Function (Function_Services, Function_DeviceServices,
//   Function_OSServices).
#include "Networking/Net_Functions.h"
#include "Networking/Net_IAP.h"
#include "Networking/Net_IAP_Internal.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "Platform/Platform_Console.h"
#include "Variable/Variable_Convert.h"
#include "Networking/Net_Platform.h"
#include "Platform/Platform_Base64.h"
#include "Platform/Platform_Digest.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_UTF8.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// kinds: one letter per argument, 'r' a number, 's' a text.
bool CheckArgs(int argc, const SValue* args, const char* kinds)
{
    // The length of kinds is also the expected count: "rsr" asks for exactly three arguments, a
    // number, a text and a number. The count is compared first, so the loop below never reads past
    // either the arguments or the letters.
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
            // Only the first wrong argument is reported, so a bad call gives one message.
            Error_ShowRuntime("Illegal argument type", false);
            return false;
        }
    }
    return true;
}

// Handlers store a starting result and often replace it later, so the old value is released before
// the new one is written. Replacing a text without the free would leak it.
void SetReal(SValue* result, double d)
{
    Value_Free(result);
    Value_SetReal(result, d);
}

const char* Text(int argc, const SValue* args, int index)
{
    // A null text becomes an empty one, so the socket and resolver calls always receive a real
    // string.
    const char* t = Arg_GetString(argc, args, index);
    return t != nullptr ? t : "";
}

// The socket a send goes through: the slot's socket, or its server's own socket.
zkSocket* SendTarget(int index)
{
    // The server is looked up first: a slot that holds one sends through the server's own socket,
    // and only other slots fall through to the plain socket. The result can be null, which the
    // callers test.
    if (zkServer* server = Net_SlotServer(index)) return server->m_pSocket;
    return Net_SlotSocket(index);
}

bool InUse(int index)
{
    // The range is tested before the array is indexed, so a script may pass any number here.
    return index >= 0 && index < kNetSlotCount && g_NetSlots[index].inUse;
}

// The first size bytes of a buffer, never past its end.
int ClampSize(const IBuffer* buffer, int argc, const SValue* args, int index)
{
    int size = Arg_GetInt32(argc, args, index);
    // With a buffer of 100 bytes a request for 500 gives 100, and one for -1 gives 0. The buffer
    // must not be null, so callers look it up and test it first.
    return std::clamp(size, 0, buffer->m_Size);
}

void F_NetworkCreateSocket(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The failure answer is stored before anything can return early; the slot number replaces it
    // only at the end.
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "r")) return;
    Net_InitWinsock();
    int type = Arg_GetInt32(argc, args, 0);
    if (type == 2) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
    int slot = Net_AllocSlot();
    // The slot is claimed before the socket is created, so a full table returns here with nothing
    // to release.
    if (slot < 0) return;
    zkSocket* socket = new zkSocket(type);
    socket->m_slot = slot;
    socket->AllocReceiveBuffer(65536);
    // Type 1 opens its datagram socket at once, so it needs no connect call before it can send.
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
    // Accepts 1 to 1014 clients; 0 and 1015 are both refused. The test stands before the slot is
    // claimed, so a refused call leaves the table untouched.
    if (maxClients > 1014 || maxClients < 1)
    {
        Error_ShowRuntime("Illegal number of clients for server", false);
        return;
    }
    if (type == 2) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
    int slot = Net_AllocSlot();
    if (slot < 0) return;
    zkServer* server = new zkServer();
    // The slot refers to the server while Start runs, so a failed start has to undo this
    // assignment.
    g_NetSlots[slot].server = server;
    if (server->Start(type, port, maxClients, false) != 0)
    {
        // The slot is emptied before the server is deleted, so no slot is left pointing at a freed
        // server. The starting result of -1 stays.
        g_NetSlots[slot] = NetSlot{};
        Net_DeleteServer(server);
        return;
    }
    // The server learns its slot only after a successful start, and the script receives the same
    // number.
    server->SetId(slot);
    SetReal(result, slot);
}

// Shared body of network_connect and network_connect_raw. The login flag picks the handshake that
// ConnectLogin performs or a bare connection; all checks and the result are the same for both.
void Connect(SValue* result, int argc, SValue* args, bool login)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "rsr")) return;
    Net_InitWinsock();
    int index = Arg_GetInt32(argc, args, 0);
    zkSocket* socket = Net_SlotSocket(index);
    // A slot that holds a server or nothing has no socket to connect, and the starting result of 0
    // stays.
    if (socket == nullptr) return;
    // The handshake polls this process's servers; their events may destroy
    // the socket, which must outlive the call.
    NetPollScope scope;
    int port = Arg_GetInt32(argc, args, 2);
    // The socket's own answer is passed to the script unchanged.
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

// Shared body of network_send_packet and network_send_raw. With framed set the data goes through
// SendPacket, otherwise the bytes go out through Send as they are.
void Send(SValue* result, int argc, SValue* args, bool framed)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "rrr")) return;
    int index = Arg_GetInt32(argc, args, 0);
    // An unused or out-of-range slot ends the call before any lookup, with -1 and no message.
    if (!InUse(index)) return;
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(argc, args, 1));
    zkSocket* socket = SendTarget(index);
    // Both lookups must succeed, because ClampSize and the send read through these pointers
    // without a test.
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
    // An unknown buffer is reported as an error here, while the other send functions only answer
    // -1. A slot without a socket, tested after it, ends the call silently with 0.
    if (buffer == nullptr)
    {
        Error_ShowRuntime("Illegal Buffer ID", false);
        return;
    }
    zkSocket* socket = SendTarget(Arg_GetInt32(argc, args, 0));
    if (socket == nullptr) return;
    const int port = Arg_GetInt32(argc, args, 1);
    // The size is the fourth argument, cut to the buffer's length; the port and the buffer come
    // before it.
    const int size = ClampSize(buffer, argc, args, 3);
    int r = socket->SendBroadcast(port, buffer->m_pData, size);
    SetReal(result, r);
}

void F_NetworkSendUdp(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    // Arguments in order: slot, address text, port, buffer, size.
    if (!CheckArgs(argc, args, "rsrrr")) return;
    int index = Arg_GetInt32(argc, args, 0);
    if (!InUse(index)) return;
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(argc, args, 3));
    zkSocket* socket = SendTarget(index);
    if (buffer == nullptr || socket == nullptr) return;
    const char* address = Text(argc, args, 1);
    const int port = Arg_GetInt32(argc, args, 2);
    const int size = ClampSize(buffer, argc, args, 4);
    // The destination comes with each call, so a socket that was never connected can be used here.
    int r = socket->SendPacketTo(address, port, buffer->m_pData, size);
    SetReal(result, r);
}

void F_NetworkResolve(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_Free(result);
    // The empty text is the answer to a wrong call and to a name that does not resolve; it is
    // freed and replaced only on success.
    Value_SetString(result, "");
    if (!CheckArgs(argc, args, "s")) return;
    Net_InitWinsock();
    // A dotted IPv4 address has at most 15 characters, which leaves one byte for the closing zero.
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
    // The answer is 0 in every case. Beyond the argument checks, only a buffer number that names
    // no buffer is reported.
    if (Buffer_Get(Arg_GetInt32(argc, args, 1)) == nullptr) Error_ShowRuntime("Illegal Buffer ID", false);
}

void F_NetworkDestroy(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The answer is -1 in every case, also after a slot was destroyed, so scripts cannot read the
    // outcome from it.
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
    const int readTimeout = Arg_GetInt32(argc, args, 1);
    const int writeTimeout = Arg_GetInt32(argc, args, 2);
    // The answer stays 0 when the timeouts were applied, and also when the slot has no socket;
    // only a refusal by the socket gives -1.
    if (socket->ApplyTimeouts(readTimeout, writeTimeout) != 0) SetReal(result, -1);
}
} // namespace

void InitNetworkingFunctions()
{
    // The slot table is emptied before the functions that use it are registered. They are
    // registered with -1 as their argument count, because each handler checks its own count and
    // types through CheckArgs and reports mistakes itself.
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

// ---- in-app purchases ----

namespace
{
using namespace iap;

// A ds index from a script's real: its floor, -1 for NaN and values out of
// range (which name no structure).
int DsIndex(double d)
{
    // 3.9 gives 3, while -0.5 floors to -1 and is refused. NaN fails both comparisons. The upper
    // limit keeps the cast within the range of int, outside which its result is undefined.
    d = std::floor(d);
    return d >= 0 && d < 2147483647.0 ? static_cast<int>(d) : -1;
}

// Reports and answers false for a wrong count. Callers store their neutral result first, so they
// can return at once.
bool CountIs(int argc, int n)
{
    if (argc == n) return true;
    Error_ShowRuntime("Illegal argument count", false);
    return false;
}

// Products come in one of two forms: the text of a JSON object with one member per product, or the
// index of a list whose items are map indices. Either way an activation request follows.
void F_IapActivate(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1)) return;
    if (Arg_IsString(argc, args, 0))
    {
        json_object* json = json_tokener_parse(Arg_TextOrEmpty(argc, args, 0));
        // Text that does not parse gives null, and an array or a plain value is no object; both
        // add no products, but the store is still activated below.
        if (json != nullptr && json_object_is_type(json, json_type_object))
        {
            json_object_object_foreach(json, key, value)
            {
                AddProductFromJson(key, value);
            }
        }
        // The key and value in the loop belong to the parsed tree, so it is released only after
        // the last product has been added. This also covers parsed text that is not an object.
        if (json != nullptr) json_object_put(json);
    }
    else
    {
        CDS_List* list = DsList_Get(DsIndex(Arg_Real(argc, args, 0)));
        if (list != nullptr)
            for (int i = 0; i < list->Size(); ++i)
            {
                SValue item;
                list->FindValue(i, &item);
                // The item is read as a number and then freed, since only the map's index is
                // needed afterwards. Items that name no map are skipped and the remaining ones are
                // still read.
                CDS_Map* map = DsMap_Get(DsIndex(VarReal(&item)));
                Value_Free(&item);
                if (map != nullptr) AddProductFromMap(map);
            }
    }
    // Submitted after the products are added, so that the store already knows them when it handles
    // the activation.
    Request request;
    request.type = REQUEST_ACTIVATE;
    SubmitRequest(request);
}

void F_IapStatus(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    // Reads the state that the store code keeps in g_State. Two script names lead here, iap_status
    // and iap_store_status.
    Value_SetReal(r, g_State);
}

void F_IapAcquire(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // -1 means that no purchase was started. On success the answer is the purchase's position in
    // g_Purchases, which iap_purchase_details accepts as its first argument.
    Value_SetReal(r, -1.0);
    if (!CountIs(argc, 2)) return;
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument to iap_acquire() - product_id must be a string", false);
        return;
    }
    const char* product = Arg_TextOrEmpty(argc, args, 0);
    // Checked before a purchase slot is taken, so an unknown product leaves no empty record
    // behind.
    if (FindProduct(product) < 0)
    {
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", product);
        return;
    }
    int slot = NewPurchaseSlot();
    // The record receives its product before the request is submitted, because the request refers
    // to the record by its position only.
    g_Purchases[static_cast<size_t>(slot)]->productId = product;
    Request request;
    request.type = REQUEST_ACQUIRE;
    request.product = product;
    if (Arg_IsString(argc, args, 1))
        request.payload = Arg_TextOrEmpty(argc, args, 1);
    else
    {
        char text[64];
        // A numeric payload becomes text with six significant digits: 3.5 gives "3.5", but 1234567
        // gives "1.23457e+06". Scripts that need every digit have to pass a string.
        std::snprintf(text, sizeof text, "%g", Arg_Real(argc, args, 1));
        request.payload = text;
    }
    request.purchaseIndex = slot;
    SubmitRequest(request);
    Value_SetReal(r, slot);
}

void F_IapConsume(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The answer is 0 whether or not a request was submitted, so a script learns nothing about the
    // consumption from it.
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1)) return;
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument to iap_consume() - product_id must be a string", false);
        return;
    }
    const char* product = Arg_TextOrEmpty(argc, args, 0);
    // A product that was never added is reported on the console only, and no request is made for
    // it.
    if (FindProduct(product) < 0)
    {
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", product);
        return;
    }
    Request request;
    request.type = REQUEST_CONSUME;
    request.product = product;
    SubmitRequest(request);
}

void F_IapIsPurchased(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Unlike iap_consume, an argument that is not a string gives 0 without a message.
    if (!CountIs(argc, 1) || !Arg_IsString(argc, args, 0)) return;
    std::string product = Arg_TextOrEmpty(argc, args, 0);
    // Entries can be null, so each is tested before it is read. Only state 0 counts as purchased;
    // an entry for the product in another state does not end the search, since a later one may
    // match.
    for (const auto& p : g_Purchases)
        if (p != nullptr && p->productId == product && p->state == 0)
        {
            Value_SetReal(r, 1.0);
            return;
        }
}

void F_IapEnumerateProducts(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1)) return;
    int list = DsIndex(Arg_Real(argc, args, 0));
    // The list is tested once up front, so a bad index is reported even when there are no products
    // to add.
    if (DsList_Get(list) == nullptr)
    {
        Error_ShowRuntime("Data structure with index does not exist.", false);
        return;
    }
    // The list is not cleared first. When it was empty, the position of an id in it equals the
    // product's position in g_Products, which iap_product_details also accepts.
    for (const CIAPProduct& p : g_Products)
        DsList_AddString(list, p.id.c_str());
}

void F_IapRestoreAll(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // A restore names no product and no purchase record, so the type is the only field filled in.
    Request request;
    request.type = REQUEST_RESTORE;
    SubmitRequest(request);
}

// The map argument of the details functions, cleared; -1 when it names no map.
int DetailsMap(double index)
{
    int map = DsIndex(index);
    // Tested before the clear, so that an index naming no map is reported instead of being used.
    if (DsMap_Get(map) == nullptr)
    {
        Error_ShowRuntime("Data structure with index does not exist.", false);
        return -1;
    }
    // Entries of an earlier call are removed, or a field left out this time would still show its
    // old value.
    DsMap_ClearIndex(map);
    return map;
}

void F_IapProductDetails(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 2)) return;
    // The product may be named by its id or by its position. -1 marks it as not found in both
    // cases.
    int index = -1;
    if (Arg_IsString(argc, args, 0))
        index = FindProduct(Arg_TextOrEmpty(argc, args, 0));
    else
    {
        double d = Arg_Real(argc, args, 0);
        // The comparison is made on the double before the cast, so negative numbers, NaN and
        // values past the end keep -1. A fraction is cut off: 1.7 reads product 1.
        if (d >= 0 && d < static_cast<double>(g_Products.size())) index = static_cast<int>(d);
    }
    // An unknown product returns before DetailsMap is called, so the script's map keeps its
    // contents.
    if (index < 0) return;
    int map = DetailsMap(Arg_Real(argc, args, 1));
    if (map < 0) return;
    // A copy rather than a reference: the request submitted below could change g_Products, and the
    // fields are read after it.
    const CIAPProduct p = g_Products[static_cast<size_t>(index)];
    // Details are requested for a product that is not verified, but the call goes on and answers
    // with what is known now. The "verified" entry tells the script which case it got.
    if (!p.verified)
    {
        Request request;
        request.type = REQUEST_DETAILS;
        request.product = p.id;
        SubmitRequest(request);
    }
    DsMap_AddString(map, "id", p.id.c_str());
    // Empty texts are left out of the map, so a script has to test whether these keys exist. The
    // id and "verified" are always there.
    if (!p.title.empty()) DsMap_AddString(map, "title", p.title.c_str());
    if (!p.description.empty()) DsMap_AddString(map, "description", p.description.c_str());
    if (!p.price.empty()) DsMap_AddString(map, "price", p.price.c_str());
    if (!p.type.empty()) DsMap_AddString(map, "type", p.type.c_str());
    DsMap_AddReal(map, "verified", p.verified ? 1.0 : 0.0);
    Value_SetReal(r, 1.0);
}

void F_IapPurchaseDetails(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 2)) return;
    const CIAPPurchase* p = nullptr;
    // A text is compared with the order ids and the first match wins; a number is a position, as
    // answered by iap_acquire.
    if (Arg_IsString(argc, args, 0))
    {
        std::string order = Arg_TextOrEmpty(argc, args, 0);
        for (const auto& q : g_Purchases)
            if (q != nullptr && q->orderId == order)
            {
                p = q.get();
                break;
            }
    }
    else
    {
        double d = Arg_Real(argc, args, 0);
        // The range test on the double also refuses NaN. The entry found may itself be null, which
        // the test below treats like a position past the end.
        if (d >= 0 && d < static_cast<double>(g_Purchases.size()))
            p = g_Purchases[static_cast<size_t>(d)].get();
    }
    if (p == nullptr) return;
    int map = DetailsMap(Arg_Real(argc, args, 1));
    if (map < 0) return;
    // Unlike the product details, all eight entries are written even when their text is empty, so
    // their keys exist after every successful call.
    DsMap_AddString(map, "product", p->productId.c_str());
    DsMap_AddString(map, "order", p->orderId.c_str());
    DsMap_AddString(map, "receipt", p->receipt.c_str());
    DsMap_AddString(map, "payload", p->payload.c_str());
    DsMap_AddString(map, "token", p->token.c_str());
    DsMap_AddReal(map, "status", p->state);
    DsMap_AddReal(map, "time", p->time);
    DsMap_AddReal(map, "response", p->response);
    Value_SetReal(r, 1.0);
}

void F_IapDeprecated(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // Passes true, where the other error reports of these functions pass false.
    Error_Show("IAP routine has been deprecated", true);
}
} // namespace

void InitIAPFunctions()
{
    EventMutex();
    // The counts given here agree with those the handlers check through CountIs, so a handler and
    // its registration have to be changed together.
    Function_Add("iap_activate", F_IapActivate, 1);
    Function_Add("iap_status", F_IapStatus, 0);
    Function_Add("iap_store_status", F_IapStatus, 0);
    Function_Add("iap_acquire", F_IapAcquire, 2);
    Function_Add("iap_consume", F_IapConsume, 1);
    Function_Add("iap_is_purchased", F_IapIsPurchased, 1);
    Function_Add("iap_enumerate_products", F_IapEnumerateProducts, 1);
    Function_Add("iap_restore_all", F_IapRestoreAll, 0);
    Function_Add("iap_product_details", F_IapProductDetails, 2);
    Function_Add("iap_purchase_details", F_IapPurchaseDetails, 2);
    // Five retired names share one handler, which ignores its arguments; their counts matter only
    // to the registration.
    Function_Add("iap_event_queue", F_IapDeprecated, 0);
    Function_Add("iap_product_status", F_IapDeprecated, 1);
    Function_Add("iap_is_downloaded", F_IapDeprecated, 1);
    Function_Add("iap_product_files", F_IapDeprecated, 2);
    Function_Add("iap_files_purchased", F_IapDeprecated, 0);
}

// ---- push notifications and the store-app functions ----

namespace
{
void F_PushLocalNotification(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
}

// Answers -1 without a console line, unlike the function above. The two enumerating functions and
// the cancelling one share it, so a script that loops over notifications until a negative answer
// stops at once.
void F_PushMinusOne(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, -1.0);
}

// One handler serves every win8_* name. It ignores its arguments and writes a console line on each
// call, so a game that calls one in every step fills the console.
void F_Win8(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

} // namespace

void InitPushFunctions()
{
    DebugConsole->Output("InitPushFunctions...");
    // Four arguments for the posting function, one for each of the others.
    Function_Add("push_local_notification", F_PushLocalNotification, 4);
    Function_Add("push_get_first_local_notification", F_PushMinusOne, 1);
    Function_Add("push_get_next_local_notification", F_PushMinusOne, 1);
    Function_Add("push_cancel_local_notification", F_PushMinusOne, 1);
}

void InitWin8Functions()
{
    // The counts differ from name to name although the handler is shared, because they describe
    // the script call and not what the handler reads.
    Function_Add("win8_livetile_tile_notification", F_Win8, 4);
    Function_Add("win8_livetile_tile_clear", F_Win8, 0);
    Function_Add("win8_livetile_badge_notification", F_Win8, 1);
    Function_Add("win8_livetile_badge_clear", F_Win8, 0);
    Function_Add("win8_livetile_queue_enable", F_Win8, 1);
    Function_Add("win8_appbar_enable", F_Win8, 1);
    Function_Add("win8_appbar_add_element", F_Win8, 6);
    Function_Add("win8_appbar_remove_element", F_Win8, 1);
    Function_Add("win8_share_image", F_Win8, 3);
    Function_Add("win8_share_screenshot", F_Win8, 2);
    Function_Add("win8_share_file", F_Win8, 3);
    Function_Add("win8_share_url", F_Win8, 3);
    Function_Add("win8_share_text", F_Win8, 3);
    Function_Add("win8_settingscharm_add_entry", F_Win8, 2);
    Function_Add("win8_settingscharm_add_html_entry", F_Win8, 3);
    Function_Add("win8_settingscharm_add_xaml_entry", F_Win8, 4);
    Function_Add("win8_settingscharm_set_xaml_property", F_Win8, 4);
    Function_Add("win8_settingscharm_get_xaml_property", F_Win8, 3);
    Function_Add("win8_settingscharm_remove_entry", F_Win8, 1);
    Function_Add("win8_search_enable", F_Win8, 1);
    Function_Add("win8_search_disable", F_Win8, 0);
    Function_Add("win8_search_add_suggestions", F_Win8, 1);
    Function_Add("win8_device_touchscreen_available", F_Win8, 0);
    Function_Add("win8_secondarytile_pin", F_Win8, 8);
    Function_Add("win8_secondarytile_delete", F_Win8, 1);
    Function_Add("win8_secondarytile_badge_notification", F_Win8, 2);
    Function_Add("win8_livetile_notification_begin", F_Win8, 1);
    Function_Add("win8_livetile_notification_secondary_begin", F_Win8, 2);
    Function_Add("win8_livetile_notification_expiry", F_Win8, 1);
    Function_Add("win8_livetile_notification_tag", F_Win8, 1);
    Function_Add("win8_livetile_notification_text_add", F_Win8, 1);
    Function_Add("win8_livetile_notification_image_add", F_Win8, 1);
    Function_Add("win8_livetile_notification_end", F_Win8, 0);
}

// ---- achievement, advertising, clickable-ad and social-network functions ----
// Achievement, leaderboard, advertising, clickable-ad and social-network
// functions of the services layer. The platform has none of these services:
// the functions check their arguments, report misuse and answer what an
// absent service answers.

namespace
{

// Passes its argument through and reports only when it is false. Written after CountIs in a
// condition, it runs only when the count was right, so a bad call gives one message and not two.
bool TypeOk(bool ok)
{
    if (!ok) Error_ShowRuntime("Illegal argument type", false);
    return ok;
}
bool AllNumbers(int argc, const SValue* args)
{
    // True for a call without arguments, so callers that need some check the count first.
    for (int i = 0; i < argc; ++i)
        if (!Arg_IsNumber(argc, args, i)) return false;
    return true;
}
// The slot an argument names; "Illegal advertising slot number" outside 0 .. 4.
bool SlotOk(double d)
{
    // -0.5 is accepted as slot 0 and 4.9 as slot 4, while -1 and 5 are refused. NaN fails the
    // comparisons and is refused too.
    if (d > -1.0 && d < 5.0) return true; // truncates to 0 .. 4
    Error_ShowRuntime("Illegal advertising slot number", false);
    return false;
}

// Checks nothing and answers 0, so it can stand behind names with any argument count.
void F_Zero(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
}

// Each N makes a separate function, because the handler signature leaves no room for the expected
// count. The answer is stored before the check, so a wrong call also gets 0.
template <int N> void F_Count(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    CountIs(argc, N);
}

void F_AchievementAvailable(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // The cache is asked only when the count is right, so a wrong call answers 0 even while the
    // cache is on.
    if (CountIs(argc, 0) && AchievementCache_IsEnabled()) Value_SetReal(r, 1.0);
}

void F_AchievementEvent(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    ReleaseConsole->Output("Calling F_Vuzo_AchievementEvent\n");
}

// achievement_post, achievement_increment, achievement_post_score: a name and
// a value; posted only while the achievement cache is on (never here).
void F_AchievementPost(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The order matters: argument 1 is looked at only once the count is known to be 2.
    if (!CountIs(argc, 2) || !TypeOk(Arg_IsString(argc, args, 0) && Arg_IsNumber(argc, args, 1))) return;
}

void F_MapLeaderboard(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // Two counts are valid, so CountIs does not fit here. The registration allows the shorter call
    // through Function_Admit.
    if (argc != 2 && argc != 3) Error_ShowRuntime("Illegal argument count", false);
}

void F_AcceptChallenge(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    // The answer is a text even for a wrong call, so the script always gets the same type back.
    Value_SetString(r, "");
    CountIs(argc, 0);
}

// Checks for N numbers, the count before the types, and answers 0 whatever the outcome.
template <int N> void F_AllReal(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, N)) return;
    TypeOk(AllNumbers(argc, args));
}

void F_AdsMove(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 3) || !TypeOk(AllNumbers(argc, args))) return;
    // The third argument is the slot, after two other numbers. The check is made only for its
    // message; the result stays 0 either way.
    SlotOk(Arg_Real(argc, args, 2));
}

// ads_disable, ads_get_display_width, ads_get_display_height: one slot.
void F_AdsSlot(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1) || !TypeOk(Arg_IsNumber(argc, args, 0))) return;
    SlotOk(Arg_Real(argc, args, 0));
}

void F_LeaveRating(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 4)) return;
    // All four arguments must be strings. The tests stop at the first that is not, and TypeOk
    // reports the mistake once.
    TypeOk(Arg_IsString(argc, args, 0) && Arg_IsString(argc, args, 1) && Arg_IsString(argc, args, 2) &&
           Arg_IsString(argc, args, 3));
}

} // namespace

void InitSocialServiceFunctions()
{
    // Answer 0 whatever their arguments are (the platform operations behind
    // some of them are empty; the fixed answers are 0 here).
    Function_Add("achievement_show_achievements", F_Zero, 0);
    Function_Add("achievement_show_leaderboards", F_Zero, 0);
    Function_Add("achievement_load_friends", F_Zero, 0);
    Function_Add("achievement_load_progress", F_Zero, 0);
    Function_Add("achievement_send_challenge", F_Zero, 5);
    Function_Add("achievement_get_challenges", F_Zero, 0);
    Function_Add("achievement_reset", F_Zero, 0);
    Function_Add("clickable_add", F_Zero, 6);
    Function_Add("clickable_add_ext", F_Zero, 8);
    Function_Add("clickable_change", F_Zero, 4);
    Function_Add("clickable_change_ext", F_Zero, 5);
    Function_Add("clickable_delete", F_Zero, 1);
    Function_Add("clickable_exists", F_Zero, 1);
    Function_Add("clickable_set_style", F_Zero, 2);
    Function_Add("playhaven_hide_notification_badge", F_Zero, 0);
    Function_Add("playhaven_update_notification_badge", F_Zero, 0);
    Function_Add("ads_engagement_launch", F_Zero, 1);
    Function_Add("pocketchange_display_shop", F_Zero, 0);
    Function_Add("pocketchange_display_reward", F_Zero, 0);
    Function_Add("achievement_show", F_Zero, 2);
    Function_Add("achievement_get_pic", F_Zero, 1);
    Function_Add("achievement_get_info", F_Zero, 1);
    Function_Add("achievement_load_leaderboard", F_Zero, 4);
    Function_Add("achievement_show_challenge_notifications", F_Zero, 3);
    Function_Add("playhaven_position_notification_badge", F_Zero, 4);
    Function_Add("ads_setup", F_Zero, 2);
    Function_Add("ads_set_reward_callback", F_Zero, 1);
    Function_Add("ads_engagement_available", F_Zero, 1);
    Function_Add("ads_engagement_active", F_Zero, 1);
    Function_Add("playhaven_add_notification_badge", F_Zero, 5);
    Function_Add("ads_interstitial_available", F_Zero, 0);
    Function_Add("ads_interstitial_display", F_Zero, 0);

    // From here on the handlers check their count as well. The number in F_Count and the
    // registered one must agree, or a call that the registration accepts would be reported as
    // wrong.
    Function_Add("achievement_login", F_Count<0>, 0);

    Function_Add("Vuzo_LoginAchievements", F_Count<0>, 0);
    Function_Add("achievement_logout", F_Count<0>, 0);
    Function_Add("Vuzo_LogoutAchievements", F_Count<0>, 0);
    Function_Add("openfeint_start", F_Count<0>, 0);
    Function_Add("Vuzo_OF_StartDashboard", F_Count<0>, 0);
    Function_Add("ads_event_preload", F_Count<1>, 1);
    Function_Add("ads_event", F_Count<1>, 1);
    Function_Add("achievement_map_achievement", F_Count<2>, 2);
    Function_Add("Vuzo_OF_AddAchievement", F_Count<2>, 2);
    Function_Add("openfeint_send_challenge", F_Count<3>, 3);
    Function_Add("Vuzo_OF_SendChallenge", F_Count<3>, 3);
    Function_Add("openfeint_send_invite", F_Count<1>, 1);
    Function_Add("Vuzo_OF_SendInvite", F_Count<1>, 1);
    Function_Add("openfeint_send_social", F_Count<3>, 3);
    Function_Add("Vuzo_OF_SendSocial", F_Count<3>, 3);
    Function_Add("openfeint_set_url", F_Count<1>, 1);
    Function_Add("Vuzo_OF_SetURL", F_Count<1>, 1);
    Function_Add("openfeint_send_result", F_Count<2>, 2);
    Function_Add("Vuzo_OF_SendChallengeResult", F_Count<2>, 2);

    // Two names share this handler, which is the only one in this list that asks the achievement
    // cache for its answer.
    Function_Add("achievement_available", F_AchievementAvailable, 0);

    Function_Add("Vuzo_AchievementsAvailable", F_AchievementAvailable, 0);
    Function_Add("achievement_login_status", F_Count<0>, 0);
    Function_Add("Vuzo_OF_IsOnline", F_Count<0>, 0);
    Function_Add("achievement_event", F_AchievementEvent, 1);
    Function_Add("achievement_post", F_AchievementPost, 2);
    Function_Add("Vuzo_PostAchievement", F_AchievementPost, 2);
    Function_Add("achievement_increment", F_AchievementPost, 2);
    Function_Add("achievement_post_score", F_AchievementPost, 2);
    Function_Add("Vuzo_PostScore", F_AchievementPost, 2);
    // Registered with three arguments; the two calls after this pair also admit two, which matches
    // the counts the handler accepts.
    Function_Add("achievement_map_leaderboard", F_MapLeaderboard, 3);
    Function_Add("Vuzo_OF_AddLeaderboard", F_MapLeaderboard, 3);
    Function_Admit("achievement_map_leaderboard", {2}); // the kind is then 1
    Function_Admit("Vuzo_OF_AddLeaderboard", {2});
    Function_Add("openfeint_accept_challenge", F_AcceptChallenge, 0);
    Function_Add("Vuzo_OF_AcceptChallenge", F_AcceptChallenge, 0);
    // The older name takes five numbers and ads_enable three, so they are separate instances of
    // one template.
    Function_Add("Vuzo_EnableAds", F_AllReal<5>, 5);
    Function_Add("ads_enable", F_AllReal<3>, 3);
    Function_Add("ads_move", F_AdsMove, 3);
    Function_Add("ads_disable", F_AdsSlot, 1);
    Function_Add("Vuzo_DisableAds", F_AdsSlot, 1);
    Function_Add("ads_get_display_width", F_AdsSlot, 1);
    Function_Add("ads_get_display_height", F_AdsSlot, 1);
    Function_Add("shop_leave_rating", F_LeaveRating, 4);
    Function_Add("Vuzo_LeaveRating", F_LeaveRating, 4);
}

// ---- the inert services ----
// Social-network, online-save, phone-tile, haptics and analytics functions of
// the services layer. None of these services exists on this platform: the
// functions check their arguments, report wrong calls and answer fixed
// values, so that games written for other targets run unchanged.

namespace
{

// Real 0, and "Illegal argument count" unless exactly `expected` arguments came.
void ZeroExpecting(SValue* result, int argc, int expected)
{
    // The result is stored before the report, so a wrong call still leaves a valid value.
    Value_SetReal(result, 0.0);
    if (argc != expected) Error_ShowRuntime("Illegal argument count", false);
}

void F_Empty(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "");
}

void F_FacebookStatus(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    // A fixed text, so a script waiting for the login to finish never sees another state.
    Value_SetString(result, "IDLE");
}
// This and the facebook functions below that call ZeroExpecting differ only in the count they
// pass. Each must match the count registered for its name in InitInertServiceFunctions.
void F_Zero1(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 1);
}
void F_FacebookDialog(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 3);
}
void F_FacebookGraphRequest(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 4);
}
void F_FacebookSendInvite(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 5);
}
void F_FacebookPostMessage(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 7);
}
void F_FacebookLogout(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 0);
}
void F_EmptyNone(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    // Answers an empty text, also after reporting arguments that should not be there.
    Value_SetString(r, "");
    if (argc != 0) Error_ShowRuntime("Illegal argument count", false);
}
void F_FacebookRequestPermissions(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    // -1 is the answer to a correct call as well as to a wrong one.
    Value_SetReal(r, -1.0);
    if (argc != 1) Error_ShowRuntime("Illegal argument count", false);
}

const char kNoPhone[] = "Windows Phone functionality not supported on this platform\n";

// A tile function taking one argument of one kind.
template <bool (*Accept)(int, const SValue*, int), const char* Line>
void F_Tile(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    // The count is tested first, so Accept never looks at a missing argument. A wrong call writes
    // its own usage line to the console and raises no script error. The text goes through "%s" so
    // that it is never read as a format.
    DebugConsole->Output("%s", argc == 1 && Accept(argc, args, 0) ? kNoPhone : Line);
}

// A string literal cannot be a template argument, but a named array with static storage can, so
// each usage line gets its own array. Adjacent literals join: kTitle becomes "incorrect arguments
// to winphone_tile_title( title )" and a line end.
#define ZK_TILE_LINE(id, text) constexpr char id[] = "incorrect arguments to " text "\n";
ZK_TILE_LINE(kTitle, "winphone_tile_title( title )")
ZK_TILE_LINE(kCount, "winphone_tile_count( count )")
ZK_TILE_LINE(kBackTitle, "winphone_tile_back_title( title )")
ZK_TILE_LINE(kBackContent, "winphone_tile_back_content( content )")
ZK_TILE_LINE(kBackContentWide, "winphone_tile_back_content_wide( content )")
ZK_TILE_LINE(kFrontImage, "winphone_tile_front_image( filename )")
ZK_TILE_LINE(kFrontImageSmall, "winphone_tile_front_image_small( filename )")
ZK_TILE_LINE(kFrontImageWide, "winphone_tile_front_image_wide( filename )")
ZK_TILE_LINE(kBackImage, "winphone_tile_back_image( filename )")
ZK_TILE_LINE(kBackImageWide, "winphone_tile_back_image_wide( filename )")
ZK_TILE_LINE(kBackgroundColor, "winphone_tile_background_color( color )")
ZK_TILE_LINE(kIconImage, "winphone_tile_icon_image( filename )")
ZK_TILE_LINE(kSmallIconImage, "winphone_tile_small_icon_image( filename )")
ZK_TILE_LINE(kSmallBackgroundImage, "winphone_tile_small_background_image( filename )")
#undef ZK_TILE_LINE

void F_WinphoneTileWideContent(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc == 2 && (Arg_IsString(argc, args, 0) || Arg_IsNumber(argc, args, 1)))
    {
        DebugConsole->Output("%s", kNoPhone);
        return;
    }
    DebugConsole->Output("incorrect arguments to winphone_tile_wide_content( content, index )\n");
    // Calls with two arguments can only reach this point because of their types, so the count
    // selects the message.
    Error_ShowRuntime(argc != 2 ? "Illegal argument count" : "Illegal argument type", false);
}

void F_WinphoneTileCycleImages(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    // One to nine file names are accepted, and only the first is checked to be a string. The
    // function is registered with -1, which leaves the range check to this line.
    if (argc >= 1 && argc <= 9 && Arg_IsString(argc, args, 0))
    {
        DebugConsole->Output("%s", kNoPhone);
        return;
    }
    DebugConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_ShowRuntime("Illegal argument count", false);
}

// The effect player does not exist here.
void F_ImmersionPlayEffect(SValue* result, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(result, 0.0);
    // Only a call without arguments is reported; further arguments are ignored.
    if (argc < 1) Error_Show("Too few arguments to immersion_play()", false);
}

// There is no analytics service: the checks only.
void F_AnalyticsEvent(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "");
}

void F_AnalyticsEventExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetString(result, "");
    // The first argument is the event's name. Without it, or without room for at least one pair
    // after it, the call ends with an empty text and no message.
    if (argc < 1 || !Arg_IsString(argc, args, 0) || argc < 3) return;
    // Pairs start at argument 1. Five arguments give the pairs 1-2 and 3-4; with four, the last
    // has no partner and is not looked at.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!Arg_IsString(argc, args, i) || !Arg_IsNumber(argc, args, i + 1))
        {
            // The first bad pair ends the check, so a call gives at most one message.
            Error_Show("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
}
} // namespace

void InitInertServiceFunctions()
{
    // F_Zero comes from the social functions above and checks nothing, so facebook_init and
    // facebook_launch_offerwall never report a wrong call.
    Function_Add("facebook_init", F_Zero, 0);
    Function_Add("facebook_login", F_Zero1, 1);
    Function_Add("facebook_status", F_FacebookStatus, 0);
    Function_Add("facebook_graph_request", F_FacebookGraphRequest, 4);
    Function_Add("facebook_dialog", F_FacebookDialog, 3);
    Function_Add("facebook_launch_offerwall", F_Zero, 1);
    Function_Add("facebook_post_message", F_FacebookPostMessage, 7);
    Function_Add("facebook_send_invite", F_FacebookSendInvite, 5);
    Function_Add("facebook_user_id", F_EmptyNone, 0);
    Function_Add("facebook_accesstoken", F_EmptyNone, 0);
    Function_Add("facebook_logout", F_FacebookLogout, 0);
    Function_Add("facebook_check_permission", F_Zero1, 1);
    Function_Add("facebook_request_read_permissions", F_FacebookRequestPermissions, 1);
    Function_Add("facebook_request_publish_permissions", F_FacebookRequestPermissions, 1);

    // These answer an empty text for any arguments; the counts matter only to the registration.
    Function_Add("plindoraLogin", F_Empty, 2);
    Function_Add("plindoraSave", F_Empty, 2);
    Function_Add("plindoraLoad", F_Empty, 1);
    Function_Add("plindoraIsLoggedIn", F_Empty, 0);
    Function_Add("plindoraIsLoaded", F_Empty, 0);

    // Each name pairs a type test with the usage line to print when that test fails. Name, test
    // and line have to be kept in step by hand.
    Function_Add("winphone_tile_title", F_Tile<Arg_IsString, kTitle>, 1);
    Function_Add("winphone_tile_count", F_Tile<Arg_IsNumber, kCount>, 1);
    Function_Add("winphone_tile_back_title", F_Tile<Arg_IsString, kBackTitle>, 1);
    Function_Add("winphone_tile_back_content", F_Tile<Arg_IsString, kBackContent>, 1);
    Function_Add("winphone_tile_back_content_wide", F_Tile<Arg_IsString, kBackContentWide>, 1);
    Function_Add("winphone_tile_front_image", F_Tile<Arg_IsString, kFrontImage>, 1);
    Function_Add("winphone_tile_front_image_small", F_Tile<Arg_IsString, kFrontImageSmall>, 1);
    Function_Add("winphone_tile_front_image_wide", F_Tile<Arg_IsString, kFrontImageWide>, 1);
    Function_Add("winphone_tile_back_image", F_Tile<Arg_IsString, kBackImage>, 1);
    Function_Add("winphone_tile_back_image_wide", F_Tile<Arg_IsString, kBackImageWide>, 1);
    // Both spellings share one instance, so a wrong call through either prints the usage line with
    // "color".
    Function_Add("winphone_tile_background_color", F_Tile<Arg_IsNumber, kBackgroundColor>, 1);
    Function_Add("winphone_tile_background_colour", F_Tile<Arg_IsNumber, kBackgroundColor>, 1);
    Function_Add("winphone_tile_icon_image", F_Tile<Arg_IsString, kIconImage>, 1);
    Function_Add("winphone_tile_small_icon_image", F_Tile<Arg_IsString, kSmallIconImage>, 1);
    Function_Add("winphone_tile_small_background_image", F_Tile<Arg_IsString, kSmallBackgroundImage>, 1);
    Function_Add("winphone_tile_wide_content", F_WinphoneTileWideContent, 2);
    Function_Add("winphone_tile_cycle_images", F_WinphoneTileCycleImages, -1);

    Function_Add("immersion_play_effect", F_ImmersionPlayEffect, 1);
    Function_Add("immersion_stop", F_Zero, 0);

    Function_Add("analytics_event", F_AnalyticsEvent, 1);
    // Registered with -1 because the number of pairs varies; the handler checks what it gets.
    Function_Add("analytics_event_ext", F_AnalyticsEventExt, -1);

    // Two neutral functions, one answering a number and one a text.
    Function_Add("extension_stubfunc_real", F_Zero, 0);
    Function_Add("extension_stubfunc_string", F_Empty, 0);
}

// ---- base64 and digests ----
// The services layer's base64 and digest functions: base64_encode,
// base64_decode, md5_* and sha1_* of strings (as UTF-8 bytes or as 16-bit
// units) and of files. Each takes one string; a wrong call or a file found
// nowhere gives an empty string.

namespace
{
// The argument's text when the call has exactly one string argument.
const char* OneString(int argc, const SValue* args)
{
    // Null stands for a wrong call and differs from an empty string. An empty string is valid
    // input, and its digest is the digest of no bytes rather than an empty result.
    if (argc != 1 || !Arg_IsString(argc, args, 0)) return nullptr;
    return Arg_TextOrEmpty(argc, args, 0);
}

void SetHex(SValue* result, const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        // The high half of the byte comes first, so 0x3A gives "3a". The 16 bytes of an MD5 digest
        // become 32 characters and the 20 of a SHA-1 digest become 40.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    Value_SetString(result, text.c_str());
}

// The text as 16-bit units, little-endian, without a terminating unit.
std::vector<uint8_t> Utf16Bytes(const char* text)
{
    std::vector<uint8_t> bytes;
    while (*text != 0)
    {
        // The call moves text on past the character it read, which is what ends the loop.
        uint16_t c = utf8_get_char(&text);
        // Low byte first: "A" gives 41 00 and the euro sign, U+20AC, gives AC 20. The digest
        // depends on this order, so changing it would change every result.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// An incremental digest over either algorithm.
struct Digest
{
    // Chosen once in the constructor. It decides which of the two contexts is used from then on;
    // the other stays zeroed and untouched.
    bool sha1 = false;
    MD5Context md5{};
    SHA1Context sha{};

    explicit Digest(bool useSha1) : sha1(useSha1)
    {
        if (sha1)
            SHA1_Reset(&sha);
        else
            MD5_Init(&md5);
    }
    void Add(const void* data, size_t length)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0)
        {
            // The digest calls take a 32-bit length while a size_t can be longer, so the data goes
            // in by pieces of at most 1 GiB: 2.5 GiB makes three pieces of 1, 1 and 0.5. The split
            // does not change the digest, and a length of 0 adds nothing.
            uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
            if (sha1)
                SHA1_Input(&sha, p, piece);
            else
                MD5_Update(&md5, p, piece);
            p += piece;
            length -= piece;
        }
    }
    // Closes the digest and writes it as hex text. It is the last call on a Digest; nothing may be
    // added afterwards.
    void Finish(SValue* result)
    {
        if (sha1)
        {
            uint8_t out[20];
            // The digest is read out only when the computation succeeded; otherwise the script
            // gets an empty text.
            if (!SHA1_Result(&sha))
            {
                Value_SetString(result, "");
                return;
            }
            SHA1_GetDigest(&sha, out);
            SetHex(result, out, sizeof out);
        }
        else
        {
            MD5_Final(&md5);
            SetHex(result, md5.digest, sizeof md5.digest);
        }
    }
};

// Shared body of the four string digests. With unicode set the text is converted to 16-bit units
// first; otherwise its bytes go in as they are, without the closing zero. The same text therefore
// gives different digests in the two forms.
void DigestString(SValue* result, int argc, SValue* args, bool sha1, bool unicode)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    Digest digest(sha1);
    if (unicode)
    {
        std::vector<uint8_t> bytes = Utf16Bytes(text);
        digest.Add(bytes.data(), bytes.size());
    }
    else
        digest.Add(text, std::strlen(text));
    digest.Finish(result);
}

// Adds the file's bytes in chunks; false when it cannot be opened.
bool AddFile(Digest& digest, const char* path)
{
    // The "e" asks the C library to close the file in a child process that runs another program.
    std::FILE* f = std::fopen(path, "rbe");
    if (f == nullptr) return false;
    uint8_t chunk[2048];
    for (;;)
    {
        size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got > 0) digest.Add(chunk, got);
        // A file of 5,000 bytes gives reads of 2,048, 2,048 and 904, and the short one ends the
        // loop. When the length is a multiple of 2,048, one more read gives 0 bytes and ends it.
        if (got < sizeof chunk) break;
    }
    std::fclose(f);
    return true;
}

// The save area first, then the bundle.
void DigestFile(SValue* result, int argc, SValue* args, bool sha1)
{
    const char* name = OneString(argc, args);
    char path[2048];
    Digest digest(sha1);
    // A file in the save area hides one of the same name in the bundle, so a game that has saved
    // its own copy gets the digest of that copy.
    if (name != nullptr && File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (name != nullptr && File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        path[0] = 0;
    // The digest is finished only after the file could be opened, so an unreadable file gives an
    // empty text and not the digest of no bytes.
    if (path[0] != 0 && AddFile(digest, path))
        digest.Finish(result);
    else
        Value_SetString(result, "");
}

void F_Base64Encode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    size_t length = std::strlen(text);
    // Every 3 bytes, or the rest of them, become 4 characters, and one more holds the closing
    // zero: 5 bytes give (5 + 2) / 3 * 4 + 1 = 9. An empty text gives 1, so the buffer is never
    // empty.
    std::vector<char> out((length + 2) / 3 * 4 + 1, 0);
    Base64_Encode(reinterpret_cast<const unsigned char*>(text), length, out.data());
    Value_SetString(result, out.data());
}

void F_Base64Decode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    // Four characters carry at most 3 bytes, so 8 characters need 6, and the capacity is 10. The
    // spare bytes stay zero from the initialisation and end the text.
    size_t capacity = std::strlen(text) * 3 / 4 + 4;
    std::vector<unsigned char> out(capacity, 0);
    Base64_Decode(text, capacity, out.data(), true);
    // The result is passed on as a zero-terminated text, so decoded data that contains a zero byte
    // ends there for the script.
    Value_SetString(result, reinterpret_cast<const char*>(out.data()));
}

// The six functions from here on only select the variant. The two flags of DigestString are SHA-1
// and then 16-bit units, so (false, true) is MD5 over 16-bit units; DigestFile takes the SHA-1
// flag alone.
void F_Md5StringUtf8(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, false, false);
}
void F_Md5StringUnicode(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, false, true);
}
void F_Md5File(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestFile(r, argc, args, false);
}
void F_Sha1StringUtf8(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, true, false);
}
void F_Sha1StringUnicode(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, true, true);
}
void F_Sha1File(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestFile(r, argc, args, true);
}
} // namespace

void InitDigestFunctions()
{
    // All are registered with one argument. OneString checks the count again together with the
    // type, and a wrong call gives an empty text without a message.
    Function_Add("base64_encode", F_Base64Encode, 1);
    Function_Add("base64_decode", F_Base64Decode, 1);
    Function_Add("md5_string_utf8", F_Md5StringUtf8, 1);
    Function_Add("md5_string_unicode", F_Md5StringUnicode, 1);
    Function_Add("md5_file", F_Md5File, 1);
    Function_Add("sha1_string_utf8", F_Sha1StringUtf8, 1);
    Function_Add("sha1_string_unicode", F_Sha1StringUnicode, 1);
    Function_Add("sha1_file", F_Sha1File, 1);
}
