// The file function group: binary, text and legacy file slots
// (Function_File), the file system, file name, process and zip functions with
// the group's registration (Function_FileSystem), ini and registry
// (Function_Ini), HTTP (Function_Http) and JSON (Function_Json).
#pragma once
#include "Code/Code_Value.h"

#include <string>

// Registers every function of the group in its order, after closing and
// clearing both slot tables.
void InitFileFunctions();
// Closes every open binary and text slot and the legacy file (shutdown).
void File_CloseAll();

// The blocks of the group's order, each registered by its own file.
void File_RegisterStreamFunctions();
void File_RegisterIniFunctions();
void File_RegisterHttpFunctions();
void File_RegisterJsonFunctions();

// Helpers shared by the group.
// The save-area path of the name ("" when refused).
std::string File_SaveAreaPath(const char* name);
// The path a read of the name uses: the save area when the name exists there,
// else the bundle when it exists there, else "".
std::string File_ReadPath(const char* name);
// Sets the result to a copy of the text (no text for an empty one).
void File_ReturnText(SValue* result, const std::string& text);
void File_ReturnReal(SValue* result, double d);
