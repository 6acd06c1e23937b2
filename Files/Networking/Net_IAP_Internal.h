// The in-app purchase tables and the request entry of the store state
// machine, for the iap_* script functions (Net_Functions.cpp). Everything
// else of the store stays in Net_IAP.cpp.
#pragma once
#include <memory>
#include <string>
#include <vector>

class CDS_Map;
struct json_object;
class Mutex;

namespace iap
{
struct CIAPProduct
{
    std::string id, title, description, price, type;
    bool verified = false;
};

struct CIAPPurchase
{
    std::string orderId, productId, receipt, token, payload;
    int response = 0;
    int time = 0;
    int state = -2;
};

enum RequestType
{
    REQUEST_ACTIVATE = 0,
    REQUEST_ACQUIRE = 1,
    REQUEST_CONSUME = 2,
    REQUEST_DETAILS = 3,
    REQUEST_RESTORE = 4
};

struct Request
{
    int type = REQUEST_ACTIVATE;
    std::string product, payload;
    int purchaseIndex = -1;
};

extern std::vector<CIAPProduct> g_Products;
extern std::vector<std::unique_ptr<CIAPPurchase>> g_Purchases;
// The store state (IAP_StoreState).
extern int g_State;

// The lock of the store event queue, created on first use.
Mutex& EventMutex();
// Dispatches a request now, defers it while the store is busy, or drops it.
void SubmitRequest(const Request& r);
// The product's index, -1 when unknown.
int FindProduct(const std::string& id);
void AddProductFromMap(CDS_Map* map);
void AddProductFromJson(const char* id, json_object* details);
// A new purchase record in the first free slot; its index.
int NewPurchaseSlot();
} // namespace iap
