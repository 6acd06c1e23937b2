// What the runner core uses of networking and platform services. Until they
// exist there are no requests, sockets or Steam.
#pragma once

void Http_PollThreads();
void IAP_HandleEvents();
void Push_HandleQueue();
void Script_HandleCallbacks();
void Net_Poll();
void Net_CloseAll();
void Steam_Init();
void Steam_RunCallbacks();
void Steam_Shutdown();
void Services_Tick();
void Services_RegisterPauseEvent();
void Achievement_SaveCache();
void InitNetworkFunctions();
void InitSteamFunctions();
void InitPushFunctions();
void InitVuzoFunctions();
void InitWin8Functions();
void InitOSConstants();
void InitOSVariables();
double Platform_GetOSVersion();
extern int IAP_DataMapId;
