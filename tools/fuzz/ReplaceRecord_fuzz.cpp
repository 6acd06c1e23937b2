// libFuzzer target: the bytes of a save-in-progress record of a run that
// died, read as a start reads them (nothing is acted on), and the first line
// of the input taken as a name in a folder the run watched.
#include "Fuzz_Support.h"
#include "Platform/Platform_ReplaceInternal.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string name = bytes.substr(0, bytes.find('\n'));
    replacing::ReadRecordEntries(bytes, name, "0123456789abcdef");
    return 0;
}
