#include "DS/DS_Services.h"

void InitFileFunctions() {}
void File_CloseAll() {}
