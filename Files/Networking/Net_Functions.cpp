// The script functions of networking and the platform's stores:
// - network_*: scripts name sockets and servers by their slot (0 to 63,
//   truncated); results are reals, negative for failures. Each handler checks
//   its arguments first ("Illegal argument count", "Illegal argument type",
//   not fatal) and leaves its starting result on any failure.
// - iap_*: in-app purchases over the store of Net_IAP.cpp.
// - push_* and win8_*: local push notifications and the store-app functions
//   of another system, there so that games calling them run; they answer with
//   a console line and a neutral result.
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

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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

// ---- in-app purchases ----

namespace
{
using namespace iap;

// A ds index from a script's real: its floor, -1 for NaN and values out of
// range (which name no structure).
int DsIndex(double d)
{
    d = std::floor(d);
    return d >= 0 && d < 2147483647.0 ? static_cast<int>(d) : -1;
}

bool CountIs(int argc, int n)
{
    if (argc == n) return true;
    Error_ShowRuntime("Illegal argument count", false);
    return false;
}

void F_IapActivate(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1)) return;
    if (Arg_IsString(argc, args, 0))
    {
        json_object* json = json_tokener_parse(Arg_TextOrEmpty(argc, args, 0));
        if (json != nullptr && json_object_is_type(json, json_type_object))
        {
            json_object_object_foreach(json, key, value)
            {
                AddProductFromJson(key, value);
            }
        }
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
                CDS_Map* map = DsMap_Get(DsIndex(VarReal(&item)));
                Value_Free(&item);
                if (map != nullptr) AddProductFromMap(map);
            }
    }
    Request request;
    request.type = REQUEST_ACTIVATE;
    SubmitRequest(request);
}

void F_IapStatus(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, g_State);
}

void F_IapAcquire(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (!CountIs(argc, 2)) return;
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument to iap_acquire() - product_id must be a string", false);
        return;
    }
    const char* product = Arg_TextOrEmpty(argc, args, 0);
    if (FindProduct(product) < 0)
    {
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", product);
        return;
    }
    int slot = NewPurchaseSlot();
    g_Purchases[static_cast<size_t>(slot)]->productId = product;
    Request request;
    request.type = REQUEST_ACQUIRE;
    request.product = product;
    if (Arg_IsString(argc, args, 1))
        request.payload = Arg_TextOrEmpty(argc, args, 1);
    else
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g", Arg_Real(argc, args, 1));
        request.payload = text;
    }
    request.purchaseIndex = slot;
    SubmitRequest(request);
    Value_SetReal(r, slot);
}

void F_IapConsume(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1)) return;
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument to iap_consume() - product_id must be a string", false);
        return;
    }
    const char* product = Arg_TextOrEmpty(argc, args, 0);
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
    if (!CountIs(argc, 1) || !Arg_IsString(argc, args, 0)) return;
    std::string product = Arg_TextOrEmpty(argc, args, 0);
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
    if (DsList_Get(list) == nullptr)
    {
        Error_ShowRuntime("Data structure with index does not exist.", false);
        return;
    }
    for (const CIAPProduct& p : g_Products)
        DsList_AddString(list, p.id.c_str());
}

void F_IapRestoreAll(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    Request request;
    request.type = REQUEST_RESTORE;
    SubmitRequest(request);
}

// The map argument of the details functions, cleared; -1 when it names no map.
int DetailsMap(double index)
{
    int map = DsIndex(index);
    if (DsMap_Get(map) == nullptr)
    {
        Error_ShowRuntime("Data structure with index does not exist.", false);
        return -1;
    }
    DsMap_ClearIndex(map);
    return map;
}

void F_IapProductDetails(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 2)) return;
    int index = -1;
    if (Arg_IsString(argc, args, 0))
        index = FindProduct(Arg_TextOrEmpty(argc, args, 0));
    else
    {
        double d = Arg_Real(argc, args, 0);
        if (d >= 0 && d < static_cast<double>(g_Products.size())) index = static_cast<int>(d);
    }
    if (index < 0) return;
    int map = DetailsMap(Arg_Real(argc, args, 1));
    if (map < 0) return;
    const CIAPProduct p = g_Products[static_cast<size_t>(index)];
    if (!p.verified)
    {
        Request request;
        request.type = REQUEST_DETAILS;
        request.product = p.id;
        SubmitRequest(request);
    }
    DsMap_AddString(map, "id", p.id.c_str());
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
        if (d >= 0 && d < static_cast<double>(g_Purchases.size()))
            p = g_Purchases[static_cast<size_t>(d)].get();
    }
    if (p == nullptr) return;
    int map = DetailsMap(Arg_Real(argc, args, 1));
    if (map < 0) return;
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
    Error_Show("IAP routine has been deprecated", true);
}
} // namespace

void InitIAPFunctions()
{
    EventMutex();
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

void F_PushMinusOne(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, -1.0);
}

void F_Win8(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

const struct
{
    const char* name;
    int argc;
} kWin8Functions[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};
} // namespace

void InitPushFunctions()
{
    DebugConsole->Output("InitPushFunctions...");
    Function_Add("push_local_notification", F_PushLocalNotification, 4);
    Function_Add("push_get_first_local_notification", F_PushMinusOne, 1);
    Function_Add("push_get_next_local_notification", F_PushMinusOne, 1);
    Function_Add("push_cancel_local_notification", F_PushMinusOne, 1);
}

void InitWin8Functions()
{
    for (const auto& f : kWin8Functions)
        Function_Add(f.name, F_Win8, f.argc);
}
