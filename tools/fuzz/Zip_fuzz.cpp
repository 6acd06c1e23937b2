// libFuzzer target: zip archives as zip_unzip takes them: the archive file
// opened, every entry checked and read, and written into a folder of a
// scratch save area that is emptied after each input.
#include "Fuzz_Support.h"
#include "Platform/Platform_File.h"
#include "Run/Run_Command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string g_root;

const char* SaveRoot()
{
    return g_root.c_str();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    char folder[] = "/tmp/zk-zip-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_root = std::string(folder) + "/";
    File_SaveRoot = SaveRoot;
    std::atexit(
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all(g_root, ignored);
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    const std::string archive = g_root + "in.zip";
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    char slots[4][64];
    Command_Unzip(archive.c_str(), "out", 4, 64, &slots[0][0]);
    std::error_code ignored;
    std::filesystem::remove_all(g_root + "out", ignored);
    return 0;
}
