// Registration of the network_ script functions.
#pragma once

// Marks every socket slot free and registers the twelve functions.
void InitNetworkingFunctions();
