// zkdis: lists the compiled code of a game data file.
//   zkdis file [name-or-index ...]
// The file goes through the runner's loader (variable and function names are
// resolved, scripts read) and every code entry is listed instruction by
// instruction; with names or indices only those entries. Code that the
// load-time check refuses is still listed, after the reason.
#include "Code/Code_Code.h"
#include "Code/VM_Disasm.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_GameFile.h"
#include "Variable/Variable_Builtin.h"
#include "Run/Run_Variables.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class NullConsole : public tagIConsole
{
  public:
    bool Initialise(int, int) override { return true; }
    void Output(const char*, ...) override {}
};

class StdoutConsole : public tagIConsole
{
  public:
    bool Initialise(int, int) override { return true; }
    void Output(const char* format, ...) override
    {
        va_list ap;
        va_start(ap, format);
        std::vprintf(format, ap);
        va_end(ap);
    }
};

bool ReadFile(const char* path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool Wanted(const std::vector<std::string>& filters, int index, const char* name)
{
    if (filters.empty()) return true;
    for (const std::string& f : filters)
    {
        char* end = nullptr;
        long v = std::strtol(f.c_str(), &end, 10);
        if (*end == 0 && !f.empty() && v == index) return true;
        if (name != nullptr && f == name) return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: zkdis file [name-or-index ...]\n");
        return 2;
    }
    NullConsole quiet;
    StdoutConsole out;
    DebugConsole = &quiet;
    ReleaseConsole = &quiet;

    std::vector<uint8_t> bytes;
    if (!ReadFile(argv[1], &bytes) || bytes.empty() || bytes.size() > 0x7FFFFFF0u)
    {
        std::fprintf(stderr, "zkdis: cannot read %s\n", argv[1]);
        return 1;
    }
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    GameFile_SetBlock(block, (uint32_t)bytes.size());
    BuiltinVar_RegisterAll();
    if (!GameFile_PrePass(block, (uint32_t)bytes.size()))
    {
        std::fprintf(stderr, "zkdis: %s is not a usable game file\n", argv[1]);
        return 1;
    }
    // Function references are resolved by the main pass; a chunk it cannot
    // read leaves the names unresolved but the code still lists.
    if (!GameFile_LoadChunks(block, (uint32_t)bytes.size()))
        std::fprintf(stderr, "zkdis: the main pass of the loader failed; names may be missing\n");
    GameFile_PublishCodeTables();
    // Resolves every entry and string; reports the first code the check refuses.
    ReleaseConsole = &out;
    Code_PrepareTables();
    ReleaseConsole = &quiet;

    std::vector<std::string> filters(argv + 2, argv + argc);
    int listed = 0;
    for (int i = 0; i < Code_EntryCount(); ++i)
    {
        const char* name = nullptr;
        uint8_t* code = nullptr;
        uint32_t length = 0;
        if (!Code_GetEntry(i, &name, &code, &length) || !Wanted(filters, i, name)) continue;
        std::printf("== code %d %s (%u bytes)\n", i, name ? name : "<unnamed>", length);
        VMBuffer buffer(code, (int)length);
        VM_Disassemble(&buffer, &out);
        ++listed;
    }
    if (listed == 0 && !filters.empty())
    {
        std::fprintf(stderr, "zkdis: no code entry matches\n");
        return 1;
    }
    return 0;
}
