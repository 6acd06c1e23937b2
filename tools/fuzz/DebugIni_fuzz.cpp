// libFuzzer target: "Debug.ini" texts applied to the debug window's form
// (watches, window visibility, placements and instance ids) and written back.
#include "Fuzz_Support.h"
#include "Debug/Debug_Form.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"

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
    CDebugForm::Create();
    delete g_DebugForm.settings; // nothing is read from or written to disk
    g_DebugForm.settings = nullptr;
    IniFile in;
    in.LoadFromString(text.c_str());
    CDebugForm::ApplySettings(in);
    IniFile out;
    out.LoadFromString(text.c_str());
    CDebugForm::WriteSettings(out);
    ZK_FREE(out.GetText());
    CDebugForm::Close();
    return 0;
}
