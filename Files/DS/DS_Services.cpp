#include "DS/DS_Services.h"

void InitFileFunctions() {}
void InitBufferFunctions() {}
void File_CloseAll() {}
