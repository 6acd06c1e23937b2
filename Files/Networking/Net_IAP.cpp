/*
 * Tracks in-app purchase products, purchases and requests, and reports the store's answers to
 * scripts. g_State decides whether SubmitRequest dispatches a request, defers it or drops it.
 * Answers come in through the IAP_On* functions, which only queue events under a mutex.
 * IAP_PumpEvents later takes that queue, updates the product and purchase tables, moves g_State
 * on, starts at most one deferred request per event and runs the script event with a temporary ds
 * map. The back end has no store: activation is answered with status -1, which leaves the state at
 * -1.
 */
#include "Networking/Net_IAP.h"
#include "Networking/Net_IAP_Internal.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "Networking/Net_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Thread.h"
#include "Room/Room_RunState.h"
#include "Variable/Variable_Convert.h"

#include <json-c/json.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace iap
{
// An event of the store back end; json is owned (null for types 0 and 4).
struct StoreEvent
{
    int type = 0;
    double number = 0; // the status of type 0, the result of type 4
    // Released by hand with json_object_put. Copies of an event share this pointer, so it must be
    // released once: by IAP_PumpEvents after processing, or by IAP_Reset for events still queued.
    json_object* json = nullptr;
};

std::vector<CIAPProduct> g_Products;
// A slot's position is the index scripts receive, so a consumed purchase leaves a null slot
// instead of being erased. Check for null before using an entry.
std::vector<std::unique_ptr<CIAPPurchase>> g_Purchases;
// Requests made while another is open, run first in, first out as the open ones settle.
std::deque<Request> g_Deferred;
std::vector<StoreEvent> g_StoreEvents; // under g_EventMutex
Mutex* g_EventMutex = nullptr;
// -2 before any activation, -1 after a refused one, 0 while activating, 1 idle, 2 while a
// purchase, consume or details request is open, 3 while restoring.
int g_State = -2;

// Made on first use and kept across IAP_Reset, which empties the queue but leaves the mutex.
Mutex& EventMutex()
{
    if (g_EventMutex == nullptr) g_EventMutex = new Mutex("comsiapevents");
    return *g_EventMutex;
}

void QueueEvent(const StoreEvent& e)
{
    Mutex& m = EventMutex();
    m.Lock();
    g_StoreEvents.push_back(e);
    m.Unlock();
}

bool SameText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// ---- the back end: no store exists here ----

void Backend_Activate()
{
    // Goes through the event queue like any answer: the state stays 0 until the next
    // IAP_PumpEvents, which sets it to -1 and tells the scripts status -1.
    IAP_OnStoreStatus(-1);
}
void Backend_Purchase(const std::string&, const std::string&, int) {}
void Backend_Consume(const std::string&) {}
void Backend_Details(const std::string&) {}
void Backend_Restore() {}

// Sets the busy state for the request before calling the back end. The state then holds until
// IAP_PumpEvents processes an event that settles it.
void DispatchRequest(const Request& r)
{
    switch (r.type)
    {
        case REQUEST_ACTIVATE:
            g_State = 0;
            Backend_Activate();
            break;
        case REQUEST_ACQUIRE:
            g_State = 2;
            Backend_Purchase(r.product, r.payload, r.purchaseIndex);
            break;
        case REQUEST_CONSUME:
            g_State = 2;
            Backend_Consume(r.product);
            break;
        case REQUEST_DETAILS:
            g_State = 2;
            Backend_Details(r.product);
            break;
        case REQUEST_RESTORE:
            g_State = 3;
            Backend_Restore();
            break;
        // No back end call is made for any other type, so no answer could end it; the store is
        // idle again at once.
        default:
            g_State = 1;
            break;
    }
}

// Only an idle store (1) takes ordinary requests, and only a store that is not active (-2 or -1)
// takes an activation. In states 0 and 2 any request, activation included, waits in g_Deferred.
void SubmitRequest(const Request& r)
{
    switch (g_State)
    {
        case 0:
        case 2:
            DebugConsole->Output("BILLING: Request deferred, store isn't available right now\n");
            g_Deferred.push_back(r);
            break;
        case 1:
            if (r.type == REQUEST_ACTIVATE)
                DebugConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
            else
                DispatchRequest(r);
            break;
        case -2:
        case -1:
            if (r.type == REQUEST_ACTIVATE)
                DispatchRequest(r);
            else
                DebugConsole->Output("BILLING: Request ignored; Store is not available\n");
            break;
        default: // restoring: dropped
            break;
    }
}

// Exact, case-sensitive match. With duplicate ids the first entry wins.
int FindProduct(const std::string& id)
{
    for (size_t i = 0; i < g_Products.size(); ++i)
        if (g_Products[i].id == id) return static_cast<int>(i);
    return -1;
}

// ---- JSON members, names compared without regard to case ----

json_object* Member(json_object* object, const char* name)
{
    // The result is borrowed from the object and must not be used after the object is released.
    // json-c holds a JSON null as a null pointer, so a null member looks the same as a missing
    // one.
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return nullptr;
    json_object_object_foreach(object, key, value)
    {
        if (strcasecmp(key, name) == 0) return value;
    }
    return nullptr;
}

// Leaves *out untouched when the member is missing or null. Values that are not strings come as
// their JSON text, so the number 12 gives "12" and true gives "true".
bool MemberText(json_object* object, const char* name, std::string* out)
{
    json_object* v = Member(object, name);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return false;
    const char* text = json_object_get_string(v);
    *out = text != nullptr ? text : "";
    return true;
}

// A number member as an integer (numbers truncated, numeric texts read);
// out-of-range values are clamped by the JSON library.
int MemberInt(json_object* object, const char* name, int fallback)
{
    json_object* v = Member(object, name);
    return v != nullptr ? json_object_get_int(v) : fallback;
}

// A price given as a number becomes its text with two decimals.
std::string PriceText(json_object* v)
{
    if (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))
    {
        // A price of 1.5 gives "1.50". A text price is passed on unchanged.
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", json_object_get_double(v));
        return text;
    }
    const char* s = json_object_get_string(v);
    return s != nullptr ? s : "";
}

// ---- products from a script's description ----

std::string MapText(CDS_Map* map, const char* key, bool* present)
{
    // The temporary key is needed only for the lookup and is freed before the entry is read.
    SValue k;
    Value_SetString(&k, key);
    DsMapEntry* e = map->Find(&k);
    Value_Free(&k);
    *present = e != nullptr;
    if (e == nullptr) return "";
    if (Value_Kind(&e->value) == VALUE_STRING) return e->value.str != nullptr ? e->value.str : "";
    // Any value that is not a string is formatted as a number, for every key: an id given as 7
    // becomes "7.00".
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", VarReal(&e->value));
    return text;
}

void AddProductFromMap(CDS_Map* map)
{
    CIAPProduct p;
    bool present;
    p.id = MapText(map, "id", &present);
    p.title = MapText(map, "title", &present);
    p.description = MapText(map, "description", &present);
    p.price = MapText(map, "price", &present);
    p.type = MapText(map, "type", &present);
    // "itemType" is read only when "type" is absent; a present but empty "type" is kept.
    if (!present) p.type = MapText(map, "itemType", &present);
    // Appended without looking for the same id, unlike UpdateProduct, which replaces an existing
    // entry.
    g_Products.push_back(p);
}

// The id argument stands unless details has its own "id". Details that are not an object, null
// included, give a product with just the id. These four names must match in case, while "type" and
// "itemType" match in any case.
void AddProductFromJson(const char* id, json_object* details)
{
    CIAPProduct p;
    p.id = id;
    if (json_object_is_type(details, json_type_object))
    {
        json_object_object_foreach(details, key, value)
        {
            const char* s = json_object_get_string(value);
            std::string text = s != nullptr ? s : "";
            if (std::strcmp(key, "id") == 0)
                p.id = text;
            else if (std::strcmp(key, "title") == 0)
                p.title = text;
            else if (std::strcmp(key, "description") == 0)
                p.description = text;
            else if (std::strcmp(key, "price") == 0)
                p.price = PriceText(value);
        }
        std::string type;
        if (MemberText(details, "type", &type) || MemberText(details, "itemType", &type)) p.type = type;
    }
    g_Products.push_back(p);
}

// ---- store events ----

int UpdateProduct(json_object* json, std::string* id)
{
    CIAPProduct p;
    // Without a product id nothing is stored and the event reports index -1.
    if (!MemberText(json, "productId", &p.id) || p.id.empty()) return -1;
    MemberText(json, "title", &p.title);
    MemberText(json, "price", &p.price);
    MemberText(json, "description", &p.description);
    MemberText(json, "type", &p.type);
    p.verified = true;
    *id = p.id;
    int index = FindProduct(p.id);
    if (index < 0)
    {
        g_Products.push_back(p);
        return static_cast<int>(g_Products.size()) - 1;
    }
    // The whole entry is replaced, so a field missing from this answer becomes empty even if a
    // script's description had filled it.
    g_Products[static_cast<size_t>(index)] = p;
    return index;
}

// Reuses the lowest null slot before growing the list, so the other purchases keep their indexes.
// The index of a consumed purchase can later name a new one.
int NewPurchaseSlot()
{
    for (size_t i = 0; i < g_Purchases.size(); ++i)
        if (g_Purchases[i] == nullptr)
        {
            g_Purchases[i] = std::make_unique<CIAPPurchase>();
            return static_cast<int>(i);
        }
    g_Purchases.push_back(std::make_unique<CIAPPurchase>());
    return static_cast<int>(g_Purchases.size()) - 1;
}

// Looks for the slot to overwrite in three steps: the given purchaseIndex if it holds the same
// product, then an equal non-empty order id, then the same product in state 0. If none fits, it
// takes a new slot.
int UpdatePurchase(json_object* json, int* response)
{
    CIAPPurchase p;
    MemberText(json, "orderId", &p.orderId);
    MemberText(json, "productId", &p.productId);
    MemberText(json, "purchaseToken", &p.token);
    MemberText(json, "developerPayload", &p.payload);
    MemberText(json, "receipt", &p.receipt);
    p.state = MemberInt(json, "purchaseState", -2);
    p.response = MemberInt(json, "response", 0);
    json_object* time = Member(json, "purchaseTime");
    if (time != nullptr)
    {
        double t = json_object_get_double(time);
        // Converting a double outside the int range is undefined, so such a time is stored as 0:
        // 3000000000 gives 0, while 1700000000 is kept.
        p.time = (t > -2147483649.0 && t < 2147483648.0) ? static_cast<int>(t) : 0;
    }
    *response = p.response;
    // The response has already been handed back, so the script still sees it, with index -1.
    if (p.productId.empty()) return -1;
    int index = -1;
    int given = MemberInt(json, "purchaseIndex", -1);
    if (given >= 0 && static_cast<size_t>(given) < g_Purchases.size() && g_Purchases[given] != nullptr &&
        SameText(g_Purchases[given]->productId, p.productId))
        index = given;
    for (size_t i = 0; index < 0 && i < g_Purchases.size(); ++i)
        if (g_Purchases[i] != nullptr && !p.orderId.empty() && g_Purchases[i]->orderId == p.orderId)
            index = static_cast<int>(i);
    for (size_t i = 0; index < 0 && i < g_Purchases.size(); ++i)
        if (g_Purchases[i] != nullptr && g_Purchases[i]->productId == p.productId &&
            g_Purchases[i]->state == 0)
            index = static_cast<int>(i);
    if (index < 0) index = NewPurchaseSlot();
    *g_Purchases[static_cast<size_t>(index)] = p;
    return index;
}

void Consume(json_object* json, int map)
{
    std::string product, token, consumed;
    bool hasProduct = MemberText(json, "productId", &product);
    MemberText(json, "token", &token);
    MemberText(json, "consumed", &consumed);
    // Accepts both the JSON value true and the text "true", since MemberText turns either into the
    // same text.
    bool isConsumed = strcasecmp(consumed.c_str(), "true") == 0;
    if (hasProduct && isConsumed)
    {
        DebugConsole->Output("BILLING(R): Product %s has been consumed\n", product.c_str());
        // Product and token must both match exactly. A missing token is empty and so matches only
        // purchases stored without one.
        for (size_t i = 0; i < g_Purchases.size(); ++i)
            if (g_Purchases[i] != nullptr && g_Purchases[i]->productId == product &&
                g_Purchases[i]->token == token)
            {
                DebugConsole->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int>(i));
                g_Purchases[i].reset();
            }
    }
    DsMap_AddString(map, "product", product.c_str());
    DsMap_AddReal(map, "consumed", isConsumed ? 1.0 : 0.0);
}

// Other event 66 for every instance that has it, the map as async_load.
void PerformStoreEvent(int map)
{
    g_AsyncLoadMap = map;
    IAP_DataMapId = map;
    const EventObjectList& list = g_EventObjectLists[EVENT_OTHER][66];
    for (int i = 0; i < list.count; ++i)
    {
        CObject* object = Object_Find(list.objects[i]);
        if (object == nullptr) continue;
        SLinkedListNode<CInstance>* next;
        for (SLinkedListNode<CInstance>* n = object->m_Instances.m_pFirst; n != nullptr; n = next)
        {
            // Read before the event runs, because the script may take this instance off the list.
            next = n->m_pNext;
            CInstance* inst = n->m_pObj;
            if (inst->i_marked) continue;
            PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 66);
        }
    }
    g_AsyncLoadMap = -1;
    IAP_DataMapId = -1;
}

// Processes one event into its map; false when the store goes back to idle
// should not happen (the request at the store is still open).
bool ProcessEvent(const StoreEvent& e, int map)
{
    DsMap_AddReal(map, "type", e.type);
    switch (e.type)
    {
        case 0:
            DsMap_AddReal(map, "status", e.number);
            // A nonzero status closes the store without settling, so deferred requests stay queued
            // rather than being sent to it.
            if (e.number != 0)
            {
                g_State = -1;
                return false;
            }
            return true;
        case 1:
        {
            std::string id;
            int index = UpdateProduct(e.json, &id);
            DsMap_AddString(map, "product", id.c_str());
            DsMap_AddReal(map, "index", index);
            // Product details that arrive during activation do not end it; the status event does.
            return g_State != 0;
        }
        case 2:
        {
            int response = 0;
            int index = UpdatePurchase(e.json, &response);
            DsMap_AddReal(map, "index", index);
            DsMap_AddReal(map, "response", response);
            // Purchases reported while activating or restoring leave that request open. A restore
            // can thus report several purchases before its type 4 event settles it.
            return g_State != 0 && g_State != 3;
        }
        case 3:
            Consume(e.json, map);
            return true;
        case 4:
            DsMap_AddReal(map, "result", e.number);
            return true;
        default:
            return false;
    }
}

// The malformed text is a format with one %s for the input. Null input, unreadable text and the
// bare JSON value null are logged and queue nothing.
void QueueJsonEvent(int type, const char* text, const char* malformed)
{
    json_object* json = text != nullptr ? json_tokener_parse(text) : nullptr;
    if (json == nullptr)
    {
        DebugConsole->Output(malformed, text != nullptr ? text : "");
        return;
    }
    StoreEvent e;
    e.type = type;
    e.json = json;
    QueueEvent(e);
}

} // namespace iap

using namespace iap;

void IAP_PumpEvents()
{
    std::vector<StoreEvent> events;
    Mutex& m = EventMutex();
    m.Lock();
    // Takes the whole batch and lets go of the lock before any script runs. An event queued during
    // the loop, such as the answer to an activation, waits for the next call.
    events.swap(g_StoreEvents);
    m.Unlock();
    for (StoreEvent& e : events)
    {
        int map = DsMap_Create();
        bool settle = ProcessEvent(e, map);
        if (e.json != nullptr) json_object_put(e.json);
        e.json = nullptr;
        if (settle)
        {
            // Settled before the scripts run, so a request made in their event is sent at once if
            // nothing was deferred. If a deferred request has just started, the new one joins the
            // end of the queue.
            g_State = 1;
            if (!g_Deferred.empty())
            {
                Request next = g_Deferred.front();
                g_Deferred.pop_front();
                DebugConsole->Output("BILLING: Executing deferred request=%d\n", next.type);
                DispatchRequest(next);
            }
        }
        // Every event reaches the scripts and its map is destroyed, the
        // refused ones (an unavailable store) included.
        PerformStoreEvent(map);
        // The script may already have destroyed the map itself.
        if (DsMap_Get(map) != nullptr) DsMap_Delete(map);
    }
}

int IAP_StoreState()
{
    return g_State;
}

void IAP_Reset()
{
    g_Products.clear();
    g_Purchases.clear();
    g_Deferred.clear();
    Mutex& m = EventMutex();
    m.Lock();
    // Events not yet pumped still own their JSON, which clearing the vector alone would leak.
    for (StoreEvent& e : g_StoreEvents)
        if (e.json != nullptr) json_object_put(e.json);
    g_StoreEvents.clear();
    m.Unlock();
    g_State = -2;
}

void IAP_OnStoreStatus(int status)
{
    StoreEvent e;
    e.type = 0;
    e.number = status;
    QueueEvent(e);
}

void IAP_OnProductDetails(const char* json)
{
    QueueJsonEvent(1, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}

void IAP_OnPurchase(const char* json)
{
    QueueJsonEvent(2, json, "BILLING: FATAL ERROR Purchase data malformed %s\n");
}

void IAP_OnConsume(const char* json)
{
    QueueJsonEvent(3, json, "BILLING: FATAL ERROR Consume data malformed %s\n");
}

void IAP_OnRestore(int result)
{
    StoreEvent e;
    e.type = 4;
    e.number = result;
    QueueEvent(e);
}
