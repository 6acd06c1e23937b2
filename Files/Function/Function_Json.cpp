// json_encode and json_decode: ds maps to JSON text and back.
#include "Function/Function_File.h"
#include "Code/Code_Function.h"
#include "DS/DS_Json.h"
#include "DS/DS_Table.h"
#include "Code/Code_Args.h"

namespace
{
// Connects json_encode and json_decode to the ds layer, turning a map index into text and handing
// back the number Json_Decode returns.
void F_JsonEncode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Gives the result a valid empty string before Json_MapToText gets to write into it.
    File_ReturnText(result, "");
    const SValue& index = Arg_At(argc, args, 0);
    Json_MapToText(static_cast<int>(Ds_IndexTrunc(&index)), result);
}

void F_JsonDecode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, Json_Decode(&Arg_At(argc, args, 0)));
}
} // namespace

void File_RegisterJsonFunctions()
{
    Function_Add("json_encode", F_JsonEncode, 1);
    Function_Add("json_decode", F_JsonDecode, 1);
}
