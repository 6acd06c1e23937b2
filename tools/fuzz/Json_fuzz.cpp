// libFuzzer target: JSON text decoded into ds maps and lists the way
// json_decode does it, encoded back, and the structures destroyed.
#include "Fuzz_Support.h"
#include "Code/Code_Value.h"
#include "DS/DS_Json.h"
#include "DS/DS_Map.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    SValue argument{};
    Value_SetString(&argument, text.c_str());
    const int map = Json_Decode(&argument);
    Value_Free(&argument);
    if (map >= 0)
    {
        SValue encoded{};
        Json_MapToText(map, &encoded);
        Value_Free(&encoded);
        DsMap_Delete(map);
    }
    return 0;
}
