// Result maps of the asynchronous pass: DsMap_FromPairs and DsMap_Delete.
#include "DS/DS_Map.h"
#include "DS/DS_Services.h"

CommandLineParameters g_CommandLineParameters;
