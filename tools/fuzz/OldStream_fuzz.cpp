// libFuzzer target: the older stream forms of the resource tables (paths and
// scripts, with the stored script texts decoded) and of a room.
#include "Fuzz_Support.h"
#include "Path/Path_Load.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"
#include "Room/Room_Class.h"
#include "Script/Script_Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 18) return 0;
    CStream s;
    s.Attach(fuzz::Copy(data + 1, size - 1), (int32_t)(size - 1));
    switch (data[0] % 3)
    {
        case 2:
        {
            CRoom room;
            room.LoadFromStream(&s);
            room.Free();
            break;
        }
        case 0:
            Path_LoadStream(&s);
            Path_FreeAll();
            break;
        default:
            if (Script_LoadFromStream(&s))
                for (int i = 0; i < Script_Count(); ++i)
                    if (Script_Exists(i)) ZK_FREE(Script_Get(i)->GetText());
            Script_Shutdown();
            break;
    }
    return 0;
}
