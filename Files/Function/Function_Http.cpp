// The HTTP script functions (filled in with the request workers).
#include "Function/Function_File.h"

void File_RegisterHttpFunctions() {}
