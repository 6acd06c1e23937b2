// Registration of the network_ script functions. Net_Functions.cpp also holds
// the iap_* (InitIAPFunctions, Net_IAP.h), push_* and win8_* functions
// (InitPushFunctions, InitWin8Functions, Net_Services.h).
#pragma once

// Marks every socket slot free and registers the twelve functions.
void InitNetworkingFunctions();
