// libFuzzer target: the 3D model text file, read and, when it loads, written
// back and read again (what was written must load with the same count).
#include "Fuzz_Support.h"
#include "Graphics/Graphics_Model3D.h"
#include "Platform/Platform_Memory.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18) return 0;
    CModel3D model;
    if (!model.LoadFromText(reinterpret_cast<const char*>(data), size)) return 0;
    char* first = nullptr;
    size_t firstLength = 0;
    model.SaveToText(&first, &firstLength);
    CModel3D again;
    if (!again.LoadFromText(first, firstLength) || again.count != model.count) std::abort();
    ZK_FREE(first);
    return 0;
}
