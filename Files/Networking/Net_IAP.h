// In-app purchases: the product and purchase tables, the store state machine
// that keeps one request at the store at a time and defers the others, and
// the per-step pump that turns the store back end's events into asynchronous
// event 66. The back end here has no store: activation is answered with the
// status of an unavailable store and the other requests go nowhere. The iap_*
// script functions are in Net_Functions.cpp.
#pragma once

// Registers the iap_* script functions and creates the store event lock
// (Net_Functions.cpp).
void InitIAPFunctions();
// Once per step, first in the asynchronous pass: delivers the store events.
void IAP_PumpEvents();
// The store state iap_status reads: -2 not activated, -1 unavailable,
// 0 activating, 1 idle, 2 a request at the store, 3 restoring.
int IAP_StoreState();
// Forgets every product, purchase, queued request and event (a new game).
void IAP_Reset();

// What a store back end calls, from any thread: each queues one store event.
void IAP_OnStoreStatus(int status);
void IAP_OnProductDetails(const char* json);
void IAP_OnPurchase(const char* json);
void IAP_OnConsume(const char* json);
void IAP_OnRestore(int result);
