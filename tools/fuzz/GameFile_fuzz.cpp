// libFuzzer target: a whole game file as the runner takes it in. The
// pre-pass, the main pass with reference patching, the code checks, the
// preparation of scripts, timelines, objects and rooms (source texts
// compiled), then every code entry run once, with built-in functions that
// cannot reach the machine; the debug-information file on the same bytes.
// Everything is freed after each input, as the runner's shutdown does.
#include "Fuzz_Support.h"
#include "Code/Code_Code.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Extension/Extension_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Option/Option_Main.h"
#include "Path/Path_Load.h"
#include "Room/Room_Table.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Startup.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Services.h"
#include "Timeline/Timeline_Class.h"
#include "Variable/Variable_List.h"

namespace
{
int g_BuiltinConstants = 0;

// Back to the state after the pre-initialisation without doing it again: the
// game's constants go and the built-in ones stay; the function table is
// emptied but keeps its block, since the next pre-pass registers the same
// functions into it (most of the time per input went to these two steps).
void FreeGame()
{
    Constant_FreeFrom(g_BuiltinConstants);
    g_FunctionCount = 0;
    Instance_DeleteAll();
    Object_FreeEventLists();
    Object_FreeAll();
    Room_FreeAll();
    Script_Shutdown();
    Extension_Shutdown();
    Code_FreeRoomTable();
    Code_FreeTables();
    ArgumentSlots_Free();
    TimeLine_Shutdown();
    // Sprites and backgrounds point into the block that is freed next.
    Sprite_Init();
    Background_Init();
    GameFile_Free();
}

void RunEveryCode()
{
    fuzz::UntrustedRun untrusted;
    const int n = Code_EntryCount();
    for (int i = 0; i < n && i < 64; ++i)
    {
        CCode code(i, false);
        SValue result{};
        Code_Execute(nullptr, nullptr, &code, &result);
        Value_Free(&result);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    g_BuiltinConstants = Constant_Count();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    uint8_t* block = fuzz::Copy(data, size);
    GameFile_SetBlock(block, (uint32_t)size);
    if (GameFile_PrePass(block, (uint32_t)size))
    {
        fuzz::MakeFunctionsSafe();
        Variable_Global_Init();
        // The preparation steps of the start-up, without the extension
        // packages (they would load libraries named by the file).
        if (LoadGameData() && Code_Constant_Prepare() && Script_Prepare() && TimeLine_Prepare() &&
            Object_Prepare() && Room_Prepare())
            RunEveryCode();
    }
    DebugFile_Load(fuzz::Copy(data, size), (uint32_t)size);
    FreeGame();
    return 0;
}
